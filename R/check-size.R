# Memory: what a run's arrays need against what the machine has, refused
# before any work starts.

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
