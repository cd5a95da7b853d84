// Loops over independent items that draw nothing, shared among threads by
// OpenMP when the build has it, so that a result never depends on the
// thread count: every item writes its own slot, and sums are formed after
// the loop in item order.  Without OpenMP the loops run in order on the
// calling thread.  The host (the interrupt check, the random number
// generator, R's allocator) is never called from inside such a loop.
#ifndef CHORDMIX_FOUNDATION_PARALLEL_H
#define CHORDMIX_FOUNDATION_PARALLEL_H

#ifdef _OPENMP
#include <omp.h>
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define CHORDMIX_PARALLEL_ATFORK 1
#endif
#endif

namespace parallel_detail {
// Set in a child forked after a team was started here: the child holds the
// team's state but not its threads, so a team would wait for them forever
// (parallel::mclapply over fits).  The child then runs every loop in order.
inline bool& forked() {
  static bool flag = false;
  return flag;
}
inline void mark_forked() { forked() = true; }
// Registers mark_forked for the children of later forks, once, before the
// first team starts.
inline void watch_forks() {
#ifdef CHORDMIX_PARALLEL_ATFORK
  static const bool registered = pthread_atfork(nullptr, nullptr, &mark_forked) == 0;
  (void)registered;
#endif
}
}  // namespace parallel_detail

// Before a loop whose iterations are independent element by element: the
// compiler vectorises it (OpenMP simd) whatever its cost model says.  Each
// element is the same expression, rounded alike, in any vector width.
#ifdef _OPENMP
#define CHORDMIX_SIMD _Pragma("omp simd")
#else
#define CHORDMIX_SIMD
#endif

// The threads the build can use: 1 without OpenMP, else omp_get_num_procs().
inline int parallel_max_threads() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

// The largest team of one loop: the loops of a sweep take tens to hundreds
// of microseconds, too short for more threads to gain, and a larger team
// waits longer for a thread the system has descheduled.
constexpr int kMaxParallelTeam = 4;

namespace parallel_detail {
// The team of a loop of n items on up to threads threads: 1, for a loop in
// order, without OpenMP, for fewer than two items or threads, and in a
// process forked after a team was started.
inline int team_size(int threads, int n) {
#ifdef _OPENMP
  if (threads > 1 && n > 1 && !forked()) {
    watch_forks();
    int team = threads < n ? threads : n;
    return team > kMaxParallelTeam ? kMaxParallelTeam : team;
  }
#endif
  (void)threads;
  (void)n;
  return 1;
}
}  // namespace parallel_detail

// body(t, i) for i in [0, n), t the thread's index in [0, threads): on
// min(threads, n, kMaxParallelTeam) threads, item i on thread i mod team
// (items often shrink or grow along the range), when threads > 1, else in
// order; in order also in a process forked after a team was started.  body
// must not throw.  Time: that of the n bodies over the
// threads, plus a few microseconds to start the team.
template <class Body>
void parallel_for(int threads, int n, Body body) {
  const int team = parallel_detail::team_size(threads, n);
#ifdef _OPENMP
  if (team > 1) {
#pragma omp parallel for num_threads(team) schedule(static, 1)
    for (int i = 0; i < n; i++) body(omp_get_thread_num(), i);
    return;
  }
#endif
  for (int i = 0; i < n; i++) body(0, i);
}

// parallel_for with the items handed out one at a time to whichever thread
// is free, for items of very unequal cost (a long one and many short ones);
// body must give the same results on any thread.  Time: that of the
// bodies over the threads, the longest item at least.
template <class Body>
void parallel_for_dynamic(int threads, int n, Body body) {
  const int team = parallel_detail::team_size(threads, n);
#ifdef _OPENMP
  if (team > 1) {
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
    for (int i = 0; i < n; i++) body(omp_get_thread_num(), i);
    return;
  }
#endif
  for (int i = 0; i < n; i++) body(0, i);
}

#endif  // CHORDMIX_FOUNDATION_PARALLEL_H
