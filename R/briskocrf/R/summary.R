# What a model holds: labels, templates, sizes, the largest weights.

# The largest weights: the template, the observations of its cells (the
# stored text "index:cell\001cell\001", shown with blanks between the cells),
# the labels.
top_features <- function(object, top) {
  w <- .Call(brisko_r_top_weights, object$bytes, as.integer(top))
  index <- as.integer(sub(":.*", "", w[[1]]))
  cells <- gsub("\001", " ", sub("\001$", "", sub("^[0-9]+:", "", w[[1]])), fixed = TRUE)
  data.frame(template = object$templates[index + 1L], feature = cells, labels = w[[2]],
             weight = w[[3]], stringsAsFactors = FALSE)
}

summary.brisko_crf <- function(object, top = 10, ...) {
  structure(list(labels = object$labels, templates = object$templates, order = object$order,
                 top_features = top_features(object, top),
                 counts = c(labels = length(object$labels),
                            templates = length(object$templates),
                            weights = object$weights, sentences = object$sentences,
                            tokens = object$tokens),
                 settings = object$settings),
            class = "summary.brisko_crf")
}

print.summary.brisko_crf <- function(x, ...) {
  cat(sprintf("labels (%d): %s\n", length(x$labels), paste(x$labels, collapse = " ")))
  cat(sprintf("templates (%d), label order %d:\n", length(x$templates), x$order))
  cat(paste0("  ", x$templates, "\n"), sep = "")
  cat(sprintf("weights: %.0f; trained on %.0f sentences, %.0f tokens\n",
              x$counts[["weights"]], x$counts[["sentences"]], x$counts[["tokens"]]))
  if (nrow(x$top_features)) {
    cat("largest weights:\n")
    print(x$top_features, row.names = FALSE)
  }
  invisible(x)
}
