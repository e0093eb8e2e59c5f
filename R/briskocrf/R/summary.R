# What a model holds: labels, templates, sizes.

summary.brisko_crf <- function(object, ...) {
  structure(list(labels = object$labels, templates = object$templates, order = object$order,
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
  invisible(x)
}
