# The package's conditions: input errors (class `chordmix_input_error`),
# numeric errors and deprecation warnings, each with the call of the
# user-facing function (the default `call` is the caller's call), and the
# words every check uses to describe a value it refuses.

abort_input <- function(message, call) {
  stop(structure(
    class = c("chordmix_input_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

# A run whose numbers left the range of doubles stops with the class
# `chordmix_numeric_error`.
abort_numeric <- function(message, call) {
  stop(structure(
    class = c("chordmix_numeric_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

# Deprecation warnings carry the class `chordmix_deprecated`, so that a
# caller can silence exactly them.
warn_deprecated <- function(message, call) {
  warning(structure(
    class = c("chordmix_deprecated", "warning", "condition"),
    list(message = message, call = call)
  ))
}

# A short description of a value for an error message: its value when it is
# a single number, otherwise its type and length.
describe_value <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.data.frame(x)) {
    return("a data frame")
  }
  if (is.function(x)) {
    return("a function")
  }
  if (is.list(x)) {
    return("a list")
  }
  if (is.atomic(x) && length(x) == 1 && is.null(dim(x))) {
    if (is.na(x)) {
      return("NA")
    }
    if (is.numeric(x) || is.logical(x)) {
      return(format(x, digits = 15))
    }
    if (is.character(x)) {
      return(paste0('"', x, '"'))
    }
  }
  type <- if (is.factor(x)) "factor" else typeof(x)
  kind <- if (is.matrix(x)) "matrix" else if (is.factor(x)) "" else "vector"
  article <- if (grepl("^[aeiou]", type)) "an" else "a"
  trimws(sprintf("%s %s %s of length %d", article, type, kind, length(x)))
}
