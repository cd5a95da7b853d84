#include "dpm/dpm_routines.h"

#include <string>
#include <vector>

#include "failure_tables.h"
#include "test_host.h"

namespace {

typedef void (*Routine)(double*, int*, int*, int*, int*, int*, int*, int*);

struct NamedRoutine {
  const char* name;
  Routine fn;
};

const NamedRoutine kRoutines[] = {{"collapsed", run_dmp_routine},
                                  {"slice", run_dmp_slice_routine}};

// Six observations of dimension 3 in two groups, column-major.
std::vector<double> six_by_three() {
  return {0.1, 0.3, -0.2, 3.1, 2.8, 3.3,    //
          0.2, -0.1, 0.4, -2.0, -2.2, -1.9,  //
          0.0, 0.5, -0.3, 1.0, 1.2, 0.8};
}

// One call with its arguments; a plain struct, since raising an interrupt or
// error in R jumps over the frame that runs it.
struct Call {
  Routine fn;
  double* x;
  int n, p, n_burn, n_reps;
  int* co_clust;
  int* edge_counts;
  int print_every;
};

void run_call(void* data) {
  Call* c = static_cast<Call*>(data);
  c->fn(c->x, &c->n, &c->p, &c->n_burn, &c->n_reps, c->co_clust, c->edge_counts,
        &c->print_every);
}

}  // namespace

class DpmRoutines : public HostTest {};

TEST_F(DpmRoutines, ProgressLinesFollowThePrintInterval) {
  struct Case {
    int n_burn, n_reps, print_every;
    std::string expected;
  };
  const Case cases[] = {
      {7, 2, 3,
       "***************** Burn Step 0 *************\n"
       "***************** Burn Step 3 *************\n"
       "***************** Burn Step 6 *************\n"
       "***************** Rep Step 0 *************\n"},
      {2, 3, 0, ""},  // an interval of 0 prints nothing
      {1, 3, -2,  // a negative interval acts like its absolute value
       "***************** Burn Step 0 *************\n"
       "***************** Rep Step 0 *************\n"
       "***************** Rep Step 2 *************\n"},
  };
  for (const NamedRoutine& r : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ", print_every " + std::to_string(c.print_every));
      host::reset();
      std::vector<double> x = six_by_three();
      std::vector<int> co(36), edges(18);
      Call call = {r.fn, x.data(), 6, 3, c.n_burn, c.n_reps, co.data(), edges.data(),
                   c.print_every};
      run_call(&call);
      EXPECT_EQ(host::output(), c.expected);
      EXPECT_EQ(host::count("R_CheckUserInterrupt"), c.n_burn + c.n_reps);
      ASSERT_FALSE(host::calls().empty());
      EXPECT_EQ(host::calls().front(), "GetRNGstate");
      EXPECT_EQ(host::calls().back(), "PutRNGstate");
      EXPECT_EQ(host::count("GetRNGstate"), 1);
      EXPECT_EQ(host::count("PutRNGstate"), 1);
    }
  }
}

TEST_F(DpmRoutines, OutputsCountTheRecordedSweeps) {
  for (const NamedRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    host::reset();
    const int n = 6, p = 3, P = 3, n_reps = 4;
    std::vector<double> x = six_by_three();
    const std::vector<double> x0 = x;
    std::vector<int> co(n * n, 99), edges(n * P, 99);  // earlier contents are zeroed
    Call call = {r.fn, x.data(), n, p, 2, n_reps, co.data(), edges.data(), 1};
    run_call(&call);
    EXPECT_EQ(x, x0);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(co[i * n + i], n_reps);
      for (int j = 0; j < n; j++) {
        EXPECT_EQ(co[i * n + j], co[j * n + i]);
        EXPECT_GE(co[i * n + j], 0);
        EXPECT_LE(co[i * n + j], n_reps);
        // Observations together in every recorded sweep saw the same graphs.
        if (co[i * n + j] == n_reps) {
          for (int m = 0; m < P; m++) EXPECT_EQ(edges[i * P + m], edges[j * P + m]);
        }
      }
      for (int m = 0; m < P; m++) {
        EXPECT_GE(edges[i * P + m], 0);
        EXPECT_LE(edges[i * P + m], n_reps);
      }
    }
  }
}

TEST_F(DpmRoutines, NoRecordedSweepLeavesZerosAndOneDimensionLeavesEdgeCountsAlone) {
  for (const NamedRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    host::reset();
    std::vector<double> x = six_by_three();
    std::vector<int> co(36, 7), edges(18, 7);
    Call none = {r.fn, x.data(), 6, 3, 3, 0, co.data(), edges.data(), 1};
    run_call(&none);
    EXPECT_EQ(co, std::vector<int>(36, 0));
    EXPECT_EQ(edges, std::vector<int>(18, 0));
    EXPECT_EQ(host::count("R_CheckUserInterrupt"), 3);  // the burn-in still ran
    EXPECT_EQ(host::count("Rprintf"), 3);

    // p = 1: no vertex pairs; a sentinel array stays as it was.
    std::vector<int> sentinel(4, -7);
    Call flat = {r.fn, x.data(), 6, 1, 1, 3, co.data(), sentinel.data(), 1};
    run_call(&flat);
    EXPECT_EQ(sentinel, std::vector<int>(4, -7));
    for (int i = 0; i < 6; i++) EXPECT_EQ(co[i * 6 + i], 3);
  }
}

// A run stopped at the k-th check frees everything (the sanitized build
// reports leaks), hands the generator state back once, and only then has R
// raise the interrupt or the time limit's error.
TEST_F(DpmRoutines, AStoppedRunCleansUpBeforeRaisingInR) {
  // n_burn = 2, n_reps = 3: checks 1 and 2 end burn-in sweeps, check 3 ends
  // the first recorded sweep before its record, check 4 the second.
  struct Case {
    int k;
    bool interrupt;  // else the elapsed-time limit
    int recorded;
  };
  const Case cases[] = {{1, true, 0}, {3, true, 0}, {4, true, 1}, {2, false, 0}, {5, false, 2}};
  for (const NamedRoutine& r : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ", check " + std::to_string(c.k) +
                   (c.interrupt ? ", interrupt" : ", time limit"));
      host::reset();
      if (c.interrupt) host::interrupt_at(c.k);
      else host::time_limit_at(c.k);
      std::vector<double> x = six_by_three();
      std::vector<int> co(36, 5), edges(18, 5);
      Call call = {r.fn, x.data(), 6, 3, 2, 3, co.data(), edges.data(), 1};
      host::expect_raised_after_cleanup(host::run_at_top_level(run_call, &call), c.interrupt);
      EXPECT_EQ(host::count("R_CheckUserInterrupt"), c.k);
      for (int i = 0; i < 6; i++) EXPECT_EQ(co[i * 6 + i], c.recorded);
    }
  }
}

// A clock that moves a second a read makes every check inside a sweep ask
// the host.  The uninterrupted run then draws and records exactly what it
// does with those checks silent, and a stop at any of them, deep inside a
// sweep, frees everything and hands the generator state back before R raises
// it (the sanitized build reports leaks).
TEST_F(DpmRoutines, ChecksInsideASweepDrawNothingAndStopCleanly) {
  for (const NamedRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    std::vector<double> x;
    std::vector<int> co, edges;
    auto run = [&](double clock_step) {
      host::reset();
      host::clock_step(clock_step);
      x = six_by_three();
      co.assign(36, 0);
      edges.assign(18, 0);
      Call call = {r.fn, x.data(), 6, 3, 1, 2, co.data(), edges.data(), 0};
      return host::run_at_top_level(run_call, &call);
    };
    run(0.0);
    const std::vector<host::Call> quiet_draws = host::draws();
    const std::vector<int> quiet_co = co, quiet_edges = edges;
    const int sweep_checks = host::count("R_CheckUserInterrupt");

    run(1.0);
    const int all_checks = host::count("R_CheckUserInterrupt");
    EXPECT_GT(all_checks, 2 * sweep_checks);
    EXPECT_EQ(co, quiet_co);
    EXPECT_EQ(edges, quiet_edges);
    host::expect_same_draws(quiet_draws);

    Call call = {r.fn, x.data(), 6, 3, 1, 2, co.data(), edges.data(), 0};
    EXPECT_EQ(host::expect_clean_interrupts(run_call, &call, 1.0), all_checks);
  }
}

// Every allocation of a short run fails in turn, and every interrupt check
// finds an interrupt in turn: each stopped run frees all it made, hands the
// generator state back and only then has R raise the error or interrupt.
TEST_F(DpmRoutines, EveryStopFreesWhatWasMade) {
  for (const NamedRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    std::vector<double> x = six_by_three();
    std::vector<int> co(36), edges(18);
    // One recorded sweep reaches every kind of allocation: the model, the
    // state, a sweep and the record.
    Call one = {r.fn, x.data(), 6, 3, 0, 1, co.data(), edges.data(), 1};
    EXPECT_GT(host::expect_clean_allocation_failures(
                  run_call, &one, "not enough memory for the sampler", host::Draws::Sampler),
              0);
    Call three = {r.fn, x.data(), 6, 3, 1, 2, co.data(), edges.data(), 1};
    EXPECT_EQ(host::expect_clean_interrupts(run_call, &three), 3);
  }
}
