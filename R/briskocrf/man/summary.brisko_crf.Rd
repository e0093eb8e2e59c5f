\name{summary.brisko_crf}
\alias{summary.brisko_crf}
\alias{print.summary.brisko_crf}
\title{What a model holds}
\description{The labels, templates, label order and counts of a model.}
\usage{
\method{summary}{brisko_crf}(object, \dots)
\method{print}{summary.brisko_crf}(x, \dots)
}
\arguments{
  \item{object}{a model from \code{\link{crf_train}}.}
  \item{x}{a summary.}
  \item{\dots}{not used.}
}
\value{
A list of class \code{summary.brisko_crf} with \code{labels},
\code{templates} (in the model's order), \code{order}, \code{counts} (labels,
templates, weights, training sentences and tokens) and \code{settings}.
}
\examples{
dir <- system.file("extdata", package = "briskocrf")
train <- read_crf_corpus(file.path(dir, "train.tsv"), c("word", "pos", "label"))
summary(crf_train(train, file.path(dir, "chunk.tpl"), max_iter = 20))
}
