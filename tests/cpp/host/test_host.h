// The test host: stands in for R's C services when the core is built for the
// unit tests.  Draws can be scripted per function (unscripted draws come from
// a fixed-seed generator), every host call is logged with its arguments, the
// console is captured, and the k-th interrupt check can jump out as R does.
#ifndef CHORDMIX_TESTS_TEST_HOST_H
#define CHORDMIX_TESTS_TEST_HOST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {

struct Call {
  std::string name;          // e.g. "unif_rand", "Rf_rgamma"
  std::vector<double> args;  // the arguments as passed
  double value;              // what the host returned (0 for void calls)
  std::string text;          // the formatted text of an Rprintf call
};

// Forgets every script, the log, the output and any pending interrupt, and
// reseeds the generator behind unscripted draws.
void reset();

void script_uniforms(const std::vector<double>& values);
void script_normals(const std::vector<double>& values);
void script_gammas(const std::vector<double>& values);
void script_betas(const std::vector<double>& values);
void script_chisqs(const std::vector<double>& values);
void script_binoms(const std::vector<double>& values);

// Every host call so far, in order.
const std::vector<Call>& log();
// The names of every host call so far, in order.
std::vector<std::string> calls();
// Only the random draws (unif_rand, Rf_rnorm, ...), in order.
std::vector<Call> draws();
// Names of the random draws, in order.
std::vector<std::string> draw_names();
// Everything printed with Rprintf.
const std::string& output();

// Makes the k-th call (1-based, counted from the last reset) of
// R_CheckUserInterrupt jump out; 0 turns it off.
void interrupt_at(int k);
// Runs fn(data) and reports whether an interrupt jumped out of it.  fn must
// keep no object with a destructor in the frames a jump would cross.
bool run_expecting_jump(void (*fn)(void* data), void* data);

}  // namespace host

// Fixture that starts each test from a clean host.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { host::reset(); }
};

#endif  // CHORDMIX_TESTS_TEST_HOST_H
