# The library's two text-argument entry points, called through .C as any
# host of that convention calls them: every argument a text.

# A setting's value as the decimal text the library reads, checked against
# the range of the library's settings table: out of range values would be
# used as they are, and some (an L-BFGS depth of 0) end the process.
as_setting_text <- function(x, name) {
  if (is.logical(x)) x <- as.numeric(x)
  if (!is.numeric(x) || length(x) != 1L || is.na(x))
    stop(sprintf("%s must be one number", name), call. = FALSE)
  range <- .Call(brisko_r_setting, name)
  above <- if (range[[4]]) x > range[[2]] else x >= range[[2]]
  below <- if (range[[5]]) x < range[[3]] else x <= range[[3]]
  if (!above || !below || (range[[1]] != 0 && x != round(x)))
    stop(sprintf("%s must be %s in %s%g, %g%s, got %s", name,
                 if (range[[1]] != 0) "a whole number" else "a number",
                 if (range[[4]]) "(" else "[", range[[2]], range[[3]],
                 if (range[[5]]) ")" else "]", format(x)), call. = FALSE)
  format(x, digits = 15, scientific = FALSE, trim = TRUE)
}

# Runs a .C call and gives back what the library said meanwhile, in lines.
capture_transcript <- function(call) {
  .Call(brisko_r_capture_begin)
  on.exit(.Call(brisko_r_capture_end))
  force(call)
  text <- .Call(brisko_r_capture_end)
  on.exit()
  strsplit(text, "\n", fixed = TRUE)[[1]]
}

# The modification time of a file, or NA when it does not exist.
file_stamp <- function(path) {
  if (file.exists(path)) file.mtime(path) else NA
}

# TRUE when path was written after a stamp taken by file_stamp().
file_rewritten <- function(path, before) {
  file.exists(path) && (is.na(before) || !identical(file.mtime(path), before))
}

# The training settings as the texts the library reads, by setting name.
training_settings <- function(sigma, freq_thresh, thread_num, max_iter, eta, algorithm, depth) {
  c(sigma = as_setting_text(sigma, "sigma"),
    freq_thresh = as_setting_text(freq_thresh, "freq_thresh"),
    thread_num = as_setting_text(thread_num, "thread_num"),
    max_iter = as_setting_text(max_iter, "max_iter"), eta = as_setting_text(eta, "eta"),
    algorithm = algorithm_text(algorithm), depth = as_setting_text(depth, "depth"))
}

last_line <- function(lines) {
  if (length(lines)) lines[[length(lines)]] else "the library printed nothing"
}

crf_learn <- function(template, train, model, sigma = 1, freq_thresh = 0,
                      thread_num = 1, max_iter = 10000, eta = 0.0001,
                      algorithm = 0, depth = 5) {
  paths <- c(template = template, train = train, model = model)
  if (!is.character(paths) || length(paths) != 3L || anyNA(paths))
    stop("template, train and model must each be one path", call. = FALSE)
  paths <- stats::setNames(path.expand(paths), names(paths))
  before <- file_stamp(paths[["model"]])
  s <- training_settings(sigma, freq_thresh, thread_num, max_iter, eta, algorithm, depth)
  transcript <- capture_transcript(.C("CWrapper_crf_learn", paths[["template"]],
    paths[["train"]], paths[["model"]], s[["sigma"]], s[["freq_thresh"]], s[["thread_num"]],
    s[["max_iter"]], s[["eta"]], s[["algorithm"]], s[["depth"]], "0", PACKAGE = "briskocrf"))
  if (!file_rewritten(paths[["model"]], before))
    stop(sprintf("crf_learn: %s", last_line(transcript)), call. = FALSE)
  list(template = paths[["template"]], train = paths[["train"]],
       model = paths[["model"]], transcript = transcript)
}

# One thread tags through the .C entry point; more through the same run
# with the test run's thread count, which gives the same result file and
# transcript.
crf_test <- function(model, test, result, margin = FALSE, seqp = FALSE, nbest = 1,
                     threads = 1) {
  paths <- c(model = model, test = test, result = result)
  if (!is.character(paths) || length(paths) != 3L || anyNA(paths))
    stop("model, test and result must each be one path", call. = FALSE)
  paths <- stats::setNames(path.expand(paths), names(paths))
  before <- file_stamp(paths[["result"]])
  s <- c(margin = as_setting_text(margin, "margin"), seqp = as_setting_text(seqp, "seqp"),
         nbest = as_setting_text(nbest, "nbest"), threads = as_setting_text(threads, "threads"))
  transcript <- capture_transcript(if (s[["threads"]] == "1") {
    .C("CWrapper_crf_test", paths[["model"]], paths[["test"]], paths[["result"]],
       s[["margin"]], s[["seqp"]], s[["nbest"]], PACKAGE = "briskocrf")
  } else {
    .Call(brisko_r_test_file, paths[["model"]], paths[["test"]], paths[["result"]],
          s[["margin"]], s[["seqp"]], s[["nbest"]], s[["threads"]])
  })
  precision_line <- grep("^label precision:", transcript, value = TRUE)
  if (!length(precision_line) || !file_rewritten(paths[["result"]], before))
    stop(sprintf("crf_test: %s", last_line(transcript)), call. = FALSE)
  labels <- if (isTRUE(margin)) model_info(read_model_bytes(paths[["model"]]))$labels
  list(model = paths[["model"]], test = paths[["test"]], result = paths[["result"]],
       transcript = transcript,
       precision = as.numeric(sub("^label precision:", "", precision_line[[1]])),
       data = read_crf_result(paths[["result"]], nbest = nbest, seqp = seqp,
                              labels = labels))
}
