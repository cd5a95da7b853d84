# Checks of the data a fit is given: its shape and values, the scale of its
# columns and their standardisation, and the fingerprint by which fits of the
# same data are known.

#' Check a data matrix
#'
#' Accepts a numeric matrix or a data frame of numeric columns (and, with
#' `allow_ts`, a univariate or multivariate time series), one observation per
#' row, with at least `min_rows` rows, at least one column and only finite
#' values. O(n p).
#'
#' @param x The data to check.
#' @param min_rows The fewest rows allowed.
#' @param allow_ts Whether a univariate `ts` (a vector) is taken as one column.
#' @inheritParams check_whole_number
#' @return A list with `x`, a double matrix without dimnames (what the core
#'   reads), and `variables`, the column names ("V1", "V2", ... where absent).
#' @noRd
check_data_matrix <- function(x, arg = "x", min_rows = 1, allow_ts = FALSE,
                              call = sys.call(-1)) {
  if (allow_ts && stats::is.ts(x) && is.null(dim(x))) {
    x <- matrix(as.vector(x), ncol = 1)
  }
  what <- if (allow_ts) {
    "a numeric matrix, a data frame of numeric columns or a time series"
  } else {
    "a numeric matrix or a data frame of numeric columns"
  }
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, function(col) is.numeric(col) && is.null(dim(col)), logical(1))
    if (!all(numeric_cols)) {
      bad <- names(x)[!numeric_cols]
      abort_input(
        sprintf(
          "`%s` must have only numeric columns; %s %s not.", arg,
          paste0("`", bad, "`", collapse = ", "), if (length(bad) == 1) "is" else "are"
        ),
        call
      )
    }
    variables <- names(x)
    n <- nrow(x)
    x <- matrix(as.double(unlist(x, use.names = FALSE)), nrow = n, ncol = length(variables))
  } else if (is.matrix(x) && is.numeric(x)) {
    variables <- colnames(x)
    x <- matrix(as.double(x), nrow = nrow(x), ncol = ncol(x))
  } else {
    abort_input(sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)), call)
  }
  if (nrow(x) < min_rows) {
    abort_input(
      sprintf(
        "`%s` must have at least %d row%s; it has %d.", arg, min_rows,
        if (min_rows == 1) "" else "s", nrow(x)
      ),
      call
    )
  }
  if (ncol(x) < 1) {
    abort_input(sprintf("`%s` must have at least one column.", arg), call)
  }
  if (anyNA(x)) {
    abort_input(sprintf("`%s` must not contain missing values.", arg), call)
  }
  if (any(is.infinite(x))) {
    abort_input(sprintf("`%s` must not contain infinite values.", arg), call)
  }
  p <- ncol(x)
  if (is.null(variables)) {
    variables <- character(p)
  }
  missing_names <- is.na(variables) | variables == ""
  variables[missing_names] <- paste0("V", seq_len(p))[missing_names]
  list(x = x, variables = variables)
}

# Largest magnitude of unstandardised data the samplers accept: beyond it
# the scatter matrices, sums of squares of the data, lose the precision the
# graph moves need.  The slice sampler's exact precision draws hold there too
# (checked on components of few members, whose posterior scale is the most
# ill-conditioned).
max_data_magnitude <- 1e6

# "`x1`", "`x1` and `x3`", "`x1`, `x2` and 3 more".
format_names <- function(names, most = 3) {
  quoted <- sprintf("`%s`", names)
  if (length(quoted) > most + 1) {
    quoted <- c(quoted[seq_len(most)], sprintf("%d more", length(quoted) - most))
  }
  if (length(quoted) == 1) {
    return(quoted)
  }
  paste(paste(quoted[-length(quoted)], collapse = ", "), "and", quoted[length(quoted)])
}

#' Standardise the columns of the data
#'
#' Centres every column and scales it to unit standard deviation. Ordinary
#' data (every column's largest absolute value between 1e-100 and 1e100)
#' take the textbook route, `colMeans()` and `stats::sd()`; others are first
#' divided by their largest absolute value, so that neither the mean nor the
#' sum of squares can overflow or underflow, and centre and scale are then
#' taken back to the data's units. A column whose values are all equal
#' cannot be standardised, nor one whose standard deviation is beyond the
#' largest double; both are refused with a classed error. O(n p).
#'
#' @param x The data matrix (double, finite).
#' @param variables The column names.
#' @inheritParams check_whole_number
#' @return A list: `x` the standardised data, `center` and `scale` named by
#'   the variables.
#' @noRd
standardize_columns <- function(x, variables, arg = "x", call = sys.call(-1)) {
  size <- if (length(x) > 0) apply(abs(x), 2, max) else numeric()
  flat <- nrow(x) < 2 | apply(x, 2, function(v) all(v == v[1]))
  if (any(flat)) {
    abort_input(
      sprintf(
        paste(
          "`%s` cannot be standardised: %s %s %s constant.",
          "Drop %s, or fit the data as they are with standardize = FALSE."
        ),
        arg, if (sum(flat) == 1) "column" else "columns", format_names(variables[flat]),
        if (sum(flat) == 1) "is" else "are", if (sum(flat) == 1) "it" else "them"
      ),
      call
    )
  }
  if (all(size >= 1e-100 & size <= 1e100)) {
    center <- colMeans(x)
    scale <- apply(x, 2, stats::sd)
    z <- sweep(sweep(x, 2, center), 2, scale, "/")
  } else {
    y <- sweep(x, 2, size, "/")
    mid <- colMeans(y)
    y <- sweep(y, 2, mid)
    spread <- sqrt(colSums(y^2) / (nrow(y) - 1))
    center <- mid * size
    scale <- spread * size
    z <- sweep(y, 2, spread, "/")
  }
  wide <- !is.finite(scale) | !is.finite(center)
  if (any(wide)) {
    abort_input(
      sprintf(
        paste(
          "`%s` cannot be standardised: the standard deviation of %s is beyond the",
          "largest double. Rescale %s first."
        ),
        arg, format_names(variables[wide]), if (sum(wide) == 1) "it" else "them"
      ),
      call
    )
  }
  dimnames(z) <- NULL
  list(x = z, center = stats::setNames(center, variables), scale = stats::setNames(scale, variables))
}

#' Check the magnitude of data fitted as they are
#'
#' Refuses data with a value (and so a column mean) beyond `most` in
#' absolute value. O(n p).
#'
#' @inheritParams standardize_columns
#' @param most The largest magnitude allowed.
#' @param limit_note Words after the limit in the message, e.g. " for the
#'   slice sampler".
#' @return `NULL`, invisibly.
#' @noRd
check_magnitude <- function(x, variables, arg = "x", most = max_data_magnitude, limit_note = "",
                            call = sys.call(-1)) {
  size <- if (length(x) > 0) apply(abs(x), 2, max) else numeric()
  large <- size > most
  if (any(large)) {
    abort_input(
      sprintf(
        paste(
          "`%s` has values as large as %s (in %s), too large to fit unstandardised",
          "(at most %s%s): use standardize = TRUE, or rescale the columns."
        ),
        arg, format(max(size), digits = 3), format_names(variables[large]),
        format(most), limit_note
      ),
      call
    )
  }
  invisible(NULL)
}

#' Fingerprint of a data matrix
#'
#' The md5 sum of the serialized matrix (format version 2, so it does not
#' depend on the session's encoding), as the core receives it: numbers and
#' dimensions, no names. Fits of the same data share a fingerprint, which lets
#' chains be pooled safely. O(n p).
#'
#' @param x A double matrix.
#' @return A single string of 32 hexadecimal digits.
#' @noRd
data_fingerprint <- function(x) {
  path <- tempfile("chordmix-data-")
  on.exit(unlink(path), add = TRUE)
  con <- file(path, open = "wb")
  serialize(x, con, version = 2)
  close(con)
  unname(tools::md5sum(path))
}
