# Checks of single arguments shared by every user-facing function. Each
# refuses bad input before the native core is called, so nothing a user
# passes can push the core out of bounds, and every function words the same
# problem the same way.

# Largest length of an array the core can index: it computes offsets such as
# i * n + j in C ints, and .C refuses long vectors.
max_core_length <- .Machine$integer.max

#' Check a single whole number
#'
#' Refuses anything but one finite whole number between `min` and `max`, and
#' returns it as an integer. O(1).
#'
#' @param x The value to check.
#' @param arg The argument's name, for the error message.
#' @param min,max The allowed range; `max` defaults to the largest R integer.
#' @param call The call reported with the error.
#' @param subject How the message names the value: the argument in
#'   backticks, or for a field of an object e.g. "`n_reps` of fit 2".
#' @return `x` as a single integer.
#' @noRd
check_whole_number <- function(x, arg, min = -max_core_length,
                               max = max_core_length, call = sys.call(-1),
                               subject = sprintf("`%s`", arg)) {
  if (!is.numeric(x) || length(x) != 1 || !is.null(dim(x)) || is.na(x) ||
    !is.finite(x) || x != round(x)) {
    abort_input(
      sprintf("%s must be a single whole number, not %s.", subject, describe_value(x)),
      call
    )
  }
  if (x < min) {
    abort_input(
      sprintf("%s must be at least %s, not %s.", subject, format(min), describe_value(x)),
      call
    )
  }
  if (x > max) {
    abort_input(
      sprintf("%s must be at most %s, not %s.", subject, format(max), describe_value(x)),
      call
    )
  }
  as.integer(x)
}

#' Check a sweep count
#'
#' A count is a whole number from 0 to the largest R integer. O(1).
#'
#' @inheritParams check_whole_number
#' @return `x` as a single integer.
#' @noRd
check_count <- function(x, arg, call = sys.call(-1), subject = sprintf("`%s`", arg)) {
  check_whole_number(x, arg, min = 0, call = call, subject = subject)
}

#' Check a single number in an open interval
#'
#' Refuses anything but one finite number strictly between `above` and
#' `below`, and returns it as a double. O(1).
#'
#' @inheritParams check_whole_number
#' @param above,below The open interval allowed.
#' @return `x` as a single double.
#' @noRd
check_number <- function(x, arg, above = -Inf, below = Inf, call = sys.call(-1),
                         subject = sprintf("`%s`", arg)) {
  if (!is.numeric(x) || length(x) != 1 || !is.null(dim(x)) || !is.finite(x)) {
    abort_input(
      sprintf("%s must be a single finite number, not %s.", subject, describe_value(x)),
      call
    )
  }
  if (x <= above) {
    abort_input(
      sprintf("%s must be greater than %s, not %s.", subject, format(above), describe_value(x)),
      call
    )
  }
  if (x >= below) {
    abort_input(
      sprintf("%s must be less than %s, not %s.", subject, format(below), describe_value(x)),
      call
    )
  }
  as.double(x)
}

#' Check a single logical value
#'
#' @inheritParams check_whole_number
#' @return `x`: TRUE or FALSE.
#' @noRd
check_flag <- function(x, arg, call = sys.call(-1), subject = sprintf("`%s`", arg)) {
  if (!is.logical(x) || length(x) != 1 || !is.null(dim(x)) || is.na(x)) {
    abort_input(sprintf("%s must be TRUE or FALSE, not %s.", subject, describe_value(x)), call)
  }
  x
}

#' Check a choice among strings
#'
#' The default of a `c("a", "b")` argument picks its first value; otherwise
#' `x` must be one of the `choices` or a unique abbreviation of one, as
#' [match.arg()] allows. O(1).
#'
#' @inheritParams check_whole_number
#' @param choices The strings allowed, the default first.
#' @return The chosen string.
#' @noRd
check_choice <- function(x, choices, arg, call = sys.call(-1)) {
  if (identical(x, choices)) {
    return(choices[1])
  }
  hit <- if (is.character(x) && length(x) == 1 && !is.na(x)) pmatch(x, choices)
  if (length(hit) == 0 || is.na(hit)) {
    abort_input(
      sprintf(
        "`%s` must be one of %s, not %s.", arg,
        paste0('"', choices, '"', collapse = " or "), describe_value(x)
      ),
      call
    )
  }
  choices[hit]
}

#' Check that `...` is empty
#'
#' The user functions take `...` only so that the arguments after it are
#' given by their full names; anything caught there is a misspelt or unknown
#' argument. O(1).
#'
#' @param ... The caller's `...`.
#' @inheritParams check_whole_number
#' @return `NULL`, invisibly.
#' @noRd
check_dots_empty <- function(..., call = sys.call(-1)) {
  if (...length() == 0) {
    return(invisible(NULL))
  }
  names <- ...names()
  if (is.null(names)) {
    names <- character(...length())
  }
  labels <- ifelse(is.na(names) | names == "", "an unnamed argument", sprintf("`%s`", names))
  abort_input(
    sprintf(
      "%s() has no argument %s: the arguments after `...` must be named in full.",
      deparse(call[[1]]), paste(unique(labels), collapse = ", ")
    ),
    call
  )
}

#' Check a print interval
#'
#' Any whole number that fits in an R integer: 0 prints nothing, and a negative
#' interval acts like its absolute value. O(1).
#'
#' @inheritParams check_whole_number
#' @return `x` as a single integer.
#' @noRd
check_print_every <- function(x, arg = "print_every", call = sys.call(-1)) {
  check_whole_number(x, arg, call = call)
}

#' Check the class of an object
#'
#' For objects that only the package makes, such as fits, whose class says
#' more than their type would; the message names the class it has. O(1).
#'
#' @param x The object to check.
#' @param classes The classes accepted (any one of them).
#' @param what What `x` should be, for the message, e.g. "a data frame".
#' @inheritParams check_whole_number
#' @return `x`, invisibly.
#' @noRd
check_inherits <- function(x, classes, what, subject, call = sys.call(-1)) {
  if (!inherits(x, classes)) {
    abort_input(
      sprintf(
        "%s is not %s: it has class %s.", subject, what,
        paste0('"', class(x), '"', collapse = ", ")
      ),
      call
    )
  }
  invisible(x)
}

#' Check that a list has the named fields
#'
#' @param x The list to check.
#' @param fields The names `x` must have.
#' @param what What `x` should be, for the message, e.g. "a complete fit".
#' @inheritParams check_whole_number
#' @return `x`, invisibly.
#' @noRd
check_fields <- function(x, fields, what, subject, call = sys.call(-1)) {
  missing <- setdiff(fields, names(x))
  if (length(missing) > 0) {
    abort_input(
      sprintf(
        "%s is not %s: it lacks %s.", subject, what,
        paste0("`", missing, "`", collapse = ", ")
      ),
      call
    )
  }
  invisible(x)
}

#' Check the length of a vector
#'
#' @param x The vector to check.
#' @param lengths The lengths allowed.
#' @inheritParams check_whole_number
#' @return `x`, invisibly.
#' @noRd
check_length <- function(x, lengths, subject, call = sys.call(-1)) {
  lengths <- unique(lengths)
  if (!length(x) %in% lengths) {
    abort_input(
      sprintf(
        "%s must have length %s; it has length %d.", subject,
        paste(lengths, collapse = " or "), length(x)
      ),
      call
    )
  }
  invisible(x)
}
