// The test host: stands in for R's C services when the core is built for the
// unit tests.  Draws can be scripted per function (unscripted draws come from
// a fixed-seed generator), every host call is logged with its arguments, the
// console is captured, the k-th interrupt check can find a user interrupt
// or an elapsed-time limit, and the k-th allocation can run out of memory.
//
// Conditions travel as in R: a user interrupt (the condition class
// "interrupt") or an R error (class "error") raised by R_CheckUserInterrupt,
// Rf_onintr or Rf_error goes to the innermost R_tryCatch that names its class,
// else to the innermost R_ToplevelExec (which returns FALSE), else to R's top
// level, which run_at_top_level stands for.  Each hop is a longjmp, as in R,
// so a C++ object with a destructor left alive in a frame it crosses is never
// destroyed and the sanitized build reports the leak.
#ifndef CHORDMIX_TESTS_TEST_HOST_H
#define CHORDMIX_TESTS_TEST_HOST_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace host {

struct Call {
  std::string name;          // e.g. "unif_rand", "Rf_rgamma"
  std::vector<double> args;  // the arguments as passed
  double value;              // what the host returned (0 for void calls)
  std::string text;          // the formatted text of an Rprintf or Rf_error call
};

// Forgets every script, the log, the output, any pending interrupt and any
// armed allocation failure, and reseeds the generator behind unscripted draws.
void reset();

void script_uniforms(const std::vector<double>& values);
void script_normals(const std::vector<double>& values);
void script_gammas(const std::vector<double>& values);
void script_betas(const std::vector<double>& values);
void script_chisqs(const std::vector<double>& values);
void script_binoms(const std::vector<double>& values);

// Every host call so far, in order.  Logged are the draws, the generator
// state, Rprintf, the interrupt check, R_ToplevelExec, R_tryCatch, Rf_onintr
// and Rf_error; the helpers that build R objects are not.
const std::vector<Call>& log();
// The names of every host call so far, in order.
std::vector<std::string> calls();
// How many host calls so far had this name.
int count(const std::string& name);
// Only the random draws (unif_rand, Rf_rnorm, ...), in order.
std::vector<Call> draws();
// Names of the random draws, in order.
std::vector<std::string> draw_names();
// Everything printed with Rprintf.
const std::string& output();

// The message with which R raises an elapsed-time limit.
constexpr const char* kTimeLimitMessage = "reached elapsed time limit";

// Makes the k-th call of R_CheckUserInterrupt (1-based, counted from this
// call) raise a user interrupt; 0 turns it off.
void interrupt_at(int k);
// Makes the k-th call of R_CheckUserInterrupt raise the R error R raises when
// an elapsed-time limit (setTimeLimit) runs out, kTimeLimitMessage.
void time_limit_at(int k);

// Makes every read of the host clock (host_clock_seconds) advance it by
// seconds first; the clock starts at 0 and, with the default step 0, never
// moves, so the time-spaced checks inside a sweep stay silent unless a test
// asks for them.
void clock_step(double seconds);

// Allocation accounting.  The test host replaces the global operator new and
// delete (single and array forms, throwing and nothrow) and defines the
// core's zeroed_block and release_block; every block they hand out outside
// the test host's own bookkeeping (its call log, captured output, R objects
// and condition frames) is counted while it lives.
struct Live {
  long blocks;       // counted blocks not yet released
  long long bytes;   // their requested sizes, summed
  bool operator==(const Live& other) const {
    return blocks == other.blocks && bytes == other.bytes;
  }
};
std::ostream& operator<<(std::ostream& out, const Live& live);
Live live_allocations();

// Makes the k-th counted allocation (1-based, counted from this call) fail
// as running out of memory does: operator new throws std::bad_alloc, nothrow
// new and zeroed_block return null.  Only that one fails; 0 turns it off.
void fail_allocation_at(int k);
// Whether the allocation armed by fail_allocation_at has been reached.
bool allocation_failed();

// What reached R's top level from a call.
struct Raised {
  enum class Kind { Nothing, Interrupt, Error };
  Kind kind;
  std::string message;  // an error's message
};
std::ostream& operator<<(std::ostream& out, Raised::Kind kind);

// Runs fn(data) as R's top level would and reports what reached it: nothing
// when fn returned, else the interrupt or error that jumped out of it.  fn
// must keep no object with a destructor in the frames such a jump crosses.
Raised run_at_top_level(void (*fn)(void* data), void* data);

// A run stopped by the scripted check ended as R must see it: PutRNGstate
// was called once, as the last call before R was asked to raise what the
// check found, and R raised that: an interrupt, or else (a time limit) the
// error kTimeLimitMessage.
void expect_raised_after_cleanup(const Raised& raised, bool interrupt);

// One expected host call.
struct Expected {
  std::string name;
  std::vector<double> args;
};

// The host log, call by call, equals want: the names (a mismatch lists both
// sequences), then the arguments, equal or within rel_tol * (1 + |want|).
void expect_calls(const std::vector<Expected>& want, double rel_tol = 0.0);

// The random draws so far (draws()) are want's, name for name and value for
// value: a run gave the very same draws as an earlier one.
void expect_same_draws(const std::vector<Call>& want);

}  // namespace host

// Fixture that starts each test from a clean host.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { host::reset(); }
};

#endif  // CHORDMIX_TESTS_TEST_HOST_H
