# The R package against the command line on the bundled sample: the model
# .C training writes and the precision line, and the labels and marginals of
# the data-frame interface.
# Usage: Rscript cli_agreement.R BRISKO_CRF_BINARY EXAMPLES_DIR (in an empty directory)
library(briskocrf)
args <- commandArgs(trailingOnly = TRUE)
cli <- args[[1]]
examples <- args[[2]]
template <- file.path(examples, "chunk-1st.tpl")
train <- file.path(examples, "train.tsv")
test <- file.path(examples, "test.tsv")
failures <- 0L
check <- function(ok, what) {
  cat(if (ok) "ok:   " else "FAIL: ", what, "\n", sep = "")
  if (!ok) failures <<- failures + 1L
}
run_cli <- function(...) {
  out <- system2(cli, c(...), stdout = TRUE)
  if (!is.null(attr(out, "status"))) stop("brisko-crf failed: ", paste(out, collapse = "\n"))
  out
}
bytes_of <- function(path) readBin(path, "raw", file.size(path))

mask_times <- function(lines) sub("elapse: [0-9.e+-]+ s", "elapse: * s", lines)

cli_learn <- run_cli("learn", "-p", "4", template, train, "cli.model")
learned <- crf_learn(template, train, "r.model", thread_num = 4)
check(identical(bytes_of("r.model"), bytes_of("cli.model")),
      ".C training writes the model brisko-crf learn -p 4 writes")
check(identical(mask_times(learned$transcript), mask_times(cli_learn)),
      "the .C training transcript is the command line's (times masked)")
cli_test <- run_cli("test", "-v", "cli.model", test, "cli.tsv")
tested <- crf_test("r.model", test, "r.tsv", margin = TRUE)
check(identical(grep("^label precision:", tested$transcript, value = TRUE),
                grep("^label precision:", cli_test, value = TRUE)),
      sprintf("the same precision line (%s)", tested$precision))
check(identical(tested$transcript, cli_test), "the .C tagging transcript is the command line's")
check(identical(readLines("r.tsv"), readLines("cli.tsv")), ".C tagging writes the same result file")

tokens <- function(path) read_crf_corpus(path, c("word", "pos", "label"))
model <- crf_train(tokens(train), template, thread_num = 4)
check(identical(model$bytes, bytes_of("cli.model")),
      "crf_train on the data frame makes the model brisko-crf learn writes")
cli_result <- read_crf_result("cli.tsv", labels = model$labels)
predicted <- predict(model, tokens(test), type = "marginal")
check(identical(predicted$label, cli_result$label), "predict gives the command line's labels")
check(identical(sprintf("%g", as.matrix(predicted[model$labels])),
                sprintf("%g", as.matrix(cli_result[model$labels]))),
      "predict gives the command line's marginals, to the six digits written")
# Chunk scores against the benchmark's scorer (bench/chunkeval.py), where
# python3 is installed: the same lines, digit for digit.
chunkeval <- file.path(examples, "..", "bench", "chunkeval.py")
if (nzchar(Sys.which("python3")) && file.exists(chunkeval)) {
  run_cli("test", "cli.model", test, "plain.tsv")
  expected <- system2("python3", c(chunkeval, "--types", "plain.tsv"), stdout = TRUE)
  gold <- tokens(test)
  e <- crf_evaluate(gold$label, predicted$label, group = gold$doc_id)
  line <- function(r) sprintf("gold: %d predicted: %d correct: %d precision: %.6f recall: %.6f f1: %.6f",
                              r$gold, r$predicted, r$correct, r$precision, r$recall, r$f1)
  chunks <- e$chunks
  overall <- chunks[chunks$type == "overall", ]
  types <- chunks[chunks$type != "overall", ]
  got <- c(sprintf("tokens: %d accuracy: %.6f %s", e$tokens, e$accuracy, line(overall)),
           sprintf("type: %s %s", types$type, line(types)))
  check(identical(got, expected), "crf_evaluate scores as bench/chunkeval.py does")
}
if (failures) quit(status = 1)
