# Token accuracy and chunk precision, recall and F1 of IOB labels.

# (prefix, type) of labels: "B"/"I" and the type of B-X and I-X, "O" and ""
# for every other label.
split_labels <- function(labels) {
  chunked <- nchar(labels) > 2L & substr(labels, 2L, 2L) == "-" &
    substr(labels, 1L, 1L) %in% c("B", "I")
  list(prefix = ifelse(chunked, substr(labels, 1L, 1L), "O"),
       type = ifelse(chunked, substring(labels, 3L), ""))
}

# The chunks of labels as "start end type" texts. A chunk of type X starts at
# B-X, or at an I-X that does not continue a chunk of type X (after O, another
# type, or a sentence start), and extends over the I-X labels after it.
chunks_of <- function(labels, sentence) {
  s <- split_labels(labels)
  n <- length(labels)
  new_sentence <- c(TRUE, sentence[-1L] != sentence[-n])
  previous_type <- c("", s$type[-n])
  continues <- s$prefix == "I" & !new_sentence & previous_type == s$type &
    c(FALSE, s$prefix[-n] != "O")
  starts <- which(s$prefix != "O" & !continues)
  ends <- vapply(starts, function(i) {
    j <- i
    while (j < n && continues[j + 1L]) j <- j + 1L
    j
  }, 0L)
  data.frame(key = paste(starts, ends, s$type[starts]), type = s$type[starts],
             stringsAsFactors = FALSE)
}

score_row <- function(type, gold, predicted, correct) {
  precision <- if (predicted) correct / predicted else 0
  recall <- if (gold) correct / gold else 0
  f1 <- if (precision + recall > 0) 2 * precision * recall / (precision + recall) else 0
  data.frame(type = type, gold = gold, predicted = predicted, correct = correct,
             precision = precision, recall = recall, f1 = f1, stringsAsFactors = FALSE)
}

crf_evaluate <- function(gold, predicted, group = NULL) {
  gold <- as.character(gold)
  predicted <- as.character(predicted)
  if (length(gold) != length(predicted)) stop("gold and predicted differ in length", call. = FALSE)
  if (!length(gold)) stop("no labels to evaluate", call. = FALSE)
  sentence <- if (is.null(group)) rep.int(1L, length(gold))
              else match(as.character(group), unique(as.character(group)))
  if (length(sentence) != length(gold)) stop("group differs in length from the labels",
                                             call. = FALSE)
  g <- chunks_of(gold, sentence)
  p <- chunks_of(predicted, sentence)
  hit <- p$key %in% g$key
  types <- sort(unique(c(g$type, p$type)), method = "radix")
  rows <- lapply(types, function(t)
    score_row(t, sum(g$type == t), sum(p$type == t), sum(hit & p$type == t)))
  rows[[length(rows) + 1L]] <- score_row("overall", nrow(g), nrow(p), sum(hit))
  list(accuracy = mean(gold == predicted), tokens = length(gold),
       chunks = do.call(rbind, rows))
}
