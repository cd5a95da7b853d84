// Protected calls into R: an R error or a user interrupt raised inside comes
// back as a value, so no jump crosses the core's C++ frames.
#include "foundation/host.h"

#include <chrono>
#include <ctime>

namespace {

struct ProtectedCall {
  void (*fn)(void*);
  void* data;
  HostStop* stop;
};

SEXP run_fn(void* call) {
  ProtectedCall* c = static_cast<ProtectedCall*>(call);
  c->fn(c->data);
  return R_NilValue;
}

// The exiting handler: R has already left fn's frames.  An error condition is
// a list whose first element is its message.
SEXP keep_condition(SEXP cond, void* call) {
  HostStop* stop = static_cast<ProtectedCall*>(call)->stop;
  if (Rf_inherits(cond, "interrupt")) {
    *stop = HostStop(HostStop::Kind::Interrupt, "");
    return R_NilValue;
  }
  const char* message = "an R error without a message";
  if (TYPEOF(cond) == VECSXP && Rf_length(cond) > 0) {
    SEXP first = VECTOR_ELT(cond, 0);
    if (TYPEOF(first) == STRSXP && Rf_length(first) > 0) message = R_CHAR(STRING_ELT(first, 0));
  }
  *stop = HostStop(HostStop::Kind::Error, message);
  return R_NilValue;
}

void run_caught(void* call) {
  SEXP classes = Rf_protect(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("error"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("interrupt"));
  R_tryCatch(run_fn, call, classes, keep_condition, call, nullptr, nullptr);
  Rf_unprotect(1);
}

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

HostStop host_protect(void (*fn)(void* data), void* data) {
  HostStop stop;
  ProtectedCall call = {fn, data, &stop};
  if (!R_ToplevelExec(run_caught, &call))
    stop = HostStop(HostStop::Kind::Error, "a call into R did not complete");
  return stop;
}

HostStop host_protect_in_context(void (*fn)(void* data), void* data) {
  HostStop stop;
  ProtectedCall call = {fn, data, &stop};
  run_caught(&call);
  return stop;
}

HostStop host_check_interrupt() { return host_protect(check_user_interrupt, nullptr); }

#ifndef CHORDMIX_TEST_HOST
// The test host scripts its own clock.  Where the system has a coarse
// monotonic clock (a few milliseconds' resolution, ample for spacing checks a
// tenth of a second apart) it is read, at a few nanoseconds a read against
// some tens for the steady clock: the checks sit between observations.
double host_clock_seconds() {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
#endif

void host_raise(const HostStop& stop) {
  switch (stop.kind) {
    case HostStop::Kind::None:
      return;
    case HostStop::Kind::Interrupt:
      Rf_onintr();
      return;
    case HostStop::Kind::Error:
      Rf_error("%s", stop.message);
  }
}

void host_error(const char* message) { Rf_error("%s", message); }
