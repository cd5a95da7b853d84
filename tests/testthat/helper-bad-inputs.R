# Runs a table of calls that must be refused in a separate R process, so that a
# call that crashes R is reported against its case instead of taking the test
# runner down.

# One row of the table: `fun` is the name of a chordmix function, `args` a
# named list of its arguments, written as an expression that is evaluated only
# in the child (so large inputs are built there, never serialized), and
# `pattern` a regular expression (perl) that the error message must match.
# `expect = "core"` marks a valid call, used as a control: it must get past
# every check and reach the native routine. `memory`, in bytes, is what the
# package is told the machine has free while the case runs, so that "beyond
# memory" is tested with small inputs on any machine.
bad_case <- function(fun, label, args, pattern = NULL, skip = NULL,
                     expect = "error", memory = NULL) {
  list(
    fun = fun, label = label, args = substitute(args), pattern = pattern,
    skip = skip, expect = expect, memory = memory
  )
}

# Replaces a binding in a locked namespace; returns the old value.
swap_binding <- function(name, value, ns) {
  old <- get(name, envir = ns, inherits = FALSE)
  unlockBinding(name, ns)
  assign(name, value, envir = ns)
  lockBinding(name, ns)
  old
}

# The child's side. It watches the native routines by replacing the package's
# registered routine objects (`C_*`) with names that no library holds, so a
# call that reaches `.C()` fails with a message carrying the marker instead of
# running the core. Each case's outcome is saved as it completes; a case with
# no outcome is the one that killed the process.
bad_input_child <- function(job_file, first) {
  job <- readRDS(job_file)
  .libPaths(job$lib_paths)
  suppressPackageStartupMessages(library(chordmix))
  ns <- asNamespace("chordmix")
  marker <- "chordmix-core-reached:"
  for (sym in grep("^C_", ls(ns, all.names = TRUE), value = TRUE)) {
    swap_binding(sym, paste0(marker, sub("^C_", "", sym)), ns)
  }
  fixtures <- new.env(parent = globalenv())
  eval(job$setup, fixtures)

  for (k in seq.int(first, length(job$cases))) {
    case <- job$cases[[k]]
    out <- file.path(job$out_dir, sprintf("case-%04d.rds", k))
    if (!exists(case$fun, envir = ns, mode = "function", inherits = FALSE)) {
      saveRDS(list(status = "missing"), out)
      next
    }
    env <- new.env(parent = fixtures)
    args <- tryCatch(eval(case$args, env), error = function(e) e)
    if (inherits(args, "error")) {
      outcome <- list(status = "setup_error", message = conditionMessage(args))
      saveRDS(outcome, out)
      next
    }
    # The arguments are bound to variables of their own names, so the call
    # reads as a user would write it: fun(x = x, n_burn = n_burn).
    for (nm in names(args)) assign(nm, args[[nm]], envir = env)
    call <- as.call(c(
      list(call("::", as.name("chordmix"), as.name(case$fun))),
      sapply(names(args), as.name, simplify = FALSE)
    ))
    rm(args)
    if (!is.null(case$memory)) {
      free <- case$memory
      real_memory <- swap_binding("available_memory", function() free, ns)
    }
    result <- tryCatch(
      {
        withCallingHandlers(eval(call, env), warning = function(w) {
          invokeRestart("muffleWarning")
        })
        list(status = "returned")
      },
      error = function(e) {
        msg <- conditionMessage(e)
        status <- if (grepl(marker, msg, fixed = TRUE)) "core" else "error"
        list(status = status, message = msg)
      }
    )
    if (!is.null(case$memory)) swap_binding("available_memory", real_memory, ns)
    rm(env)
    saveRDS(result, out)
  }
  invisible(NULL)
}

# Runs the cases in a child R process, starting a new one after a case that
# killed its process, and returns one outcome per case: status "error" (with
# the message), "core", "returned", "missing", "setup_error" or "crashed".
run_cases_in_child <- function(cases, setup = NULL, timeout = 300) {
  dir <- tempfile("bad-inputs-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  job_file <- file.path(dir, "job.rds")
  # The child's functions travel in the job file, without the test
  # environment they were defined in.
  helpers <- new.env(parent = globalenv())
  helpers$swap_binding <- swap_binding
  environment(helpers$swap_binding) <- globalenv()
  child <- bad_input_child
  environment(child) <- helpers
  saveRDS(
    list(cases = cases, setup = setup, out_dir = dir, lib_paths = .libPaths(),
         child = child),
    job_file
  )

  script <- file.path(dir, "child.R")
  writeLines(c(
    "args <- commandArgs(trailingOnly = TRUE)",
    "job <- readRDS(args[1])",
    "job$child(args[1], as.integer(args[2]))"
  ), script)

  rscript <- file.path(R.home("bin"), "Rscript")
  outcomes <- vector("list", length(cases))
  first <- 1L
  while (first <= length(cases)) {
    child_args <- c("--vanilla", shQuote(script), shQuote(job_file), first)
    if (.Platform$OS.type == "unix") {
      # An address-space cap keeps a case that allocates without checking
      # from exhausting the machine: it then fails to allocate instead.
      cmd <- paste(
        "ulimit -v 8000000 2>/dev/null; exec", shQuote(rscript),
        paste(child_args, collapse = " ")
      )
      log <- suppressWarnings(system2("/bin/sh", c("-c", shQuote(cmd)),
        stdout = TRUE, stderr = TRUE, timeout = timeout
      ))
    } else {
      log <- suppressWarnings(system2(rscript, child_args,
        stdout = TRUE, stderr = TRUE, timeout = timeout
      ))
    }
    files <- file.path(dir, sprintf("case-%04d.rds", seq_along(cases)))
    for (k in which(file.exists(files) & vapply(outcomes, is.null, NA))) {
      outcomes[[k]] <- readRDS(files[k])
    }
    pending <- which(vapply(outcomes, is.null, NA))
    if (length(pending) == 0L) break
    dead <- pending[1L]
    if (dead < first) {
      stop("the child R process did not run: ", paste(log, collapse = "\n"))
    }
    status <- attr(log, "status") %||% 0L
    outcomes[[dead]] <- list(
      status = "crashed",
      message = paste0(
        if (status == 124L) "timed out" else paste("exit status", status),
        "; last output:\n", paste(utils::tail(log, 20L), collapse = "\n")
      )
    )
    first <- dead + 1L
  }
  outcomes
}

# Turns one case's outcome into expectations.
expect_refusal <- function(case, outcome) {
  label <- sprintf("%s(%s)", case$fun, case$label)
  if (!is.null(case$skip)) testthat::skip(case$skip)
  if (outcome$status == "missing") {
    testthat::fail(sprintf("%s() is not a function of chordmix", case$fun))
    return(invisible())
  }
  if (identical(case$expect, "core")) {
    testthat::expect(
      outcome$status == "core",
      sprintf(
        "%s should pass every check and reach the native routine; got %s: %s",
        label, outcome$status, outcome$message %||% ""
      )
    )
    return(invisible())
  }
  problem <- switch(outcome$status,
    crashed = "crashed the R process",
    core = "reached the native routine",
    returned = "returned without an error",
    setup_error = "could not build its arguments",
    NULL
  )
  testthat::expect(
    is.null(problem),
    sprintf("%s %s: %s", label, problem, outcome$message %||% "")
  )
  if (is.null(problem)) {
    testthat::expect(
      grepl(case$pattern, outcome$message, perl = TRUE),
      sprintf(
        "%s: error message\n  %s\ndoes not match /%s/",
        label, outcome$message, case$pattern
      )
    )
  }
  invisible()
}

`%||%` <- function(a, b) if (is.null(a)) b else a
