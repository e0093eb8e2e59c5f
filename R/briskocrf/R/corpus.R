# A column corpus file (tab-separated token lines, an empty line after each
# sentence) read into a data frame of tokens.

read_crf_corpus <- function(path, col.names = NULL) {
  lines <- utf8_text(readLines(path, encoding = "UTF-8", warn = FALSE), path, "line")
  lines <- sub("\r$", "", lines)
  empty <- !nzchar(lines)
  doc_id <- cumsum(empty)[!empty]
  cells <- field_matrix(lines[!empty])
  cells[is.na(cells)] <- ""
  width <- ncol(cells)
  if (is.null(col.names)) col.names <- c(sprintf("V%d", seq_len(max(0L, width - 1L))), "label")[seq_len(width)]
  if (length(col.names) != width)
    stop(sprintf("%s has %d columns, %d names given", path, width, length(col.names)),
         call. = FALSE)
  columns <- lapply(seq_len(width), function(k) cells[, k])
  names(columns) <- col.names
  data.frame(doc_id = match(doc_id, unique(doc_id)), columns, stringsAsFactors = FALSE,
             check.names = FALSE)
}

# The tab-separated fields of lines as a character matrix [lines x most
# fields], NA where a line has fewer.
field_matrix <- function(lines) {
  fields <- strsplit(lines, "\t", fixed = TRUE)
  if (!length(fields)) return(matrix(character(0), 0L, 0L))
  width <- max(lengths(fields))
  matrix(unlist(lapply(fields, `length<-`, width)), ncol = width, byrow = TRUE)
}
