// Throttled progress reports through a protected call into the host.
#include "sampler/progress.h"

#include "foundation/host.h"
#include "sampler/run_stop.h"

namespace sampler {

namespace {

struct Report {
  const ProgressSink* sink;
  int done;
  int total;
  const char* phase;
};

void call_sink(void* data) {
  const Report* r = static_cast<const Report*>(data);
  r->sink->report(r->sink->context, r->done, r->total, r->phase);
}

}  // namespace

ProgressMeter::ProgressMeter(const ProgressSink* sink, int total)
    : sink_(sink), total_(total) {
  if (sink_ != nullptr) last_ = std::chrono::steady_clock::now();
}

void ProgressMeter::sweep_done(int done, Phase phase) {
  if (sink_ == nullptr) return;
  done_ = done;
  phase_ = phase;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - last_).count() < sink_->min_seconds) return;
  report(done, phase);
  // The interval counts from the end of the report: a report slower than the
  // interval (a busy console, a remote progress handler) must not make every
  // later sweep report too.
  last_ = std::chrono::steady_clock::now();
}

void ProgressMeter::finish() {
  if (sink_ != nullptr && reported_ != done_) report(done_, phase_);
}

void ProgressMeter::report(int done, Phase phase) {
  Report r = {sink_, done, total_, phase == Phase::BurnIn ? "burn-in" : "sampling"};
  reported_ = done;
  const HostStop stop = host_protect_in_context(call_sink, &r);
  if (stop.kind != HostStop::Kind::None) throw RunStopped(stop);
}

}  // namespace sampler
