net_model <- function(...) crf_train(train_tokens, fixture("chunk.tpl"), max_iter = 20, ...)

test_that("l2_sigma adds the elastic net's L2 term to crf-l1, and 0 is crf-l1 itself", {
  l1 <- net_model(algorithm = "crf-l1", sigma = 2)
  zero <- net_model(algorithm = "crf-l1", sigma = 2, l2_sigma = 0)
  net <- net_model(algorithm = "crf-l1", sigma = 2, l2_sigma = 0.5)
  expect_identical(zero$bytes, l1$bytes)
  expect_false(identical(net$bytes, l1$bytes))
  expect_true("l2: 0.5" %in% net$transcript)
  expect_false(any(grepl("^l2:", l1$transcript)))
  expect_error(net_model(l2_sigma = 1), "l2_sigma needs crf-l1 \\(algorithm 3\\), not algorithm 0")
  expect_error(net_model(algorithm = "crf-l1", l2_sigma = -1), "l2_sigma must be a number in")
})
