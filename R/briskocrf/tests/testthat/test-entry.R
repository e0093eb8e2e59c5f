test_that(".C training writes the model and tagging reads it back", {
  model <- in_scratch("m.model")
  learned <- crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), model,
                       max_iter = settings$max_iter, thread_num = settings$thread_num)
  expect_true(file.exists(model))
  expect_match(learned$transcript[[1]], "^brisko crf, version 0\\.47$")
  expect_true(any(grepl("^iter: 0 ", learned$transcript)))
  result <- file.path(dirname(model), "result.tsv")
  tested <- crf_test(model, fixture("test.tsv"), result)
  expect_equal(tested$result, result)
  # The precision line is the share of tokens whose label is the gold label.
  expect_equal(tested$precision, mean(tested$data$label == test_tokens$label),
               tolerance = 1e-6)
  expect_equal(tested$data$V1, test_tokens$word)
  expect_equal(tested$data$sentence, test_tokens$doc_id)
  expect_true(any(grepl("^label precision:", tested$transcript)))
})

test_that("n-best, sequence probabilities and marginals are read from the result file", {
  model <- in_scratch("m.model")
  crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), model, max_iter = settings$max_iter)
  tested <- crf_test(model, fixture("test.tsv"), file.path(dirname(model), "r.tsv"),
                     margin = TRUE, seqp = TRUE, nbest = 3)
  d <- tested$data
  labels <- sort(unique(train_tokens$label), method = "radix")
  expect_equal(names(d), c("sentence", "V1", "V2", "V3", "label_1", "label_2", "label_3",
                           "sequence_p_1", "sequence_p_2", "sequence_p_3", labels))
  expect_equal(unname(rowSums(d[labels])), rep(1, nrow(d)), tolerance = 1e-4)
  expect_true(all(d$sequence_p_1 >= d$sequence_p_2 & d$sequence_p_2 >= d$sequence_p_3))
})

test_that("failed jobs are R errors with the library's message", {
  model <- in_scratch("m.model")
  writeLines("%x[0,7]%y[0]", bad_template <- file.path(dirname(model), "bad.tpl"))
  cases <- list(
    list(quote(crf_learn(file.path(dirname(model), "none.tpl"), fixture("train.tsv"), model)),
         "template file: .*none.tpl not found"),
    list(quote(crf_learn(bad_template, fixture("train.tsv"), model)), "column 7"),
    list(quote(crf_test(fixture("train.tsv"), fixture("test.tsv"), model)), "damaged"),
    list(quote(crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), model, sigma = "a")),
         "sigma must be one number"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
  expect_false(file.exists(model))
})

test_that("result files with sequence probabilities and short rows read by their fields", {
  path <- in_scratch("handmade.tsv")
  writeLines(c("0.75\t0.25", "a\tDT\tB\tB\tI\t0.9\t0.1", "b\tB\tI\t0.3\t0.7", "",
               "0.5\t0.5", "c\tNN\tI\tI\tB\t0.2\t0.8", ""), path)
  d <- read_crf_result(path, nbest = 2, seqp = TRUE, labels = c("B", "I"))
  expect_equal(d$sentence, c(1, 1, 2))
  expect_equal(d$V1, c("a", "b", "c"))
  expect_equal(d$V2, c("DT", NA, "NN"))
  expect_equal(d$label_1, c("B", "B", "I"))
  expect_equal(d$label_2, c("I", "I", "B"))
  expect_equal(d$sequence_p_1, c(0.75, 0.75, 0.5))
  expect_equal(d$I, c(0.1, 0.7, 0.8))
  expect_error(read_crf_result(path, nbest = 9), "too short")
})
