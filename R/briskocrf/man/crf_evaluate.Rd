\name{crf_evaluate}
\alias{crf_evaluate}
\title{Token accuracy and chunk scores}
\description{
Compares predicted labels with gold labels: the share of equal tokens, and
for IOB labels (\code{B-X}, \code{I-X}, \code{O}) the precision, recall and
F1 of the chunks of every type. A chunk of type X starts at \code{B-X}, or
at an \code{I-X} that does not continue a chunk of type X, and extends over
the \code{I-X} labels after it; a predicted chunk is correct when a gold
chunk has its type, start and end.
}
\usage{
crf_evaluate(gold, predicted, group = NULL)
}
\arguments{
  \item{gold}{the gold labels, one per token (character or factor).}
  \item{predicted}{the predicted labels, in the same order.}
  \item{group}{the sentence of every token; chunks end at a change of
    group. \code{NULL}: one sentence.}
}
\value{
A list with \code{accuracy}, \code{tokens} and \code{chunks}, a data frame
with the columns \code{type}, \code{gold}, \code{predicted}, \code{correct},
\code{precision}, \code{recall} and \code{f1}, one row per chunk type and a
last row \code{"overall"}.
}
\examples{
crf_evaluate(c("B-NP", "I-NP", "O", "B-VP"), c("B-NP", "I-NP", "B-VP", "B-VP"))
}
