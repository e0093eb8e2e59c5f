small_template <- c("%x[0,0]%y[0]", "%x[0,1]%y[0]", "%y[-1]%y[0]")
train_small <- function(data, ...) crf_train(data, small_template, max_iter = 10, ...)
# Bytes as an R string, in the session's native encoding as "\xe9" gives it.
bytes_text <- function(...) rawToChar(as.raw(c(...)))
small_model <- train_small(train_tokens)

test_that("a named group column must exist; only the default doc_id may be missing", {
  by_doc <- small_model
  renamed <- train_tokens
  names(renamed)[names(renamed) == "doc_id"] <- "sentence"
  by_sentence <- train_small(renamed, group = "sentence")
  expect_identical(by_sentence$bytes, by_doc$bytes)
  expect_equal(by_sentence$sentences, by_doc$sentences)
  expect_identical(predict(by_sentence, renamed)$label, predict(by_doc, train_tokens)$label)
  cases <- list(
    list(quote(train_small(train_tokens, group = "docid")), "data has no group column docid"),
    list(quote(train_small(renamed)), NA),
    list(quote(train_small(renamed, group = "doc_id")), "data has no group column doc_id"),
    list(quote(train_small(train_tokens, group = c("doc_id", "word"))), "one column name"),
    list(quote(predict(by_doc, test_tokens, group = "docid")), "data has no group column docid"),
    list(quote(predict(by_sentence, test_tokens)), "data has no group column sentence"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
  # Without the default column, or with group = NULL, all rows are one sentence
  # and no column is taken for an observation.
  one <- train_small(renamed[c("word", "pos", "label")])
  expect_equal(one$sentences, 1L)
  expect_equal(one$columns, c("word", "pos"))
  expect_identical(train_small(train_tokens, group = NULL, columns = c("word", "pos"))$bytes,
                   one$bytes)
  whole <- predict(by_doc, test_tokens, group = NULL)
  expect_identical(whole, predict(by_doc, test_tokens[c("word", "pos")]))
})

test_that("text that is not UTF-8 is refused with its column, row and byte", {
  words <- train_tokens[1:60, ]
  bad <- function(column, row, text) {
    d <- words
    d[[column]][row] <- text
    d
  }
  latin1_cafe <- bytes_text(0x63, 0x61, 0x66, 0xe9)
  cases <- list(
    list(bad("word", 3, latin1_cafe), "column word, row 3: invalid UTF-8, byte 0xe9 at position 4"),
    list(bad("label", 7, bytes_text(0x42, 0xff)), "column label, row 7: invalid UTF-8, byte 0xff at position 2"),
    list(bad("pos", 1, bytes_text(0xc0, 0xaf)), "column pos, row 1: invalid UTF-8, byte 0xc0 at position 1"),
    list(bad("word", 2, bytes_text(0x61, 0xed, 0xa0, 0x80)), "column word, row 2: .* 0xed at position 2"),
    list(bad("word", 5, bytes_text(0xe6, 0x9d)), "column word, row 5: .* 0xe6 at position 1"))
  for (case in cases) {
    expect_error(train_small(case[[1]]), case[[2]])
    # Tagging reads the observation columns only.
    if (!grepl("label", case[[2]], fixed = TRUE)) expect_error(predict(small_model, case[[1]]), case[[2]])
  }
  expect_error(crf_train(words, c("%x[0,0]%y[0]", paste0("%x[0,0]", bytes_text(0xff), "%y[0]"))),
               "template, line 2: invalid UTF-8, byte 0xff at position 8")
  path <- in_scratch("latin1.tpl")
  writeBin(charToRaw(paste0("%x[0,0]%y[0]\n%x[0,1]", bytes_text(0xe9), "%y[0]\n")), path)
  expect_error(crf_train(words, path), "template file .*latin1.tpl, line 2: invalid UTF-8")
  # The same text given as UTF-8, as latin1 or as valid UTF-8 bytes trains
  # the same model.
  utf8 <- bad("word", 3, "caf\u00e9")
  latin1 <- bad("word", 3, latin1_cafe)
  Encoding(latin1$word) <- "latin1"
  as_bytes <- utf8
  Encoding(as_bytes$word) <- "bytes"
  expected <- train_small(utf8)$bytes
  expect_identical(train_small(latin1)$bytes, expected)
  expect_identical(train_small(as_bytes)$bytes, expected)
})

test_that("a corpus file that is not UTF-8 is refused with its line", {
  path <- in_scratch("latin1.tsv")
  writeBin(c(charToRaw("Gr"), as.raw(c(0xc3, 0xbc)), charToRaw("\tNN\tB-NP\n\nna"), as.raw(0xef),
             charToRaw("ve\tJJ\tO\n")), path)
  expect_error(read_crf_corpus(path, columns3), "latin1.tsv, line 3: invalid UTF-8, byte 0xef at position 3")
})

test_that("text of a model or result file that is not UTF-8 comes back marked as bytes", {
  dir <- dirname(in_scratch("x"))
  corpus <- file.path(dir, "latin1.tsv")
  latin1_label <- bytes_text(0x4f, 0x52, 0x54, 0xc4)          # "ORT" then latin1 A-umlaut
  latin1_word <- bytes_text(0x5a, 0xfc, 0x72, 0x69, 0x63, 0x68) # "Zurich" with latin1 u-umlaut
  rows <- rep(c(paste(latin1_word, "NE", latin1_label, sep = "\t"), "ist\tV\tO", ""), 20)
  writeBin(charToRaw(paste0(paste(rows, collapse = "\n"), "\n")), corpus)
  template <- file.path(dir, "t.tpl")
  writeLines(c("%x[0,0]%y[0]", "%y[-1]%y[0]"), template)
  model_path <- file.path(dir, "latin1.model")
  crf_learn(template, corpus, model_path, max_iter = 20)
  m <- read_crf_model(model_path, c("word", "pos"))
  # A string marked "bytes" never equals a text one, so bytes are compared.
  expect_identical(lapply(m$labels, charToRaw), list(charToRaw("O"), charToRaw(latin1_label)))
  expect_identical(Encoding(m$labels), c("unknown", "bytes"))
  tested <- crf_test(model_path, corpus, file.path(dir, "result.tsv"))
  expect_identical(Encoding(tested$data$V1[1]), "bytes")
  expect_identical(charToRaw(tested$data$label[1]), charToRaw(latin1_label))
  expect_identical(Encoding(tested$data$label[1]), "bytes")
  top <- summary(m, top = 50)$top_features
  odd <- grepl(bytes_text(0xc4), top$labels, fixed = TRUE, useBytes = TRUE)
  expect_true(any(odd))
  expect_true(all(Encoding(top$labels[odd]) == "bytes"))
})
