#include "foundation/interrupt_poll.h"

#include <string>

#include "foundation/run_stopped.h"
#include "test_host.h"

class InterruptPoll : public HostTest {};

// The host is asked only once kInterruptPollSeconds have passed: with the
// clock moving 0.03 s a read, every fourth poll checks.
TEST_F(InterruptPoll, AsksTheHostOnlyWhenTheIntervalHasPassed) {
  host::clock_step(0.03);
  poll_restart();
  for (int i = 0; i < 12; i++) poll_interrupt();
  EXPECT_EQ(host::count("R_CheckUserInterrupt"), 3);

  host::reset();  // a stopped clock: polls stay silent
  poll_restart();
  for (int i = 0; i < 100; i++) poll_interrupt();
  EXPECT_EQ(host::count("R_CheckUserInterrupt"), 0);
}

// What the host check finds comes back as a RunStopped of the same kind,
// with R's message for a time limit; the poll itself draws nothing.
TEST_F(InterruptPoll, ThrowsWhatTheHostFound) {
  for (bool interrupt : {true, false}) {
    SCOPED_TRACE(interrupt ? "interrupt" : "time limit");
    host::reset();
    host::clock_step(1.0);
    if (interrupt) host::interrupt_at(2);
    else host::time_limit_at(2);
    poll_restart();
    poll_interrupt();
    try {
      poll_interrupt();
      ADD_FAILURE() << "the second check should have stopped";
    } catch (const RunStopped& stopped) {
      EXPECT_EQ(stopped.stop().kind,
                interrupt ? HostStop::Kind::Interrupt : HostStop::Kind::Error);
      if (!interrupt) {
        EXPECT_EQ(std::string(stopped.what()), host::kTimeLimitMessage);
      }
    }
    EXPECT_TRUE(host::draws().empty());
  }
}
