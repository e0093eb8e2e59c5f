# The data-frame interface: train a model from token rows, keep its bytes in
# an R object, tag new rows with it.

algorithm_codes <- c("crf-l2" = 0, "ap" = 1, "pa" = 2, "crf-l1" = 3)

algorithm_text <- function(algorithm) {
  if (is.character(algorithm)) {
    code <- algorithm_codes[algorithm]
    if (length(algorithm) != 1L || is.na(code))
      stop(sprintf("unknown algorithm %s", paste(algorithm, collapse = " ")), call. = FALSE)
    algorithm <- unname(code)
  }
  as_setting_text(algorithm, "algorithm")
}

template_text <- function(template) {
  if (!is.character(template) || !length(template) || anyNA(template))
    stop("template must be a path or template lines", call. = FALSE)
  what <- "template"
  if (length(template) == 1L && !grepl("%", template, fixed = TRUE) && file.exists(template)) {
    what <- sprintf("template file %s", template)
    template <- readLines(template, encoding = "UTF-8", warn = FALSE)
  }
  paste0(utf8_text(template, what, "line"), "\n", collapse = "")
}

model_info <- function(bytes) {
  info <- .Call(brisko_r_model_info, bytes)
  names(info) <- c("labels", "templates", "order", "weights")
  info
}

read_model_bytes <- function(path) readBin(path, "raw", file.size(path))

crf_train <- function(data, template, label = "label", group = "doc_id",
                      columns = setdiff(names(data), c(label, group)),
                      algorithm = "crf-l2", sigma = 1, freq_thresh = 0, thread_num = 1,
                      max_iter = 10000, eta = 0.0001, depth = 5, trace = FALSE,
                      l2_sigma = 0) {
  group <- sentence_group(data, group, named = !missing(group))
  if (!length(columns)) stop("data needs at least one observation column", call. = FALSE)
  sentences <- as_sentences(data, c(columns, label), group)
  settings <- c(training_settings(sigma, freq_thresh, thread_num, max_iter, eta, algorithm, depth),
                l2_sigma = as_setting_text(l2_sigma, "l2_sigma"))
  trained <- .Call(brisko_r_train, sentences$cells, sentences$lengths, sentences$columns,
                   template_text(template), names(settings), unname(settings))
  transcript <- strsplit(trained[[2]], "\n", fixed = TRUE)[[1]]
  if (isTRUE(trace)) writeLines(transcript)
  structure(c(list(bytes = trained[[1]]), model_info(trained[[1]]),
              list(columns = columns, label = label, group = group, settings = settings,
                   sentences = length(sentences$lengths), tokens = sum(sentences$lengths),
                   transcript = transcript)),
            class = "brisko_crf")
}

# A model file (from crf_learn or the command line) as a model object; the
# columns name the observation columns of the data it will tag, in order.
read_crf_model <- function(path, columns, group = "doc_id") {
  bytes <- read_model_bytes(path)
  structure(c(list(bytes = bytes), model_info(bytes),
              list(columns = columns, label = NULL, group = group, settings = NULL,
                   sentences = NA_integer_, tokens = NA_integer_, transcript = character(0))),
            class = "brisko_crf")
}

predict.brisko_crf <- function(object, newdata, type = c("label", "marginal", "nbest"),
                               n = 1, group = object$group, ...) {
  type <- match.arg(type)
  n <- if (type == "nbest") as.integer(n) else 1L
  group <- sentence_group(newdata, group, named = !missing(group))
  sentences <- as_sentences(newdata, object$columns, group)
  tagged <- .Call(brisko_r_tag, object$bytes, sentences$cells, sentences$lengths,
                  sentences$columns, n, type == "marginal")
  out <- if (is.null(group)) data.frame(row.names = seq_len(nrow(newdata)))
         else data.frame(newdata[group], stringsAsFactors = FALSE)
  for (p in seq_len(n)) out[[label_column(p, n)]] <- tagged[[1]][, p]
  if (type == "nbest") {
    row_sentence <- rep.int(seq_along(sentences$lengths), sentences$lengths)
    for (p in seq_len(n)) out[[sequence_p_column(p, n)]] <- tagged[[3]][row_sentence, p]
  }
  if (type == "marginal") {
    marginals <- tagged[[2]]
    colnames(marginals) <- object$labels
    out$marginal <- marginals[cbind(seq_len(nrow(marginals)),
                                    match(out$label, object$labels))]
    out <- cbind(out, as.data.frame(marginals, optional = TRUE))
  }
  out
}

print.brisko_crf <- function(x, ...) {
  cat(sprintf("brisko crf model: %d labels, %d templates, order %d, %.0f weights\n",
              length(x$labels), length(x$templates), x$order, x$weights))
  if (!is.na(x$sentences)) cat(sprintf("trained on %d sentences, %d tokens; ", x$sentences, x$tokens))
  cat(sprintf("columns %s\n", paste(x$columns, collapse = ", ")))
  invisible(x)
}
