#include "sampler/sweep_loop.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "test_host.h"

namespace {

// Where a fake job fails, and how.
enum class Fault { None, BuildOutOfMemory, SweepCoreError, RecordLogicError, InSweepInterrupt };

int g_unwound = 0;  // frames with an owning object that an exception left

struct Unwinds {
  std::vector<double> owned = std::vector<double>(64);
  ~Unwinds() { g_unwound++; }
};

// Tells the log when it is freed, so that tests see the order of cleanup.
struct FakeState {
  ~FakeState() { Rprintf("state freed"); }
};

// A job that fails at sweep (or record) number fail_at, 0-based over the run.
// A plain struct: raising in R jumps over the frame that holds it.
struct FakeJob {
  typedef FakeState State;
  Fault fault;
  int fail_at;
  int sweeps;

  State* build() {
    if (fault == Fault::BuildOutOfMemory) throw std::bad_alloc();
    return new FakeState();
  }
  void zero_outputs() {}
  void sweep(State*) {
    Unwinds frame;  // a C++ frame between the throw and the loop
    if (sweeps++ != fail_at) return;
    if (fault == Fault::SweepCoreError)
      throw sampler::RunStopped(sampler::RunStopped::Kind::Error, "selection weights went NaN");
    if (fault == Fault::InSweepInterrupt) {
      host::interrupt_at(1);
      sampler::check_interrupt();
    }
  }
  void record(State*, int r) {
    if (fault == Fault::RecordLogicError && r == fail_at) throw std::out_of_range("record 1");
  }
  void release() { Rprintf("released"); }
};

void run(void* job) {
  sampler::run_sweeps(*static_cast<FakeJob*>(job), 2, 3, 0,
                      sampler::RecordOrder::AfterInterruptCheck);
}

// The log as names, with Rprintf calls as their text.
std::vector<std::string> events() {
  std::vector<std::string> out;
  for (const host::Call& c : host::log()) out.push_back(c.name == "Rprintf" ? c.text : c.name);
  return out;
}

}  // namespace

class SweepLoop : public HostTest {};

// Every way a run can fail inside the core ends the same way: the state is
// freed, the job released and the generator state handed back, and only then
// does R raise the error or interrupt.
TEST_F(SweepLoop, EveryFaultTakesTheOnePathOut) {
  struct Case {
    const char* name;
    Fault fault;
    int fail_at;
    host::Raised::Kind kind;
    const char* message;
    int sweeps;  // sweeps begun
  };
  const Case cases[] = {
      {"out of memory in build", Fault::BuildOutOfMemory, 0, host::Raised::Kind::Error,
       "not enough memory for the sampler", 0},
      {"core error in sweep 3", Fault::SweepCoreError, 3, host::Raised::Kind::Error,
       "selection weights went NaN", 4},
      {"logic error in record 1", Fault::RecordLogicError, 1, host::Raised::Kind::Error,
       "record 1", 4},
      {"interrupt inside sweep 1", Fault::InSweepInterrupt, 1, host::Raised::Kind::Interrupt, "",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::reset();
    g_unwound = 0;
    FakeJob job = {c.fault, c.fail_at, 0};
    const host::Raised raised = host::run_at_top_level(run, &job);
    EXPECT_EQ(raised.kind, c.kind);
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(job.sweeps, c.sweeps);
    // Every sweep frame is destroyed, the failing one by unwinding.
    EXPECT_EQ(g_unwound, c.sweeps);

    std::vector<std::string> tail = {"state freed", "released", "PutRNGstate",
                                     c.kind == host::Raised::Kind::Error ? "Rf_error"
                                                                         : "Rf_onintr"};
    if (c.fault == Fault::BuildOutOfMemory) tail.erase(tail.begin());
    const std::vector<std::string> got = events();
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - tail.size(), got.end()), tail);
    EXPECT_EQ(host::count("PutRNGstate"), 1);
  }
}

TEST_F(SweepLoop, AFinishedRunRaisesNothing) {
  FakeJob job = {Fault::None, 0, 0};
  const host::Raised raised = host::run_at_top_level(run, &job);
  EXPECT_EQ(raised.kind, host::Raised::Kind::Nothing);
  EXPECT_EQ(job.sweeps, 5);
  const std::vector<std::string> got = events();
  EXPECT_EQ(got.front(), "GetRNGstate");
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"state freed", "released", "PutRNGstate"}));
  // Each check asks R under a toplevel context and a condition handler.
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 4),
            (std::vector<std::string>{"R_ToplevelExec", "R_tryCatch", "R_CheckUserInterrupt"}));
  EXPECT_EQ(host::count("R_CheckUserInterrupt"), 5);
}
