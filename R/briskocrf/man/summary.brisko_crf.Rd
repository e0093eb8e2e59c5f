\name{summary.brisko_crf}
\alias{summary.brisko_crf}
\alias{print.summary.brisko_crf}
\title{What a model holds}
\description{The labels, templates, label order, counts and largest weights of
a model.}
\usage{
\method{summary}{brisko_crf}(object, top = 10, \dots)
\method{print}{summary.brisko_crf}(x, \dots)
}
\arguments{
  \item{object}{a model from \code{\link{crf_train}}.}
  \item{top}{how many of the largest weights to list.}
  \item{x}{a summary.}
  \item{\dots}{not used.}
}
\value{
A list of class \code{summary.brisko_crf} with \code{labels},
\code{templates} (in the model's order), \code{order}, \code{top_features},
\code{counts} (labels, templates, weights, training sentences and tokens) and
\code{settings}. \code{top_features} is a data frame of the \code{top}
weights largest in absolute value, largest first: the \code{template}, the
\code{feature} (the observations of the template's cells, separated by
blanks), the \code{labels} the weight is for (one per label offset of the
template, oldest first) and the \code{weight}.
}
\examples{
dir <- system.file("extdata", package = "briskocrf")
train <- read_crf_corpus(file.path(dir, "train.tsv"), c("word", "pos", "label"))
summary(crf_train(train, file.path(dir, "chunk.tpl"), max_iter = 20))
}
