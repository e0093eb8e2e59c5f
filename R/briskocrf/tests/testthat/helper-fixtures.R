# The bundled sample: 100 training and 30 test sentences of chunked text.
fixture <- function(name) system.file("extdata", name, package = "briskocrf")
columns3 <- c("word", "pos", "label")
train_tokens <- read_crf_corpus(fixture("train.tsv"), columns3)
test_tokens <- read_crf_corpus(fixture("test.tsv"), columns3)
settings <- list(max_iter = 30, thread_num = 2)

# A fresh path in the session's temporary directory.
scratch <- function(name) file.path(tempfile("briskocrf"), name)
in_scratch <- function(name) {
  path <- scratch(name)
  dir.create(dirname(path))
  path
}
