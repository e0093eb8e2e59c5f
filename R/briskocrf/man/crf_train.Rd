\name{crf_train}
\alias{crf_train}
\alias{print.brisko_crf}
\alias{read_crf_model}
\title{Train a model from a data frame of tokens}
\description{
Trains a conditional random field on token rows: one column per observation,
one column of labels, and a group column whose runs of equal values are the
sentences. The model's bytes are kept in the returned object, so it can be
saved with \code{saveRDS} and used after \code{readRDS}.
}
\usage{
crf_train(data, template, label = "label", group = "doc_id",
          columns = setdiff(names(data), c(label, group)),
          algorithm = "crf-l2", sigma = 1, freq_thresh = 0, thread_num = 1,
          max_iter = 10000, eta = 0.0001, depth = 5, trace = FALSE,
          l2_sigma = 0)
read_crf_model(path, columns, group = "doc_id")
\method{print}{brisko_crf}(x, \dots)
}
\arguments{
  \item{data}{a data frame, one row a token. Character, factor and other
    atomic columns are used as their text, converted to UTF-8; text that
    is not valid in its encoding is an R error naming the column and row.}
  \item{template}{the path of a template file, or template lines (a
    character vector such as \code{c("\%x[0,0]\%y[0]", "\%y[-1]\%y[0]")}).
    \code{\%x[row,column]} counts columns from 0 in the order of
    \code{columns}. Unigram/bigram lines (\code{c("U00:\%x[0,0]", "B")},
    with no \code{\%y[}) are read as the same templates on the current
    label (\code{U}) and on the previous and current label (\code{B}).}
  \item{label}{the name of the label column.}
  \item{group}{the name of the sentence column, or \code{NULL} for all rows
    as one sentence. A column named here must be in \code{data}; only the
    default, \code{doc_id}, may be missing, and then all rows are one
    sentence.}
  \item{columns}{the observation columns, in template order.}
  \item{algorithm}{\code{"crf-l2"} (0), \code{"ap"} (1), \code{"pa"} (2),
    \code{"crf-l1"} (3), or the number.}
  \item{sigma, freq_thresh, thread_num, max_iter, eta, depth}{as for
    \code{\link{crf_learn}}.}
  \item{trace}{\code{TRUE} to print the training transcript.}
  \item{l2_sigma}{with \code{"crf-l1"}, the elastic net: the L2 term
    \code{w^2 / (2 * l2_sigma)} beside the L1 term \code{|w| / sigma}, on the scale
    of \code{"crf-l2"}'s \code{sigma}; 0 (the default) adds none. Other
    algorithms refuse a value other than 0.}
  \item{path}{a model file, written by \code{\link{crf_learn}} or the
    command line.}
  \item{x}{a model.}
  \item{\dots}{not used.}
}
\value{
An object of class \code{brisko_crf}: a list with \code{bytes} (the model
file's bytes), \code{labels}, \code{templates}, \code{order} (label order),
\code{weights} (their number), \code{columns}, \code{label}, \code{group},
\code{settings}, \code{sentences}, \code{tokens} and the \code{transcript}.
A bad template or corpus is an R error with the library's message.

\code{read_crf_model} makes the same object from a model file, for
\code{\link[=predict.brisko_crf]{predict}} on data frames whose
\code{columns} are the model's observation columns in order (its
\code{sentences} and \code{tokens} are \code{NA}); a damaged file is an R
error.
}
\seealso{\code{\link{predict.brisko_crf}}, \code{\link{summary.brisko_crf}}}
\examples{
dir <- system.file("extdata", package = "briskocrf")
train <- read_crf_corpus(file.path(dir, "train.tsv"), c("word", "pos", "label"))
model <- crf_train(train, file.path(dir, "chunk.tpl"), max_iter = 20)
model
}
