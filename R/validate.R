# Argument checks shared by every user-facing function. Each refuses bad input
# before the native core is called, so nothing a user passes can push the core
# out of bounds, and every function words the same problem the same way.
#
# Errors carry the class `chordmix_input_error` and the call of the
# user-facing function (the default `call` is the caller's call).

# Largest length of an array the core can index: it computes offsets such as
# i * n + j in C ints, and .C refuses long vectors.
max_core_length <- .Machine$integer.max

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

#' Check an adjacency matrix
#'
#' Accepts a square, symmetric integer, numeric or logical matrix of 0s and 1s
#' with a zero diagonal, possibly 0 x 0. Vertex names come from the column
#' names, or the row names when there are no column names; both, when given,
#' must agree. O(n^2) for n vertices.
#'
#' @param adj The matrix to check.
#' @inheritParams check_whole_number
#' @return An integer matrix of the same shape with the vertex names (or no
#'   names) as both dimnames.
#' @noRd
check_adjacency <- function(adj, arg = "adj", call = sys.call(-1)) {
  if (!is.matrix(adj) || is.data.frame(adj)) {
    abort_input(sprintf("`%s` must be a matrix, not %s.", arg, describe_value(adj)), call)
  }
  if (!typeof(adj) %in% c("integer", "double", "logical")) {
    abort_input(
      sprintf("`%s` must be an integer, numeric or logical matrix, not a %s matrix.", arg, typeof(adj)),
      call
    )
  }
  if (nrow(adj) != ncol(adj)) {
    abort_input(
      sprintf("`%s` must be square; it has %d rows and %d columns.", arg, nrow(adj), ncol(adj)),
      call
    )
  }
  n <- nrow(adj)
  # Before any pass over the entries, which for a matrix too large would
  # take seconds and gigabytes only to refuse it.
  check_graph_size(n, arg, call)
  if (anyNA(adj)) {
    abort_input(sprintf("`%s` must not contain missing values.", arg), call)
  }
  if (!all(adj == 0 | adj == 1)) {
    abort_input(sprintf("`%s` must contain only 0 and 1.", arg), call)
  }
  if (any(diag(adj) != 0)) {
    abort_input(sprintf("`%s` must have a zero diagonal (no self-loops).", arg), call)
  }
  if (any(adj != t(adj))) {
    abort_input(sprintf("`%s` must be symmetric.", arg), call)
  }
  rn <- rownames(adj)
  cn <- colnames(adj)
  if (!is.null(rn) && !is.null(cn) && !identical(rn, cn)) {
    abort_input(sprintf("`%s` must have the same row and column names.", arg), call)
  }
  out <- matrix(as.integer(adj), n, n)
  vertex_names <- if (!is.null(cn)) cn else rn
  if (!is.null(vertex_names)) {
    dimnames(out) <- list(vertex_names, vertex_names)
  }
  out
}

# Bytes per cell of an n x n adjacency matrix that the graph routines need
# besides the matrix itself: the graph's n x n ints, the fill-in's bitset
# rows and its result (a double matrix for a double one). Measured at most
# 16 for every routine and storage type, at n = 4000, dense or sparse; 20
# leaves a margin.
graph_bytes_per_cell <- 20

#' Check that a graph routine fits in memory
#'
#' Refuses n vertices whose n x n cells the core cannot index, or whose
#' working memory, `graph_bytes_per_cell` bytes per cell, exceeds the memory
#' available. O(1).
#'
#' @param n The number of vertices.
#' @inheritParams check_whole_number
#' @return `NULL`, invisibly.
#' @noRd
check_graph_size <- function(n, arg = "adj", call = sys.call(-1)) {
  cells <- as.double(n) * n
  check_sizes(c("adjacency matrix" = cells), bytes = 0, arg = arg, call = call,
    core_bytes = graph_bytes_per_cell * cells
  )
}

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

# Bytes of memory available to this process, or Inf when the system does not
# say (only Linux's /proc/meminfo is read).
available_memory <- function() {
  if (!file.exists("/proc/meminfo")) {
    return(Inf)
  }
  info <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  line <- grep("^MemAvailable:", info, value = TRUE)
  if (length(line) != 1) {
    return(Inf)
  }
  kb <- suppressWarnings(as.numeric(sub("^MemAvailable:\\s*([0-9]+).*$", "\\1", line)))
  if (is.na(kb)) Inf else kb * 1024
}

format_bytes <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB")
  power <- max(0, min(length(units) - 1, floor(log(max(bytes, 1), 1024))))
  sprintf("%.1f %s", bytes / 1024^power, units[power + 1])
}

#' Check that arrays fit in R vectors and in memory
#'
#' Refuses a call whose arrays would be longer than the core can index (the
#' largest R integer) or would need more memory than is available. Each array
#' is counted three times (R's argument, the copy that .C hands to the core,
#' and the result built from it), plus the core's own working memory. O(1).
#'
#' @param lengths Named numeric vector: the number of entries of each array;
#'   the names describe the arrays in the error message.
#' @param bytes Bytes per entry of each array (4 for integers, 8 for doubles).
#' @param arg The argument each array's size comes from (recycled), named in
#'   the error message.
#' @param core_bytes Working memory of the core, in bytes.
#' @param available Bytes of memory available.
#' @inheritParams check_whole_number
#' @return `NULL`, invisibly.
#' @noRd
check_sizes <- function(lengths, bytes, arg, call = sys.call(-1), core_bytes = 0,
                        available = available_memory()) {
  arg <- rep_len(arg, length(lengths))
  too_long <- lengths > max_core_length
  if (any(too_long)) {
    first <- which(too_long)[1]
    abort_input(
      sprintf(
        "`%s` is too large: the %s would need %s entries, more than the %s that the core can index.",
        arg[first], names(lengths)[first],
        format(lengths[[first]], big.mark = ",", scientific = FALSE),
        format(max_core_length, big.mark = ",")
      ),
      call
    )
  }
  array_bytes <- 3 * lengths * bytes
  needed <- sum(array_bytes) + core_bytes
  if (needed > available) {
    largest <- which.max(array_bytes)
    abort_input(
      sprintf(
        "`%s` is too large: the run would need about %s of memory (most of it for the %s), and only %s is available.",
        arg[largest], format_bytes(needed), names(lengths)[largest], format_bytes(available)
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

#' Names of the vertex pairs in the core's order
#'
#' Pairs (a, b) with a < b, row by row over the upper triangle: 1-2, 1-3, ...,
#' 1-p, 2-3, ..., (p-1)-p, each named "a-b" after the variables. O(p^2).
#'
#' @param variables Character vector of the p variable names.
#' @return A character vector of length p (p - 1) / 2.
#' @noRd
edge_names <- function(variables) {
  p <- length(variables)
  if (p < 2) {
    return(character())
  }
  pairs <- pair_index(p)
  paste(variables[pairs[, 1]], variables[pairs[, 2]], sep = "-")
}

# The vertex pairs of a p-vertex graph in the core's order, as a two-column
# matrix of 1-based vertex numbers.
pair_index <- function(p) {
  if (p < 2) {
    return(matrix(integer(), 0, 2))
  }
  a <- rep(seq_len(p - 1), times = rev(seq_len(p - 1)))
  b <- unlist(lapply(seq_len(p - 1), function(i) seq.int(i + 1, p)))
  cbind(a, b)
}

#' Check a vector of whole numbers
#'
#' Refuses a non-numeric `x` or one holding a missing, fractional or
#' out-of-range value, naming the first such value. Integer storage is whole
#' by type, so only doubles are checked for fractions. O(length(x)).
#'
#' @param x The numbers to check (a vector or matrix).
#' @param min,max The allowed range.
#' @param max_note Words after `max` in the message, e.g. " (the kept sweeps)".
#' @inheritParams check_whole_number
#' @return `x`, invisibly.
#' @noRd
check_whole_numbers <- function(x, subject, min = 0, max = max_core_length, max_note = "",
                                call = sys.call(-1)) {
  if (!is.numeric(x)) {
    abort_input(sprintf("%s must hold whole numbers, not %s.", subject, describe_value(x)), call)
  }
  if (length(x) == 0) {
    return(invisible(x))
  }
  bad <- if (anyNA(x)) {
    NA
  } else {
    range <- range(x)
    if (range[1] < min) {
      range[1]
    } else if (range[2] > max) {
      range[2]
    } else if (is.double(x) && any(x != trunc(x))) {
      x[x != trunc(x)][1]
    }
  }
  if (!is.null(bad)) {
    abort_input(
      sprintf(
        "%s must hold whole numbers from %s to %s%s; it holds %s.", subject,
        format(min), format(max), max_note, describe_value(bad)
      ),
      call
    )
  }
  invisible(x)
}

#' Check a matrix of counts
#'
#' A numeric `rows` x `cols` matrix of whole numbers from 0 to `max`, with
#' `max` all along the diagonal when `full_diagonal` says so. O(rows cols).
#'
#' @param x The matrix to check.
#' @param rows,cols Its expected dimensions.
#' @param shape How the message describes the dimensions, e.g. "n x n".
#' @param full_diagonal Why the diagonal must be `max`, for the message, or
#'   `NULL` when it need not be.
#' @inheritParams check_whole_numbers
#' @return `x`, invisibly.
#' @noRd
check_count_matrix <- function(x, rows, cols, shape, subject, max, max_note,
                               full_diagonal = NULL, call = sys.call(-1)) {
  if (!is.matrix(x) || !is.numeric(x)) {
    abort_input(sprintf("%s must be a numeric matrix, not %s.", subject, describe_value(x)), call)
  }
  if (nrow(x) != rows || ncol(x) != cols) {
    abort_input(
      sprintf(
        "%s must be %d x %d (%s); it is %d x %d.", subject, rows, cols, shape,
        nrow(x), ncol(x)
      ),
      call
    )
  }
  if (!is.null(full_diagonal) && !isTRUE(all(diag(x) == max))) {
    abort_input(sprintf("%s must have %s on its diagonal, %s.", subject, max, full_diagonal), call)
  }
  check_whole_numbers(x, subject, max = max, max_note = max_note, call = call)
}

# The trace columns every fit of a class holds, and which of them count
# (components or states) rather than measure (concentrations).
fit_trace_columns <- list(
  dpm_ggm = c("n_clusters", "alpha"),
  ihmm_ggm = c("n_states", "alpha", "gamma")
)
trace_count_columns <- c("n_clusters", "n_states", "n_occupied")

# The fields that callers of check_fit() read: the point estimate reads the
# counts and the label draws; the methods (print, summary, plot, predict)
# also the traces, the diagnostics, the sampler and the edges; whatever reads
# the fitted data again, the standardisation and the model.
estimate_fields <- c("co_clust", "labels")
method_fields <- c(estimate_fields, "edge_counts", "variables", "traces", "convergence", "sampler")
data_fields <- c("data_fingerprint", "standardize", "center", "model")

# "fit 2" as the start of a sentence.
capitalise <- function(x) {
  paste0(toupper(substr(x, 1L, 1L)), substr(x, 2L, nchar(x)))
}

# The columns of the table of convergence().
convergence_columns <- c("quantity", "rhat", "ess_bulk", "ess_tail", "ari", "status")

#' Check a fit before it is read
#'
#' Refuses an object that is not a fit of either class, or whose fields have
#' been altered so that they no longer describe a run: the sweep counts
#' (`n_burn`, `n_reps`, `thin`, `n_kept`, `n_chains`) and `data_dims`
#' always, then each field in `uses` that the caller reads, each against the
#' kept sweeps and the data's dimensions. `thin` and `n_kept` may be absent,
#' as in fits made before thinning, unless `uses` names them. O(n^2 + n P +
#' M n) for n observations, P vertex pairs and M label draws, O(p^3) more for
#' the model's scale.
#'
#' @param fit The object to check.
#' @param arg The argument's name, for the messages, which name a field as
#'   "`fit$n_reps`".
#' @param uses The fields read besides the sweep counts and `data_dims`:
#'   any of "co_clust", "edge_counts", "variables", "labels", "traces",
#'   "convergence", "sampler", "data_fingerprint", "standardize", "center"
#'   (with "scale", the standardisation), "model", "data" (the kept data,
#'   which may be absent), "thin" and "n_kept".
#' @param need_kept Whether a fit without kept sweeps is refused, as it is by
#'   every estimate.
#' @param label Instead of `arg`, how the fit is named in a list of fits,
#'   e.g. "fit 2"; fields are then named as "`n_reps` of fit 2".
#' @inheritParams check_whole_number
#' @return `fit`, invisibly.
#' @noRd
check_fit <- function(fit, arg = "fit", uses = character(), need_kept = TRUE,
                      call = sys.call(-1), label = NULL) {
  if (is.null(label)) {
    whole <- sprintf("`%s`", arg)
    field <- function(name) sprintf("`%s$%s`", arg, name)
    if (!inherits(fit, c("dpm_ggm", "ihmm_ggm"))) {
      abort_input(
        sprintf("`%s` must be a fit from dpm_ggm() or ihmm_ggm(), not %s.", arg, describe_value(fit)),
        call
      )
    }
  } else {
    whole <- capitalise(label)
    field <- function(name) sprintf("`%s` of %s", name, label)
    check_inherits(fit, c("dpm_ggm", "ihmm_ggm"),
      what = "a chordmix fit (an object of class \"dpm_ggm\" or \"ihmm_ggm\")",
      subject = whole, call = call
    )
  }
  # A fit without label draws or diagnostics may lack the fields; only a
  # mixture has a sampler.
  optional <- c(
    "co_clust", "labels", "convergence", "center", "data",
    if (!inherits(fit, "dpm_ggm")) "sampler"
  )
  check_fields(fit, union(c("n_burn", "n_reps", "n_chains", "data_dims"), setdiff(uses, optional)),
    what = "a complete chordmix fit", subject = whole, call = call
  )
  kept <- check_fit_sweeps(fit, field, call)
  if (need_kept && kept == 0) {
    abort_input(
      sprintf(
        "%s has no kept sweeps (%s = 0), so there is nothing to estimate.", whole,
        if (is.null(fit$n_kept)) "n_reps" else "n_kept"
      ),
      call
    )
  }
  check_length(fit$data_dims, 2, subject = field("data_dims"), call = call)
  check_whole_numbers(fit$data_dims, field("data_dims"), min = 1, call = call)
  n <- fit$data_dims[1]
  p <- fit$data_dims[2]
  kept_note <- " (the kept sweeps)"
  if ("co_clust" %in% uses && is.null(fit$co_clust) && is.null(fit$labels)) {
    abort_input(
      sprintf(
        "%s keeps neither label draws (%s) nor co-clustering counts (%s), so there is nothing to summarise.",
        whole, field("labels"), field("co_clust")
      ),
      call
    )
  }
  if ("co_clust" %in% uses && !is.null(fit$co_clust)) {
    check_count_matrix(fit$co_clust, n, n, "observations by observations",
      subject = field("co_clust"), max = kept, max_note = kept_note,
      full_diagonal = "the kept sweeps, as every observation is in a component in every sweep",
      call = call
    )
  }
  if ("edge_counts" %in% uses) {
    check_count_matrix(fit$edge_counts, n, p * (p - 1) / 2, "observations by vertex pairs",
      subject = field("edge_counts"), max = kept, max_note = kept_note, call = call
    )
  }
  if ("variables" %in% uses &&
    (!is.character(fit$variables) || length(fit$variables) != p || anyNA(fit$variables))) {
    abort_input(
      sprintf("%s must be %d variable names, not %s.", field("variables"), p, describe_value(fit$variables)),
      call
    )
  }
  if ("labels" %in% uses && !is.null(fit$labels)) {
    labels <- fit$labels
    rows <- check_label_thin(fit, kept, field, call)
    if (!is.matrix(labels) || nrow(labels) != rows || ncol(labels) != n) {
      abort_input(
        sprintf(
          "%s must be NULL or a matrix with one column per observation and one row per kept draw (%d x %d), not %s.",
          field("labels"), rows, n,
          if (is.matrix(labels)) sprintf("%d x %d", nrow(labels), ncol(labels)) else describe_value(labels)
        ),
        call
      )
    }
    check_whole_numbers(labels, field("labels"), min = 1, max = n,
      max_note = " (the observations)", call = call
    )
  }
  if ("traces" %in% uses) {
    check_fit_traces(fit, kept, field, call)
  }
  if ("convergence" %in% uses && !is.null(fit$convergence)) {
    check_inherits(fit$convergence, "data.frame",
      what = "a data frame", subject = field("convergence"), call = call
    )
    check_fields(fit$convergence, convergence_columns,
      what = "the table of convergence()", subject = field("convergence"), call = call
    )
  }
  if ("sampler" %in% uses && inherits(fit, "dpm_ggm") &&
    !(is.character(fit$sampler) && length(fit$sampler) == 1 && fit$sampler %in% names(sampler_labels))) {
    abort_input(
      sprintf(
        "%s must be %s, not %s.", field("sampler"),
        paste0('"', names(sampler_labels), '"', collapse = " or "), describe_value(fit$sampler)
      ),
      call
    )
  }
  if ("data_fingerprint" %in% uses &&
    !(is.character(fit$data_fingerprint) && length(fit$data_fingerprint) == 1 &&
      !is.na(fit$data_fingerprint))) {
    abort_input(
      sprintf("%s must be a single string, not %s.", field("data_fingerprint"), describe_value(fit$data_fingerprint)),
      call
    )
  }
  if ("standardize" %in% uses) {
    check_flag(fit$standardize, subject = field("standardize"), call = call)
  }
  if ("center" %in% uses && isTRUE(fit$standardize)) {
    for (name in c("center", "scale")) {
      values <- fit[[name]]
      if (!is.numeric(values) || length(values) != p || !all(is.finite(values)) ||
        (name == "scale" && any(values <= 0))) {
        abort_input(
          sprintf(
            "%s must be %d finite numbers%s, one per variable, as the fit was standardised; not %s.",
            field(name), p, if (name == "scale") " > 0" else "", describe_value(values)
          ),
          call
        )
      }
    }
  }
  if ("model" %in% uses) {
    check_fit_model(fit, p, field, call)
  }
  # Fits made before they kept their data, or with keep_data = FALSE, have none.
  if ("data" %in% uses && !is.null(fit$data) &&
    !(is.matrix(fit$data) && is.double(fit$data) && identical(dim(fit$data), c(n, p)) &&
      all(is.finite(fit$data)))) {
    abort_input(
      sprintf("%s must be NULL or the %d x %d matrix of finite data the fit was made on.", field("data"), n, p),
      call
    )
  }
  invisible(fit)
}

# The sweep counts of a fit, each against the others; returns the number of
# kept sweeps (n_reps for a fit made before thinning, which has no n_kept).
check_fit_sweeps <- function(fit, field, call) {
  n_chains <- check_whole_number(fit$n_chains, min = 1, subject = field("n_chains"), call = call)
  n_reps <- check_count(fit$n_reps, subject = field("n_reps"), call = call)
  # Each chain of a pooled fit keeps its own burn-in and thinning.
  check_length(fit$n_burn, c(1L, n_chains), subject = field("n_burn"), call = call)
  check_whole_numbers(fit$n_burn, field("n_burn"), call = call)
  thin <- fit$thin
  if (!is.null(thin)) {
    check_length(thin, c(1L, n_chains), subject = field("thin"), call = call)
    check_whole_numbers(thin, field("thin"), min = 1, call = call)
  }
  if (is.null(fit$n_kept)) {
    return(n_reps)
  }
  n_kept <- check_count(fit$n_kept, subject = field("n_kept"), call = call)
  thin <- if (is.null(thin)) 1L else thin
  # Of a pooled fit only the total is known, which no chain's thinning can
  # raise above the recorded sweeps thinned by the least interval.
  most <- n_reps %/% min(thin)
  exact <- length(thin) == 1 && n_chains == 1
  if (if (exact) n_kept != most else n_kept > most) {
    abort_input(
      sprintf(
        "%s must be %s%d, the recorded sweeps %s thinned by %s (%d %%/%% %d); it is %d.",
        field("n_kept"), if (exact) "" else "at most ", most, field("n_reps"),
        field("thin"), n_reps, as.integer(min(thin)), n_kept
      ),
      call
    )
  }
  n_kept
}

# The label thinning of each chain, whole numbers >= 1 (absent in fits made
# before it: 1); returns the number of label draws it leaves, each chain's
# kept sweeps (from the traces' chain column) divided by its thinning.
check_label_thin <- function(fit, kept, field, call) {
  thin <- label_thin(fit)
  check_length(thin, c(1L, fit$n_chains), subject = field("label_thin"), call = call)
  check_whole_numbers(thin, field("label_thin"), min = 1, call = call)
  if (all(thin == 1)) {
    return(kept)
  }
  chain <- fit$traces$chain
  per_chain <- if (is.null(chain) || length(chain) != kept) kept else tabulate(chain, fit$n_chains)
  sum(per_chain %/% rep_len(thin, length(per_chain)))
}

# One row per kept sweep and a number in every cell; the class's columns,
# whole counts of components or states, and chains numbered 1 to n_chains.
check_fit_traces <- function(fit, kept, field, call) {
  traces <- fit$traces
  subject <- field("traces")
  check_inherits(traces, "data.frame", what = "a data frame", subject = subject, call = call)
  n_chains <- fit$n_chains
  if (n_chains > 1 && !"chain" %in% names(traces)) {
    abort_input(
      sprintf("%s must have a `chain` column, as the fit holds %d chains.", subject, n_chains),
      call
    )
  }
  columns <- fit_trace_columns[[if (inherits(fit, "ihmm_ggm")) "ihmm_ggm" else "dpm_ggm"]]
  check_fields(traces, columns,
    what = "the traces of the fit", subject = subject, call = call
  )
  if (nrow(traces) != kept) {
    abort_input(
      sprintf("%s must have one row per kept sweep, %d; it has %d.", subject, kept, nrow(traces)),
      call
    )
  }
  for (column in names(traces)) {
    values <- traces[[column]]
    column_subject <- sprintf("The `%s` column of %s", column, subject)
    if (column == "chain") {
      check_whole_numbers(values, column_subject, min = 1, max = n_chains,
        max_note = " (the chains)", call = call
      )
    } else if (column %in% trace_count_columns) {
      check_whole_numbers(values, column_subject, call = call)
    } else if (!is.numeric(values) || !all(is.finite(values))) {
      abort_input(sprintf("%s must hold finite numbers.", column_subject), call)
    }
  }
}

# The model the core read: the prior resolved for the p variables and the
# concentrations' c(start, shape, rate). A `mean_term` field, of fits made
# before it was deprecated, is ignored.
check_fit_model <- function(fit, p, field, call) {
  model <- fit$model
  subject <- field("model")
  if (!is.list(model)) {
    abort_input(sprintf("%s must be a list, not %s.", subject, describe_value(model)), call)
  }
  concentrations <- if (inherits(fit, "ihmm_ggm")) c("alpha", "gamma") else "alpha"
  check_fields(model, c(prior_fields, concentrations),
    what = "the model of a fit", subject = subject, call = call
  )
  part <- function(name) sprintf("`%s` of %s", name, subject)
  check_ggm_prior(model, call = call, field = part)
  if (!is.matrix(model$scale) || !identical(dim(model$scale), c(p, p))) {
    abort_input(
      sprintf("%s must be a %d x %d matrix, one row and column per variable.", part("scale"), p, p),
      call
    )
  }
  check_length(model$mean, p, subject = part("mean"), call = call)
  for (name in concentrations) {
    value <- model[[name]]
    held <- is.numeric(value) && length(value) == 3 && identical(as.double(value[2:3]), c(0, 0))
    if (!is.numeric(value) || length(value) != 3 || !all(is.finite(value)) ||
      value[1] <= 0 || (!held && any(value <= 0))) {
      abort_input(
        sprintf(
          "%s must be three numbers, c(start, shape, rate), all positive or with shape = rate = 0, not %s.",
          part(name), describe_value(value)
        ),
        call
      )
    }
  }
}
