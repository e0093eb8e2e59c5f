train_model <- function(data = train_tokens, ...) {
  crf_train(data, fixture("chunk.tpl"), max_iter = settings$max_iter,
            thread_num = settings$thread_num, ...)
}
model <- train_model()

test_that("a data frame trains the model the .C entry point writes from the file", {
  path <- in_scratch("m.model")
  crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), path,
            max_iter = settings$max_iter, thread_num = settings$thread_num)
  expect_identical(model$bytes, readBin(path, "raw", file.size(path)))
  expect_equal(model$labels, sort(unique(train_tokens$label), method = "radix"))
  expect_equal(model$sentences, length(unique(train_tokens$doc_id)))
  expect_equal(model$tokens, nrow(train_tokens))
})

test_that("predict gives the labels and marginals the result file holds", {
  path <- in_scratch("m.model")
  writeBin(model$bytes, path)
  tested <- crf_test(path, fixture("test.tsv"), file.path(dirname(path), "r.tsv"),
                     margin = TRUE)
  p <- predict(model, test_tokens, type = "marginal")
  expect_equal(p$doc_id, test_tokens$doc_id)
  expect_equal(p$label, tested$data$label)
  # The result file holds six significant digits.
  expect_equal(sprintf("%g", as.matrix(p[model$labels])),
               sprintf("%g", as.matrix(tested$data[model$labels])))
  expect_equal(p$marginal, as.matrix(p[model$labels])[cbind(seq_len(nrow(p)),
                                                            match(p$label, model$labels))])
  expect_equal(predict(model, test_tokens)$label, p$label)
})

test_that("n-best sequences come best first, the first one the best labels", {
  p <- predict(model, test_tokens, type = "nbest", n = 3)
  expect_equal(names(p), c("doc_id", "label_1", "label_2", "label_3",
                           "sequence_p_1", "sequence_p_2", "sequence_p_3"))
  expect_equal(p$label_1, predict(model, test_tokens)$label)
  expect_true(all(p$sequence_p_1 >= p$sequence_p_2 & p$sequence_p_2 >= p$sequence_p_3))
})

test_that("a model file read back tags as the model that wrote it", {
  path <- in_scratch("m.model")
  writeBin(model$bytes, path)
  from_file <- read_crf_model(path, c("word", "pos"))
  expect_identical(from_file$bytes, model$bytes)
  expect_identical(predict(from_file, test_tokens, type = "marginal"),
                   predict(model, test_tokens, type = "marginal"))
  writeBin(model$bytes[1:100], path)
  expect_error(read_crf_model(path, c("word", "pos")), "damaged")
})

test_that("a model saved with saveRDS tags as before", {
  path <- in_scratch("model.rds")
  saveRDS(model, path)
  expect_identical(predict(readRDS(path), test_tokens, type = "marginal"),
                   predict(model, test_tokens, type = "marginal"))
})

test_that("factor columns and UTF-8 text train and tag as character text", {
  as_factors <- train_tokens
  as_factors[columns3] <- lapply(as_factors[columns3], factor)
  expect_identical(train_model(as_factors)$bytes, model$bytes)
  words <- c("Zürich", "naïve", "東京", "café", "the")
  labels <- c("B-ÖRT", "I-ÖRT", "B-ÖRT", "O", "O")
  utf8 <- data.frame(doc_id = rep(1:40, each = 5), word = rep(words, 40),
                     label = rep(labels, 40), stringsAsFactors = FALSE)
  latin1 <- utf8
  latin1$word <- iconv(latin1$word, "UTF-8", "latin1")
  latin1$word[is.na(latin1$word)] <- utf8$word[is.na(latin1$word)]
  m <- crf_train(utf8, c("%x[0,0]%y[0]", "%y[-1]%y[0]"), max_iter = 50)
  expect_equal(m$labels, sort(unique(labels), method = "radix"))
  p <- predict(m, latin1)
  expect_identical(p$label, utf8$label)
  expect_true(all(Encoding(p$label[grepl("Ö", p$label)]) == "UTF-8"))
})

test_that("bad templates, data and models are R errors with the library's message", {
  damaged <- model
  damaged$bytes <- damaged$bytes[seq_len(length(damaged$bytes) %/% 2)]
  with_na <- train_tokens
  with_na$word[3] <- NA
  cases <- list(
    list(quote(crf_train(train_tokens, "%x[0,5]%y[0]")), "templet column 5 out of range"),
    list(quote(crf_train(train_tokens, "%x[0,0]")), "a template line ends in its label offsets"),
    list(quote(crf_train(train_tokens, fixture("chunk.tpl"), depth = 0)), "depth"),
    list(quote(crf_train(train_tokens, fixture("chunk.tpl"), algorithm = "sgd-x")),
         "unknown algorithm"),
    list(quote(crf_train(with_na, fixture("chunk.tpl"))), "column word has missing values"),
    list(quote(crf_train(train_tokens[0, ], fixture("chunk.tpl"))), "no rows"),
    list(quote(predict(damaged, test_tokens)), "model: .*damaged"),
    list(quote(predict(model, test_tokens[c("doc_id", "word")])), "no column pos"),
    list(quote(predict(model, test_tokens, type = "nbest", n = 0)), "n must be"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("summary lists the labels, templates and counts", {
  s <- summary(model)
  expect_equal(s$labels, model$labels)
  expect_equal(length(s$templates), 20L)
  expect_equal(s$templates[[1]], "%x[-2,0]%y[0]")
  expect_equal(s$order, 1L)
  expect_equal(s$counts[["weights"]], model$weights)
  expect_output(print(s), "labels \\(")
})

test_that("the largest weights come first, each with its template and labels", {
  top <- summary(model, top = 50)$top_features
  expect_equal(nrow(top), 50L)
  expect_equal(abs(top$weight), sort(abs(top$weight), decreasing = TRUE))
  expect_true(all(top$template %in% model$templates))
  offsets <- lengths(regmatches(top$template, gregexpr("%y[", top$template, fixed = TRUE)))
  labels <- strsplit(top$labels, " ", fixed = TRUE)
  expect_equal(lengths(labels), offsets)
  expect_true(all(unlist(labels) %in% model$labels))
  expect_equal(summary(model, top = 5)$top_features, top[1:5, ])
  # Punctuation is outside every chunk: its word feature weighs most for O.
  comma <- top[top$template == "%x[0,0]%y[0]" & top$feature == ",", ]
  expect_gte(nrow(comma), 1L)
  expect_equal(comma$labels[1], "O")
})

test_that("second-order templates train a model of label order 2", {
  second <- crf_train(train_tokens, c("%x[0,0]%y[0]", "%x[0,1]%y[0]", "%y[-1]%y[0]",
                                      "%y[-2]%y[-1]%y[0]"), max_iter = 20)
  expect_equal(second$order, 2L)
  p <- predict(second, test_tokens, type = "marginal")
  expect_true(all(p$label %in% second$labels))
  expect_equal(unname(rowSums(p[second$labels])), rep(1, nrow(p)), tolerance = 1e-6)
  top <- summary(second, top = 200)$top_features
  expect_true(any(lengths(strsplit(top$labels, " ")) == 3L))
})
