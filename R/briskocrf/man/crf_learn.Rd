\name{crf_learn}
\alias{crf_learn}
\alias{crf_test}
\title{Train and tag with files, through the library's entry points}
\description{
\code{crf_learn} trains a model from a template file and a column corpus
and writes the model file; \code{crf_test} tags a test file with a model
file and writes the result file. Both call the library's entry points
\code{CWrapper_crf_learn} and \code{CWrapper_crf_test} through \code{.C},
every argument as a text; \code{crf_test} with more than one thread runs
the same test with the library's thread count.
}
\usage{
crf_learn(template, train, model, sigma = 1, freq_thresh = 0,
          thread_num = 1, max_iter = 10000, eta = 0.0001,
          algorithm = 0, depth = 5)
crf_test(model, test, result, margin = FALSE, seqp = FALSE, nbest = 1,
         threads = 1)
}
\arguments{
  \item{template}{path of the feature template file.}
  \item{train}{path of the training corpus: one token a line, tab-separated
    columns, the label last, an empty line after each sentence.}
  \item{model}{path of the model file to write (\code{crf_learn}) or read
    (\code{crf_test}).}
  \item{sigma}{L2 variance (algorithm 0), L1 constant (3) or aggressiveness
    (2).}
  \item{freq_thresh}{keep a feature only for the labels it was seen with at
    least this many times.}
  \item{thread_num}{worker threads (algorithms 0 and 3).}
  \item{max_iter}{maximum number of iterations.}
  \item{eta}{stop when the objective changes by less than this fraction.}
  \item{algorithm}{0 L2-regularised CRF, 1 averaged perceptron, 2
    passive-aggressive, 3 L1-regularised CRF.}
  \item{depth}{L-BFGS history size.}
  \item{test}{path of the test file, in the corpus format.}
  \item{result}{path of the result file to write.}
  \item{margin}{\code{TRUE} to write every label's marginal probability.}
  \item{seqp}{\code{TRUE} to write the probability of each label sequence.}
  \item{nbest}{number of best label sequences to write.}
  \item{threads}{threads that tag the test file's sentences (1 to 1024); the
    result file and the transcript are the same for any number.}
}
\value{
\code{crf_learn}: a list with the paths \code{template}, \code{train},
\code{model} and the training \code{transcript} (a character vector, one
line an element).

\code{crf_test}: a list with the paths \code{model}, \code{test},
\code{result}, the tagging \code{transcript}, the label \code{precision} and
\code{data}, the result file read by \code{\link{read_crf_result}}.

A job that fails (a missing file, a bad template, a damaged model) is an R
error with the library's message.
}
\examples{
dir <- system.file("extdata", package = "briskocrf")
model <- file.path(tempdir(), "chunk.model")
learned <- crf_learn(file.path(dir, "chunk.tpl"), file.path(dir, "train.tsv"),
                     model, max_iter = 20)
tail(learned$transcript, 2)
tested <- crf_test(model, file.path(dir, "test.tsv"),
                   file.path(tempdir(), "result.tsv"), margin = TRUE)
tested$precision
head(tested$data[, 1:6])
}
