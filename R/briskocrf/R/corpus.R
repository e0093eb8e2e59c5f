# A column corpus file (tab-separated token lines, an empty line after each
# sentence) read into a data frame of tokens.

read_crf_corpus <- function(path, col.names = NULL) {
  lines <- readLines(path, encoding = "UTF-8", warn = FALSE)
  lines <- sub("\r$", "", lines)
  empty <- !nzchar(lines)
  doc_id <- cumsum(empty)[!empty]
  fields <- strsplit(lines[!empty], "\t", fixed = TRUE)
  width <- if (length(fields)) max(lengths(fields)) else 0L
  if (is.null(col.names)) col.names <- c(paste0("V", seq_len(width - 1L)), "label")
  if (length(col.names) != width)
    stop(sprintf("%s has %d columns, %d names given", path, width, length(col.names)),
         call. = FALSE)
  columns <- lapply(seq_len(width), function(k)
    vapply(fields, function(f) if (k <= length(f)) f[[k]] else "", ""))
  names(columns) <- col.names
  data.frame(doc_id = match(doc_id, unique(doc_id)), columns, stringsAsFactors = FALSE,
             check.names = FALSE)
}
