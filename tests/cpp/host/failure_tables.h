// Tables that stop an entry point at every point where it can fail: each
// allocation in turn runs out of memory, or each interrupt check in turn finds
// a user interrupt.  Every stopped run must reach R's top level as R would see
// it, with everything the core allocated freed.
#ifndef CHORDMIX_TESTS_FAILURE_TABLES_H
#define CHORDMIX_TESTS_FAILURE_TABLES_H

#include <string>
#include <vector>

#include "test_host.h"

namespace host {

// Whether the entry point takes the generator state (a sampler) or makes no
// host call at all (a graph routine).
enum class Draws { None, Sampler };

namespace detail {

// The host calls that end a stopped run: the raise last; before it, for a
// sampler that took the generator state, GetRNGstate and PutRNGstate once
// each, PutRNGstate just before the raise.  A graph routine, or a sampler
// stopped before it took the state, makes no other host call.
inline void expect_ending(Draws draws, const char* raise) {
  const std::vector<std::string> names = calls();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), raise);
  if (draws == Draws::None || count("GetRNGstate") == 0) {
    EXPECT_EQ(names.size(), 1u) << "no host call may come before the raise";
    return;
  }
  EXPECT_EQ(count("GetRNGstate"), 1);
  EXPECT_EQ(count("PutRNGstate"), 1);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "PutRNGstate");
}

}  // namespace detail

// Runs fn(data) at R's top level with its k-th counted allocation failing,
// for k = 1, 2, ... until a run finishes without reaching it.  Each failed
// run must end as the R error message (see detail::expect_ending) and every
// run must leave the live allocations where they were before it.  prepare()
// refills the inputs before each run.  Returns how many runs failed.
template <class Prepare>
int expect_clean_allocation_failures(void (*fn)(void*), void* data, const std::string& message,
                                     Draws draws, Prepare prepare) {
  const int kMaxRuns = 200000;  // far above any small run; stops a runaway loop
  for (int k = 1; k <= kMaxRuns; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    reset();
    prepare();
    const Live before = live_allocations();
    fail_allocation_at(k);
    const Raised raised = run_at_top_level(fn, data);
    const bool failed = allocation_failed();
    fail_allocation_at(0);
    EXPECT_EQ(live_allocations(), before);
    if (!failed) {
      EXPECT_EQ(raised.kind, Raised::Kind::Nothing);
      return k - 1;
    }
    EXPECT_EQ(raised.kind, Raised::Kind::Error);
    EXPECT_EQ(raised.message, message);
    detail::expect_ending(draws, "Rf_error");
    if (::testing::Test::HasFailure()) return k;  // one failing allocation tells enough
  }
  ADD_FAILURE() << "no run finished within " << kMaxRuns << " allocations";
  return kMaxRuns;
}

// The same for a call whose inputs no run changes.
inline int expect_clean_allocation_failures(void (*fn)(void*), void* data,
                                            const std::string& message, Draws draws) {
  return expect_clean_allocation_failures(fn, data, message, draws, [] {});
}

// Runs fn(data), a sampler call, at R's top level once to count its
// interrupt checks, then once with each check in turn finding a user
// interrupt.  Each interrupted run must hand the generator state back, raise
// the interrupt after that and leave the live allocations where they were.
// Each run's clock moves clock_step a read (host::clock_step): 0 leaves the
// checks inside a sweep silent, a second makes every one of them ask.
// Returns the number of checks.
inline int expect_clean_interrupts(void (*fn)(void*), void* data, double step = 0.0) {
  reset();
  clock_step(step);
  EXPECT_EQ(run_at_top_level(fn, data).kind, Raised::Kind::Nothing);
  const int checks = count("R_CheckUserInterrupt");
  for (int k = 1; k <= checks; k++) {
    SCOPED_TRACE("interrupt at check " + std::to_string(k));
    reset();
    clock_step(step);
    const Live before = live_allocations();
    interrupt_at(k);
    const Raised raised = run_at_top_level(fn, data);
    EXPECT_EQ(live_allocations(), before);
    expect_raised_after_cleanup(raised, true);
    if (::testing::Test::HasFailure()) break;
  }
  return checks;
}

}  // namespace host

#endif  // CHORDMIX_TESTS_FAILURE_TABLES_H
