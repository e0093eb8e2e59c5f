# Token rows of a data frame as the sentences the library takes.

# The columns as UTF-8 text, factors by their levels.
as_cell_text <- function(x, name) {
  if (is.factor(x)) x <- as.character(x)
  if (!is.atomic(x) || is.null(x)) stop(sprintf("column %s is not a vector", name), call. = FALSE)
  x <- as.character(x)
  if (anyNA(x)) stop(sprintf("column %s has missing values", name), call. = FALSE)
  x <- utf8_text(x, sprintf("column %s", name))
  if (any(grepl("[\t\n\r]", x))) stop(sprintf("column %s holds a tab or a line break", name),
                                       call. = FALSE)
  x
}

# The group column of data that splits it into sentences, or NULL for all
# rows as one sentence. That is what the default, doc_id, gives where data
# has no such column; any group column the caller named (or a model named)
# must be there, since a misspelled name would train on one long sentence.
sentence_group <- function(data, group, named) {
  if (is.null(group)) return(NULL)
  if (!is.character(group) || length(group) != 1L || is.na(group))
    stop("group must be one column name or NULL", call. = FALSE)
  if (group %in% names(data)) return(group)
  if (!named && identical(group, "doc_id")) return(NULL)
  stop(sprintf("data has no group column %s", group), call. = FALSE)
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
