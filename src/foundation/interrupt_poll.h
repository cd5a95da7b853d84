// Interrupt checks inside a sweep.  One sweep of a wide model can take
// minutes (every graph-move candidate of every component, every clique block
// of every G-Wishart draw), so a check after each sweep alone leaves a Ctrl-C
// or an elapsed-time limit unanswered that long.  The loops of a sweep call
// poll_interrupt between pieces of work; it asks the host only when enough
// time has passed, so its cost stays far below 1 % of a sweep, and the draws
// of an uninterrupted run are those of a run without it.
#ifndef CHORDMIX_FOUNDATION_INTERRUPT_POLL_H
#define CHORDMIX_FOUNDATION_INTERRUPT_POLL_H

// The least time between two host checks that poll_interrupt makes.  A host
// check costs some microseconds, so ten a second cost under 0.01 %.
constexpr double kInterruptPollSeconds = 0.1;

// Asks the host, without letting it jump (host_check_interrupt), whether the
// user interrupted or an elapsed-time limit ran out, but only when at least
// kInterruptPollSeconds have passed since the last check made here or
// recorded by poll_restart; throws the answer as a RunStopped.  Call it where
// a throw leaves nothing half-owned: between observations, time steps, rows
// of graph-move candidates and clique blocks.  Draws nothing.
// Cost: one clock read (tens of nanoseconds), plus a host check when due.
void poll_interrupt();

// Records that a host check has just been made elsewhere (the sweep loop's
// own check after each sweep), so the interval starts again.  One clock read.
void poll_restart();

#endif  // CHORDMIX_FOUNDATION_INTERRUPT_POLL_H
