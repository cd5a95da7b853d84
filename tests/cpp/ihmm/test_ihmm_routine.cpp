#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ihmm/ihmm_routine.h"
#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "failure_tables.h"
#include "test_host.h"

namespace {

const int kSentinel = -5;
const double kSentinelD = -5.5;

// The nineteen arguments of one call, every output pre-filled with a
// sentinel and one spare entry past its end to show that nothing is written
// beyond it.
struct IhmmCall {
  int n, p, n_burn, n_reps, print_every;
  int dim, int_1 = 13, int_2 = 18;
  std::vector<double> x, table, alpha, gamma, r1, r2, r3, r4;
  std::vector<int> co, edges, n_comp;

  IhmmCall(int n_, int p_, int burn, int reps, int every)
      : n(n_), p(p_), n_burn(burn), n_reps(reps), print_every(every) {
    for (int i = 0; i < n * p; i++) x.push_back(std::sin(1.7 * i) + (i % n < n / 2 ? 0.0 : 2.0));
    dim = std::max(n - 1, 1);
    table = log_stirling_table(dim);
    const int P = p * (p - 1) / 2;
    co.assign(n * n + 1, kSentinel);
    edges.assign(n * P + 1, kSentinel);
    n_comp.assign(std::max(n_reps, 0) + 1, kSentinel);
    alpha.assign(std::max(n_reps, 0) + 1, kSentinelD);
    gamma.assign(std::max(n_reps, 0) + 1, kSentinelD);
    r1 = {1.25, 2.5};
    r2 = {-3.0};
    r3 = {4.0, 5.0, 6.0};
    r4.assign(p * n * p + 1, kSentinelD);
  }

  void Run() {
    run_iHMM_routine(x.data(), &n, &p, &n_burn, &n_reps, table.data(), &dim, co.data(),
                     edges.data(), alpha.data(), gamma.data(), n_comp.data(), &int_1, r1.data(),
                     r2.data(), r3.data(), &print_every, &int_2, r4.data());
  }

  static void RunThunk(void* self) { static_cast<IhmmCall*>(self)->Run(); }

  int Co(int i, int j) const { return co[i * n + j]; }
};

}  // namespace

class IhmmRoutine : public HostTest {};

TEST_F(IhmmRoutine, RecordsCountsAndTraces) {
  IhmmCall c(6, 3, 2, 3, 1);
  c.Run();
  const int P = 3;
  for (int i = 0; i < c.n; i++) {
    EXPECT_EQ(c.Co(i, i), 3);
    for (int j = 0; j < c.n; j++) {
      EXPECT_EQ(c.Co(i, j), c.Co(j, i));
      EXPECT_GE(c.Co(i, j), 0);
      // Steps that shared a state after every recorded sweep saw the same graphs.
      if (c.Co(i, j) == c.n_reps) {
        for (int m = 0; m < P; m++) EXPECT_EQ(c.edges[i * P + m], c.edges[j * P + m]);
      }
    }
    for (int m = 0; m < P; m++) {
      EXPECT_GE(c.edges[i * P + m], 0);
      EXPECT_LE(c.edges[i * P + m], 3);
    }
  }
  for (int r = 0; r < 3; r++) {
    EXPECT_GE(c.n_comp[r], 1);
    EXPECT_GT(c.alpha[r], 0.0);
    EXPECT_GT(c.gamma[r], 0.0);
  }
  EXPECT_EQ(c.co.back(), kSentinel);
  EXPECT_EQ(c.edges.back(), kSentinel);
  EXPECT_EQ(c.n_comp.back(), kSentinel);
  EXPECT_EQ(c.alpha.back(), kSentinelD);
  // The reserved arrays come back as passed, the last one zeroed.
  EXPECT_EQ(c.r1, (std::vector<double>{1.25, 2.5}));
  EXPECT_EQ(c.r2, (std::vector<double>{-3.0}));
  EXPECT_EQ(c.r3, (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_EQ(std::count(c.r4.begin(), c.r4.end() - 1, 0.0), 3 * 6 * 3);
  EXPECT_EQ(c.r4.back(), kSentinelD);

  const auto& log = host::log();
  EXPECT_EQ(log.front().name, "GetRNGstate");
  EXPECT_EQ(log.back().name, "PutRNGstate");
  EXPECT_EQ(host::count("GetRNGstate"), 1);
  EXPECT_EQ(host::count("PutRNGstate"), 1);
  EXPECT_EQ(host::count("R_CheckUserInterrupt"), 5);
  EXPECT_EQ(host::output(),
            "***************** Burn Step 0 *************\n"
            "***************** Burn Step 1 *************\n"
            "***************** Rep Step 0 *************\n"
            "***************** Rep Step 1 *************\n"
            "***************** Rep Step 2 *************\n");
}

TEST_F(IhmmRoutine, NoRecordedSweepsLeavesTheTracesAlone) {
  IhmmCall c(5, 2, 2, 0, 1);
  c.Run();
  EXPECT_EQ(std::count(c.co.begin(), c.co.end() - 1, 0), 25);
  EXPECT_EQ(std::count(c.edges.begin(), c.edges.end() - 1, 0), 5);
  EXPECT_EQ(c.alpha, (std::vector<double>{kSentinelD}));
  EXPECT_EQ(c.gamma, (std::vector<double>{kSentinelD}));
  EXPECT_EQ(c.n_comp, (std::vector<int>{kSentinel}));
  EXPECT_EQ(host::output(),
            "***************** Burn Step 0 *************\n"
            "***************** Burn Step 1 *************\n");
}

TEST_F(IhmmRoutine, OneDimensionHasNoEdgeCounts) {
  IhmmCall c(4, 1, 1, 2, 1);
  c.Run();
  EXPECT_EQ(c.edges, (std::vector<int>{kSentinel}));
  EXPECT_EQ(c.r4, (std::vector<double>{0.0, 0.0, 0.0, 0.0, kSentinelD}));
  for (int i = 0; i < 4; i++) EXPECT_EQ(c.Co(i, i), 2);
}

TEST_F(IhmmRoutine, PrintInterval) {
  struct Case {
    int every;
    std::string out;
  };
  const std::vector<Case> cases = {
      {2,
       "***************** Burn Step 0 *************\n"
       "***************** Burn Step 2 *************\n"
       "***************** Rep Step 0 *************\n"
       "***************** Rep Step 2 *************\n"},
      {0, ""},  // no progress lines at all
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.every);
    host::reset();
    IhmmCall c(4, 2, 3, 3, k.every);
    c.Run();
    EXPECT_EQ(host::output(), k.out);
    EXPECT_EQ(c.Co(0, 0), 3);
  }
}

// A run stopped at the k-th check frees the state and the recorder (the
// sanitized build reports leaks), hands the generator state back once, and
// only then has R raise the interrupt or the time limit's error.  A recorded
// sweep is recorded before its check.
TEST_F(IhmmRoutine, AStoppedRunCleansUpBeforeRaisingInR) {
  // n_burn = 2, n_reps = 3: checks 1 and 2 end burn-in sweeps, check 3 the
  // first recorded sweep.
  struct Case {
    int k;
    bool interrupt;  // else the elapsed-time limit
    int recorded;
  };
  const Case cases[] = {{1, true, 0}, {3, true, 1}, {5, true, 3}, {2, false, 0}, {4, false, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.k) + (k.interrupt ? ", interrupt" : ", time limit"));
    host::reset();
    IhmmCall c(5, 2, 2, 3, 1);
    if (k.interrupt) host::interrupt_at(k.k);
    else host::time_limit_at(k.k);
    host::expect_raised_after_cleanup(host::run_at_top_level(IhmmCall::RunThunk, &c),
                                      k.interrupt);
    EXPECT_EQ(host::count("R_CheckUserInterrupt"), k.k);
    for (int i = 0; i < 5; i++) EXPECT_EQ(c.Co(i, i), k.recorded);
    for (int r = 0; r < 3; r++) {
      if (r < k.recorded) EXPECT_GE(c.n_comp[r], 1) << r;
      else EXPECT_EQ(c.n_comp[r], 0) << r;  // zeroed, never recorded
    }
  }
}

// The R function refuses series shorter than two steps; called directly, the
// core still runs them without reading outside its arrays.
TEST_F(IhmmRoutine, SeriesOfOneStepOrNone) {
  IhmmCall one(1, 2, 1, 2, 1);
  one.Run();
  EXPECT_EQ(one.Co(0, 0), 2);
  EXPECT_EQ(one.co.back(), kSentinel);
  EXPECT_GE(one.edges[0], 0);
  EXPECT_LE(one.edges[0], 2);
  for (int r = 0; r < 2; r++) EXPECT_GE(one.n_comp[r], 1) << r;

  host::reset();
  IhmmCall none(0, 2, 1, 2, 1);
  none.Run();
  EXPECT_EQ(none.co, (std::vector<int>{kSentinel}));
  EXPECT_EQ(none.edges, (std::vector<int>{kSentinel}));
  // No step ever leaves a state, so the five initial states stay.
  EXPECT_EQ(none.n_comp, (std::vector<int>{5, 5, kSentinel}));
  EXPECT_GT(none.alpha[1], 0.0);
}

// As for the mixtures: with every check inside a sweep asking the host, the
// uninterrupted run is unchanged, and a stop at any check, between time steps
// or inside a component's update, cleans up before R raises it.
TEST_F(IhmmRoutine, ChecksInsideASweepDrawNothingAndStopCleanly) {
  IhmmCall c(5, 2, 1, 2, 0);
  auto run = [&c](double clock_step) {
    host::reset();
    host::clock_step(clock_step);
    EXPECT_EQ(host::run_at_top_level(IhmmCall::RunThunk, &c).kind, host::Raised::Kind::Nothing);
    return c.co;
  };
  const std::vector<int> quiet_co = run(0.0);
  const std::vector<host::Call> quiet_draws = host::draws();
  const int sweep_checks = host::count("R_CheckUserInterrupt");

  const std::vector<int> co = run(1.0);
  const int all_checks = host::count("R_CheckUserInterrupt");
  EXPECT_GT(all_checks, 2 * sweep_checks);
  EXPECT_EQ(co, quiet_co);
  host::expect_same_draws(quiet_draws);
  EXPECT_EQ(host::expect_clean_interrupts(IhmmCall::RunThunk, &c, 1.0), all_checks);
}

// Every allocation of a short run fails in turn, and every interrupt check
// finds an interrupt in turn: each stopped run frees all it made (the state
// and its recorder), hands the generator state back and only then has R
// raise the error or interrupt.
TEST_F(IhmmRoutine, EveryStopFreesWhatWasMade) {
  IhmmCall c(4, 2, 1, 2, 1);
  EXPECT_GT(host::expect_clean_allocation_failures(IhmmCall::RunThunk, &c,
                                                   "not enough memory for the sampler",
                                                   host::Draws::Sampler),
            0);
  EXPECT_EQ(host::expect_clean_interrupts(IhmmCall::RunThunk, &c), 3);
}
