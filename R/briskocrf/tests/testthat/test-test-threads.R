test_that("crf_test on several threads writes the result and transcript of one", {
  model <- in_scratch("m.model")
  crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), model,
            max_iter = settings$max_iter, thread_num = settings$thread_num)
  # Copies of the test file: many chunks of sentences.
  big <- file.path(dirname(model), "big.tsv")
  lines <- readLines(fixture("test.tsv"))
  writeLines(rep(c(lines, ""), 30), big)
  for (extra in list(list(), list(margin = TRUE, seqp = TRUE, nbest = 2))) {
    one_path <- file.path(dirname(model), "one.tsv")
    three_path <- file.path(dirname(model), "three.tsv")
    one <- do.call(crf_test, c(list(model, big, one_path), extra))
    three <- do.call(crf_test, c(list(model, big, three_path, threads = 3), extra))
    expect_identical(readBin(three_path, "raw", file.size(three_path)),
                     readBin(one_path, "raw", file.size(one_path)))
    expect_identical(three$transcript, one$transcript)
    expect_identical(three$precision, one$precision)
  }
  expect_error(crf_test(model, big, one_path, threads = 0), "threads must be")
})
