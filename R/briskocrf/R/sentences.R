# Token rows of a data frame as the sentences the library takes.

# The columns as UTF-8 text, factors by their levels.
as_cell_text <- function(x, name) {
  if (is.factor(x)) x <- as.character(x)
  if (!is.atomic(x) || is.null(x)) stop(sprintf("column %s is not a vector", name), call. = FALSE)
  x <- enc2utf8(as.character(x))
  if (anyNA(x)) stop(sprintf("column %s has missing values", name), call. = FALSE)
  if (any(grepl("[\t\n\r]", x))) stop(sprintf("column %s holds a tab or a line break", name),
                                       call. = FALSE)
  x
}

# list(cells = the rows one after the other, lengths = rows per sentence,
# columns = cells a row). A sentence is a run of rows with one group value.
as_sentences <- function(data, columns, group) {
  if (!is.data.frame(data)) stop("data must be a data frame", call. = FALSE)
  missing <- setdiff(c(columns, group), names(data))
  if (length(missing)) stop(sprintf("data has no column %s", paste(missing, collapse = ", ")),
                            call. = FALSE)
  if (!nrow(data)) stop("data has no rows", call. = FALSE)
  text <- lapply(columns, function(n) as_cell_text(data[[n]], n))
  runs <- if (is.null(group)) nrow(data) else rle(as.character(data[[group]]))$lengths
  list(cells = as.vector(t(do.call(cbind, text))), lengths = as.integer(runs),
       columns = length(columns))
}
