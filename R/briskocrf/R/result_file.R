# Reads a result file into a data frame: one row a token.

read_crf_result <- function(path, nbest = 1, seqp = FALSE, labels = NULL) {
  # Marked before they are split, and their fields after, as splitting
  # forgets the marks.
  lines <- marked_text(readLines(path, warn = FALSE))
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
  cells <- marked_text(field_matrix(lines[keep]))
  rows <- seq_len(nrow(cells))
  n_marginals <- length(labels)
  n_columns <- rowSums(!is.na(cells)) - nbest - n_marginals
  if (any(n_columns < 0L)) stop(sprintf("%s: a token line is too short", path), call. = FALSE)
  # Field k after a row's own columns.
  after_columns <- function(k) cells[cbind(rows, n_columns + k)]
  columns <- lapply(seq_len(max(c(0L, n_columns))), function(k)
    ifelse(k <= n_columns, cells[, k], NA_character_))
  names(columns) <- sprintf("V%d", seq_along(columns))
  out <- data.frame(sentence = match(sentence[keep], unique(sentence[keep])), columns,
                    stringsAsFactors = FALSE)
  for (p in seq_len(nbest)) out[[label_column(p, nbest)]] <- after_columns(p)
  if (!is.null(sequence_p))
    for (p in seq_len(nbest)) out[[sequence_p_column(p, nbest)]] <- sequence_p[, p]
  for (l in seq_len(n_marginals)) out[[labels[[l]]]] <- as.numeric(after_columns(nbest + l))
  out
}

# Column names of the predicted labels and sequence probabilities.
label_column <- function(p, n) if (n == 1L) "label" else paste0("label_", p)
sequence_p_column <- function(p, n) if (n == 1L) "sequence_p" else paste0("sequence_p_", p)
