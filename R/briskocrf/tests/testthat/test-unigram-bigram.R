test_that("unigram/bigram template lines train the model of the same templates with label offsets", {
  ub <- crf_train(train_tokens, c("U00:%x[-1,0]", "U01:%x[0,0]/%x[0,1]", "B"), max_iter = 5)
  y <- crf_train(train_tokens, c("%x[-1,0]%y[0]", "%x[0,0]%x[0,1]%y[0]", "%y[-1]%y[0]"), max_iter = 5)
  expect_identical(ub$bytes, y$bytes)
  expect_equal(sum(ub$transcript == "templates read as unigram/bigram lines"), 1L)
  expect_false(any(grepl("unigram/bigram", y$transcript)))
  expect_error(crf_train(train_tokens, c("U00:%x[0,0]", "%y[-1]%y[0]"), max_iter = 5),
               "mixes two forms at line 2")
})
