\name{read_crf_result}
\alias{read_crf_result}
\alias{read_crf_corpus}
\title{Read result files and column corpora into data frames}
\description{
\code{read_crf_result} reads a result file written by \code{\link{crf_test}};
\code{read_crf_corpus} reads a training or test corpus, one row a token.
}
\usage{
read_crf_result(path, nbest = 1, seqp = FALSE, labels = NULL)
read_crf_corpus(path, col.names = NULL)
}
\arguments{
  \item{path}{the file.}
  \item{nbest}{the number of label sequences the file holds.}
  \item{seqp}{\code{TRUE} when the file holds sequence probabilities.}
  \item{labels}{the model's labels when the file holds marginals, in the
    model's order, else \code{NULL}.}
  \item{col.names}{names of the corpus columns; by default \code{V1},
    \code{V2}, \ldots and \code{label} for the last.}
}
\value{
\code{read_crf_result}: a data frame with the column \code{sentence} (the
sentence's number), the token's columns \code{V1}, \code{V2}, \ldots as
read, the predicted label (\code{label}, or \code{label_1} \ldots
\code{label_n} for n best), with \code{seqp} the sequence probabilities
(\code{sequence_p} or \code{sequence_p_1} \ldots), and with \code{labels} one
column of marginals per label.

\code{read_crf_corpus}: a data frame with the column \code{doc_id} (the
sentence's number) and one column per corpus column, all character. The
file must be UTF-8: a line that is not is an R error naming it and its first
bad byte. \code{read_crf_result} keeps a line that is not UTF-8 (a test file
in another encoding gives such lines) with its text marked \code{"bytes"}.
}
\examples{
dir <- system.file("extdata", package = "briskocrf")
tokens <- read_crf_corpus(file.path(dir, "test.tsv"), c("word", "pos", "label"))
head(tokens)
}
