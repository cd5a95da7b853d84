# The threads of a fit: how many the core may use for the computations that
# draw nothing.

# The default of `threads`: the option chordmix.threads when set, else one
# per chain when several chains may run side by side, else the cores the
# build can use, at most 4 (beyond, the short parallel loops of a sweep gain
# little).
default_threads <- function(chains = 1) {
  option <- getOption("chordmix.threads")
  if (!is.null(option)) {
    return(option)
  }
  if (chains > 1) {
    return(1L)
  }
  min(4L, threads_env$cores)
}

# The processors the core's OpenMP sees (1 without OpenMP), asked once when
# the package loads, so that working out a default reaches no native code.
threads_env <- new.env(parent = emptyenv())
threads_env$cores <- 1L

.onLoad <- function(libname, pkgname) {
  threads_env$cores <- .Call(C_chordmix_max_threads)
}

check_threads <- function(threads, call = sys.call(-1)) {
  check_whole_number(threads, "threads", min = 1, max = 1024, call = call)
}
