# Reads a result file into a data frame: one row a token.

read_crf_result <- function(path, nbest = 1, seqp = FALSE, labels = NULL) {
  lines <- readLines(path, encoding = "UTF-8", warn = FALSE)
  empty <- !nzchar(lines)
  sentence <- cumsum(empty)
  first_of_block <- !empty & c(TRUE, empty[-length(empty)])
  sequence_p <- NULL
  if (isTRUE(seqp)) {
    probability_lines <- lines[first_of_block]
    probability_of <- sentence[first_of_block]
    keep <- !empty & !first_of_block
    sequence_p <- do.call(rbind, lapply(strsplit(probability_lines, "\t", fixed = TRUE),
                                        function(p) as.numeric(p)[seq_len(nbest)]))
    sequence_p <- sequence_p[match(sentence[keep], probability_of), , drop = FALSE]
  } else {
    keep <- !empty
  }
  fields <- strsplit(lines[keep], "\t", fixed = TRUE)
  n_marginals <- length(labels)
  n_columns <- lengths(fields) - nbest - n_marginals
  if (any(n_columns < 0L)) stop(sprintf("%s: a token line is too short", path), call. = FALSE)
  width <- max(n_columns)
  cell <- function(f, k) if (k <= length(f)) f[[k]] else NA_character_
  columns <- lapply(seq_len(width), function(k)
    vapply(seq_along(fields), function(i)
      if (k <= n_columns[[i]]) fields[[i]][[k]] else NA_character_, ""))
  names(columns) <- paste0("V", seq_len(width))
  out <- data.frame(sentence = match(sentence[keep], unique(sentence[keep])), columns,
                    stringsAsFactors = FALSE)
  for (p in seq_len(nbest))
    out[[label_column(p, nbest)]] <- vapply(seq_along(fields), function(i)
      cell(fields[[i]], n_columns[[i]] + p), "")
  if (!is.null(sequence_p))
    for (p in seq_len(nbest)) out[[sequence_p_column(p, nbest)]] <- sequence_p[, p]
  for (l in seq_len(n_marginals))
    out[[labels[[l]]]] <- as.numeric(vapply(seq_along(fields), function(i)
      cell(fields[[i]], n_columns[[i]] + nbest + l), ""))
  out
}

# Column names of the predicted labels and sequence probabilities.
label_column <- function(p, n) if (n == 1L) "label" else paste0("label_", p)
sequence_p_column <- function(p, n) if (n == 1L) "sequence_p" else paste0("sequence_p_", p)
