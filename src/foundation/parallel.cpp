// The thread teams' guard against fork().
#include "foundation/parallel.h"

#if defined(_OPENMP) && !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

bool forked_child = false;

#if defined(_OPENMP) && !defined(_WIN32)
// GNU OpenMP cannot start a team in a child of fork() once the parent has
// one (the child waits on threads that were not copied), and R forks for
// parallel::mclapply() and future's multicore plan: a child runs its loops
// on its own thread, with the same results.
void on_fork_child() { forked_child = true; }

struct ForkHandler {
  ForkHandler() { pthread_atfork(nullptr, nullptr, on_fork_child); }
} fork_handler;
#endif

}  // namespace

bool parallel_in_forked_child() { return forked_child; }
