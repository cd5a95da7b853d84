#include "sampler/sweep_loop.h"

#include <stdexcept>
#include <utility>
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
  static constexpr sampler::RecordOrder kRecordOrder = sampler::RecordOrder::AfterInterruptCheck;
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
  sampler::run_sweeps(*static_cast<FakeJob*>(job), 2, 3, 0);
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

namespace {

// Records which sweeps were kept, and under which index.
struct KeepingJob {
  typedef FakeState State;
  static constexpr sampler::RecordOrder kRecordOrder = sampler::RecordOrder::AfterInterruptCheck;
  int sweeps = 0;
  std::vector<std::pair<int, int>> kept;  // (sweep number, kept index)

  State* build() { return new FakeState(); }
  void zero_outputs() {}
  void sweep(State*) { sweeps++; }
  void record(State*, int r) { kept.emplace_back(sweeps, r); }
  void release() {}
};

struct SinkLog {
  std::vector<std::string> reports;
  int fail_at = -1;  // the report (0-based) that raises an R error
};

void log_report(void* context, int done, int total, const char* phase) {
  SinkLog* log = static_cast<SinkLog*>(context);
  const int index = static_cast<int>(log->reports.size());
  log->reports.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + phase);
  if (index == log->fail_at) Rf_error("the progress bar broke");
}

struct ThinnedRun {
  KeepingJob* job;
  const sampler::ProgressSink* sink;
};

void run_thinned(void* data) {
  ThinnedRun* run = static_cast<ThinnedRun*>(data);
  const sampler::SweepPlan plan = {2, 7, 3, 0, run->sink};
  sampler::run_sweeps(*run->job, plan);
}

}  // namespace

// Of 7 recorded sweeps thinned by 3, the 3rd and 6th are kept (sweeps 5 and 8
// of the run, after 2 burn-in sweeps), as kept sweeps 0 and 1; with no
// waiting time every sweep is reported, phase by phase.
TEST_F(SweepLoop, ThinningKeepsEveryThinthSweepAndProgressSeesEachPhase) {
  KeepingJob job;
  SinkLog log;
  const sampler::ProgressSink sink = {log_report, &log, 0.0};
  ThinnedRun run = {&job, &sink};
  EXPECT_EQ(host::run_at_top_level(run_thinned, &run).kind, host::Raised::Kind::Nothing);
  EXPECT_EQ(job.sweeps, 9);
  EXPECT_EQ(job.kept, (std::vector<std::pair<int, int>>{{5, 0}, {8, 1}}));
  EXPECT_EQ(log.reports,
            (std::vector<std::string>{"1/9 burn-in", "2/9 burn-in", "3/9 sampling", "4/9 sampling",
                                      "5/9 sampling", "6/9 sampling", "7/9 sampling",
                                      "8/9 sampling", "9/9 sampling"}));
}

// A progress report that fails ends the run by the one path out, with the
// report's error; a sink that waits long reports only the end.
TEST_F(SweepLoop, ProgressReportsAreThrottledAndTheirErrorsEndTheRun) {
  KeepingJob job;
  SinkLog log;
  log.fail_at = 3;
  const sampler::ProgressSink failing = {log_report, &log, 0.0};
  ThinnedRun run = {&job, &failing};
  const host::Raised raised = host::run_at_top_level(run_thinned, &run);
  EXPECT_EQ(raised.kind, host::Raised::Kind::Error);
  EXPECT_EQ(raised.message, "the progress bar broke");
  EXPECT_EQ(job.sweeps, 4);
  EXPECT_EQ(host::count("PutRNGstate"), 1);

  host::reset();
  KeepingJob quiet_job;
  SinkLog quiet;
  const sampler::ProgressSink slow = {log_report, &quiet, 3600.0};
  ThinnedRun quiet_run = {&quiet_job, &slow};
  EXPECT_EQ(host::run_at_top_level(run_thinned, &quiet_run).kind, host::Raised::Kind::Nothing);
  EXPECT_EQ(quiet.reports, std::vector<std::string>{"9/9 sampling"});
}
