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
