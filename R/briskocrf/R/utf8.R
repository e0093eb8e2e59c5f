# Text going to the library must be UTF-8, as it is for the library's other
# hosts: R's own conversion would turn a byte that is not UTF-8 into the
# letters "<e9>", and training would go on with them.

# x as UTF-8 strings. Strings marked latin1 are converted, native ones from
# the session's encoding, and the bytes of every string must then be valid
# UTF-8; otherwise an R error names the place (what, then unit and number of
# the string) and the first bad byte. NA stays NA.
utf8_text <- function(x, what, unit = "row") {
  encoding <- Encoding(x)
  latin1 <- encoding == "latin1"
  if (any(latin1)) x[latin1] <- enc2utf8(x[latin1])
  native <- encoding == "unknown" & !is.na(x)
  if (any(native) && !isTRUE(l10n_info()[["UTF-8"]])) {
    converted <- iconv(x[native], "", "UTF-8")
    failed <- which(native)[is.na(converted)]
    if (length(failed))
      stop(sprintf("%s, %s %d: not text in the session's encoding", what, unit, failed[[1]]),
           call. = FALSE)
    x[native] <- converted
  }
  fault <- .Call(brisko_r_utf8_fault, x)
  if (length(fault))
    stop(sprintf("%s, %s %d: invalid UTF-8, byte 0x%02x at position %d", what, unit,
                 fault[[1]], fault[[3]], fault[[2]]), call. = FALSE)
  Encoding(x)[!is.na(x)] <- "UTF-8"
  x
}

# Text read from a file the library wrote, marked UTF-8 where it is valid
# UTF-8 and "bytes" elsewhere (a test file in another encoding gives such a
# result file), so that R never takes other bytes for UTF-8 text.
marked_text <- function(x) {
  valid <- validUTF8(x)
  Encoding(x)[valid] <- "UTF-8"
  Encoding(x)[!valid] <- "bytes"
  x
}
