test_that("chunk counts follow the IOB rules", {
  # gold, predicted, gold chunks, predicted chunks, correct chunks
  cases <- list(
    list(c("B-NP", "I-NP", "O"), c("B-NP", "I-NP", "O"), 1, 1, 1),
    list(c("B-NP", "I-NP", "O"), c("B-NP", "O", "O"), 1, 1, 0),
    list(c("I-NP", "I-NP", "B-VP"), c("B-NP", "I-NP", "B-VP"), 2, 2, 2),
    list(c("B-NP", "I-VP", "I-VP"), c("B-NP", "B-VP", "I-VP"), 2, 2, 2),
    list(c("B-NP", "B-NP", "O"), c("B-NP", "I-NP", "O"), 2, 1, 0),
    list(c("O", "O", "O"), c("B-PP", "O", "I-PP"), 0, 2, 0))
  for (case in cases) {
    e <- crf_evaluate(case[[1]], case[[2]])
    overall <- e$chunks[e$chunks$type == "overall", ]
    expect_equal(c(overall$gold, overall$predicted, overall$correct),
                 c(case[[3]], case[[4]], case[[5]]))
    expect_equal(e$accuracy, mean(case[[1]] == case[[2]]))
  }
})

test_that("chunks end at a change of group, and scores are per type", {
  gold <- c("B-NP", "I-NP", "I-NP", "B-VP")
  e <- crf_evaluate(gold, gold, group = c(1, 1, 2, 2))
  expect_equal(e$chunks$type, c("NP", "VP", "overall"))
  expect_equal(e$chunks$gold, c(2, 1, 3))
  e <- crf_evaluate(factor(gold), c("B-NP", "I-NP", "O", "B-VP"))
  expect_equal(e$chunks$precision, c(0, 1, 0.5))
  expect_equal(e$chunks$recall, c(0, 1, 0.5))
  expect_equal(e$chunks$f1, c(0, 1, 0.5))
})
