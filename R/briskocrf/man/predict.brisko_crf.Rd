\name{predict.brisko_crf}
\alias{predict.brisko_crf}
\title{Tag token rows with a model}
\description{
Labels every sentence of \code{newdata}, which needs the model's observation
columns (its label column is not used).
}
\usage{
\method{predict}{brisko_crf}(object, newdata, type = c("label", "marginal", "nbest"),
        n = 1, group = object$group, \dots)
}
\arguments{
  \item{object}{a model from \code{\link{crf_train}}.}
  \item{newdata}{a data frame of token rows.}
  \item{type}{\code{"label"}: the best label; \code{"marginal"}: the best
    label, its marginal probability and the marginal of every label;
    \code{"nbest"}: the \code{n} best label sequences and their
    probabilities.}
  \item{n}{the number of sequences for \code{type = "nbest"}.}
  \item{group}{the sentence column of \code{newdata}, by default the
    model's; \code{NULL} tags all rows as one sentence. It must be a column
    of \code{newdata}, except the default \code{doc_id}: without it all
    rows are one sentence.}
  \item{\dots}{not used.}
}
\value{
A data frame, one row per row of \code{newdata}: the group column, then
\code{label}; for \code{"marginal"} also \code{marginal} and one column per
model label; for \code{"nbest"} the columns \code{label_1} \ldots
\code{label_n} (\code{label} when \code{n} is 1) and \code{sequence_p_1}
\ldots (the probability of the sentence's sequence). A sentence with fewer
than \code{n} sequences has \code{NA} in the others.
}
\examples{
dir <- system.file("extdata", package = "briskocrf")
train <- read_crf_corpus(file.path(dir, "train.tsv"), c("word", "pos", "label"))
test <- read_crf_corpus(file.path(dir, "test.tsv"), c("word", "pos", "label"))
model <- crf_train(train, file.path(dir, "chunk.tpl"), max_iter = 20)
tagged <- predict(model, test, type = "marginal")
head(tagged[, 1:4])
}
