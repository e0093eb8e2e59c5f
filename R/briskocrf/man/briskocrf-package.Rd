\name{briskocrf-package}
\alias{briskocrf-package}
\alias{briskocrf}
\docType{package}
\title{Conditional random fields over label sequences}
\description{
Trains and applies conditional random fields of first and of higher label
order with feature templates. \code{\link{crf_train}} and
\code{\link[=predict.brisko_crf]{predict}} work on data frames of tokens;
\code{\link{crf_learn}} and \code{\link{crf_test}} work on files through the
library's text-argument entry points.
}
\seealso{\code{\link{crf_train}}, \code{\link{crf_learn}}, \code{\link{crf_evaluate}}}
\keyword{package}
