# Where the library would end the process, R's own build turns the end into
# an R error: R goes on, and the job leaves no model and no work folder.
test_that("an optimiser with no history is an R error through the entry point, and R goes on", {
  model <- in_scratch("m.model")
  transcript <- NULL
  expect_error(transcript <- capture_transcript(.C("CWrapper_crf_learn", fixture("chunk.tpl"),
    fixture("train.tsv"), model, "1", "0", "1", "1", "0.0001", "0", "0", "0",
    PACKAGE = "briskocrf")), "the library gave up \\(status 1\\)")
  expect_null(transcript)
  expect_false(file.exists(model))
  expect_equal(list.files(dirname(model), all.files = TRUE, no.. = TRUE), character(0))
  # The same entry point works again in the same session.
  learned <- crf_learn(fixture("chunk.tpl"), fixture("train.tsv"), model, max_iter = 2)
  expect_true(file.exists(model))
})
