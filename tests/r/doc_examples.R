# Runs the R examples of the README and of docs/r.md as printed, each in a
# fresh folder holding the bundled examples, with the installed package.
# Where an example shows a printed value ("#> [1] 0.94..." or a trailing
# "# 0.94..." comment), the value printed must match it.
# Usage: Rscript doc_examples.R SOURCE_ROOT
args <- commandArgs(trailingOnly = TRUE)
root <- normalizePath(args[1])

example <- function(doc, name) {
  lines <- readLines(file.path(root, doc), encoding = "UTF-8")
  at <- which(lines == paste0("<!-- example: ", name, " -->"))
  if (length(at) != 1 || !startsWith(lines[at + 1], "```")) stop(doc, ": no example ", name)
  end <- at + 1 + which(lines[(at + 2):length(lines)] == "```")[1]
  lines[(at + 2):(end - 1)]
}

run_example <- function(doc, name) {
  code <- example(doc, name)
  dir <- file.path(getwd(), gsub("[^a-z0-9]", "_", paste(doc, name)))
  dir.create(dir)
  file.symlink(file.path(root, "examples"), file.path(dir, "examples"))
  old <- setwd(dir)
  on.exit(setwd(old))
  printed <- capture.output(source(textConnection(code), local = new.env(), print.eval = TRUE))
  # A trailing "# number" comment on a line: that line prints the number.
  shown <- regmatches(code, regexpr("# +[0-9][0-9.]*$", code))
  # A shown result "#> [1] number": printed as shown.
  shown <- c(shown, sub("^#> \\[1\\] ", "# ", grep("^#> \\[1\\] [0-9][0-9.]*$", code, value = TRUE)))
  for (value in sub("^# *", "", shown)) {
    if (!any(grepl(value, printed, fixed = TRUE))) stop(doc, " ", name, ": ", value, " not printed")
  }
  cat(doc, name, "ran\n")
}

library(briskocrf)
run_example("README.md", "r")
run_example("docs/r.md", "r-full")
run_example("docs/r.md", "r-entry")
