// Definitions of the host symbols the core links against in the unit tests.
#include "test_host.h"

#include <csetjmp>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <sstream>

#include "foundation/host.h"

namespace {

std::vector<host::Call> g_log;
std::string g_output;
std::deque<double> g_unif, g_norm, g_gamma, g_beta, g_chisq, g_binom;
std::mt19937_64 g_engine(20261222);

// The scripted stop of an interrupt check.
enum class CheckStop { Interrupt, TimeLimit };
int g_stop_at = 0;
CheckStop g_stop_kind = CheckStop::Interrupt;
int g_checks = 0;
double g_clock = 0.0;       // the scripted host clock, in seconds
double g_clock_step = 0.0;  // how far each read advances it

// Allocation accounting (see host::live_allocations).  Each block carries a
// header with its size and whether it is counted, so that a block is
// uncounted at release exactly when it was at allocation, wherever it dies.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
  bool counted;
};

long g_live_blocks = 0;
long long g_live_bytes = 0;
int g_fail_at = 0;         // the counted allocation that fails; 0 for none
int g_since_armed = 0;     // counted allocations since fail_allocation_at
bool g_failed = false;     // whether the armed one was reached
int g_host_side = 0;       // > 0 while the test host does its own bookkeeping

// Marks the test host's own allocations, which a run may leave behind (the
// log, the output, conditions) and which must never be the one that fails.
// Never alive across a longjmp: each scope ends before any jump.
struct HostSide {
  HostSide() { g_host_side++; }
  ~HostSide() { g_host_side--; }
  HostSide(const HostSide&) = delete;
  HostSide& operator=(const HostSide&) = delete;
};

void* allocate(std::size_t size, bool zeroed) {
  const bool counted = g_host_side == 0;
  if (counted && g_fail_at > 0 && ++g_since_armed == g_fail_at) {
    g_fail_at = 0;
    g_failed = true;
    return nullptr;
  }
  const std::size_t total = sizeof(BlockHeader) + size;
  void* raw = zeroed ? std::calloc(1, total) : std::malloc(total);
  if (raw == nullptr) return nullptr;
  BlockHeader* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  header->counted = counted;
  if (counted) {
    g_live_blocks++;
    g_live_bytes += static_cast<long long>(size);
  }
  return header + 1;
}

void release(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->counted) {
    g_live_blocks--;
    g_live_bytes -= static_cast<long long>(header->size);
  }
  std::free(header);
}

void* allocate_or_throw(std::size_t size) {
  void* block = allocate(size, false);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, false);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

void* zeroed_block(std::size_t cells, std::size_t size) {
  if (size != 0 && cells > (static_cast<std::size_t>(-1) - sizeof(BlockHeader)) / size)
    return nullptr;
  return allocate(cells * size, true);
}
void release_block(void* block) { release(block); }

// The R objects the core builds or reads: character strings, character
// vectors, lists (a condition) and their class attribute.
struct chordmix_test_sexp {
  int type = 0;                      // 0 (NULL), 9 (CHARSXP), STRSXP or VECSXP
  std::string chars;                 // a CHARSXP's text
  std::vector<SEXP> elements;        // a STRSXP's or VECSXP's elements
  std::vector<std::string> classes;  // the class attribute
};

namespace {

const int kCharsxp = 9;

chordmix_test_sexp g_nil;
// Every object made since the last reset; R's garbage collector stands behind
// the real ones.
std::vector<std::unique_ptr<chordmix_test_sexp>> g_heap;

SEXP new_object(int type) {
  HostSide bookkeeping;
  g_heap.push_back(std::make_unique<chordmix_test_sexp>());
  g_heap.back()->type = type;
  return g_heap.back().get();
}

SEXP make_chars(const char* text) {
  HostSide bookkeeping;
  SEXP c = new_object(kCharsxp);
  c->chars = text;
  return c;
}

// A condition as R makes it: an error is a list whose first element is its
// message; an interrupt is an empty list.
SEXP make_condition(const char* message, std::vector<std::string> classes) {
  SEXP cond = new_object(VECSXP);
  if (message != nullptr) {
    SEXP text = new_object(STRSXP);
    text->elements.push_back(make_chars(message));
    cond->elements.push_back(text);
  }
  cond->classes = std::move(classes);
  return cond;
}

// The places a condition can jump to, innermost last.
enum class FrameKind { TryCatch, Toplevel, Top };
struct Frame {
  FrameKind kind;
  std::jmp_buf* buf;
  std::vector<std::string> classes;  // the classes a TryCatch frame handles
};
std::vector<Frame> g_frames;
SEXP g_condition = nullptr;  // the condition of the last jump
host::Raised g_raised;       // what last reached the top level

bool handles(const Frame& f, SEXP cond) {
  if (f.kind != FrameKind::TryCatch) return true;
  for (const std::string& c : f.classes)
    if (Rf_inherits(cond, c.c_str())) return true;
  return false;
}

// Carries cond to the innermost frame that takes it, as R does.  Holds no
// object with a destructor at the jump.
[[noreturn]] void signal(SEXP cond) {
  for (std::size_t i = g_frames.size(); i-- > 0;) {
    if (!handles(g_frames[i], cond)) continue;
    std::jmp_buf* target = g_frames[i].buf;
    if (g_frames[i].kind == FrameKind::Top) {
      HostSide bookkeeping;
      g_raised.kind = Rf_inherits(cond, "interrupt") ? host::Raised::Kind::Interrupt
                                                      : host::Raised::Kind::Error;
      g_raised.message = cond->elements.empty() ? "" : cond->elements[0]->elements[0]->chars;
    }
    g_frames.resize(i);
    g_condition = cond;
    std::longjmp(*target, 1);
  }
  std::fprintf(stderr, "test host: a condition with nowhere to go\n");
  std::abort();
}

SEXP interrupt_condition() {
  HostSide bookkeeping;
  return make_condition(nullptr, {"interrupt", "condition"});
}

SEXP error_condition(const char* message) {
  HostSide bookkeeping;
  return make_condition(message, {"simpleError", "error", "condition"});
}

double next_or(std::deque<double>& script, double fallback) {
  if (script.empty()) return fallback;
  const double v = script.front();
  script.pop_front();
  return v;
}

// The entry is built here, inside the bookkeeping: arguments built by the
// caller would be counted blocks kept in the log.
double log_call(const char* name, std::initializer_list<double> args, double value,
                const char* text = "") {
  HostSide bookkeeping;
  g_log.push_back(host::Call{name, std::vector<double>(args), value, text});
  return value;
}

double fallback_uniform() {
  // Strictly inside (0, 1), as R's unif_rand.
  std::uniform_real_distribution<double> d(0.0, 1.0);
  double u = d(g_engine);
  while (u <= 0.0) u = d(g_engine);
  return u;
}

double fallback_gamma(double shape, double scale) {
  if (shape <= 0.0) return 0.0;
  std::gamma_distribution<double> d(shape, scale);
  return d(g_engine);
}

}  // namespace

namespace host {

void reset() {
  g_log.clear();
  g_output.clear();
  g_unif.clear();
  g_norm.clear();
  g_gamma.clear();
  g_beta.clear();
  g_chisq.clear();
  g_binom.clear();
  g_engine.seed(20261222);
  g_stop_at = 0;
  g_checks = 0;
  g_frames.clear();
  g_condition = nullptr;
  g_heap.clear();
  g_clock = 0.0;
  g_clock_step = 0.0;
  g_fail_at = 0;
  g_since_armed = 0;
  g_failed = false;
}

void script_uniforms(const std::vector<double>& v) { g_unif.assign(v.begin(), v.end()); }
void script_normals(const std::vector<double>& v) { g_norm.assign(v.begin(), v.end()); }
void script_gammas(const std::vector<double>& v) { g_gamma.assign(v.begin(), v.end()); }
void script_betas(const std::vector<double>& v) { g_beta.assign(v.begin(), v.end()); }
void script_chisqs(const std::vector<double>& v) { g_chisq.assign(v.begin(), v.end()); }
void script_binoms(const std::vector<double>& v) { g_binom.assign(v.begin(), v.end()); }

const std::vector<Call>& log() { return g_log; }

std::vector<std::string> calls() {
  std::vector<std::string> names;
  for (const Call& c : g_log) names.push_back(c.name);
  return names;
}

int count(const std::string& name) {
  int k = 0;
  for (const Call& c : g_log)
    if (c.name == name) k++;
  return k;
}

std::vector<Call> draws() {
  std::vector<Call> out;
  for (const Call& c : g_log)
    if (c.name == "unif_rand" || c.name.rfind("Rf_r", 0) == 0) out.push_back(c);
  return out;
}

std::vector<std::string> draw_names() {
  std::vector<std::string> names;
  for (const Call& c : draws()) names.push_back(c.name);
  return names;
}

const std::string& output() { return g_output; }

void interrupt_at(int k) {
  g_stop_at = k;
  g_stop_kind = CheckStop::Interrupt;
  g_checks = 0;
}

void expect_same_draws(const std::vector<Call>& want) {
  const std::vector<Call> got = draws();
  ASSERT_EQ(got.size(), want.size());
  for (size_t d = 0; d < got.size(); d++) {
    EXPECT_EQ(got[d].name, want[d].name) << "draw " << d;
    EXPECT_EQ(got[d].value, want[d].value) << "draw " << d;
  }
}

void clock_step(double seconds) { g_clock_step = seconds; }

void time_limit_at(int k) {
  g_stop_at = k;
  g_stop_kind = CheckStop::TimeLimit;
  g_checks = 0;
}

std::ostream& operator<<(std::ostream& out, const Live& live) {
  return out << live.blocks << " blocks, " << live.bytes << " bytes";
}

Live live_allocations() { return Live{g_live_blocks, g_live_bytes}; }

void fail_allocation_at(int k) {
  g_fail_at = k > 0 ? k : 0;
  g_since_armed = 0;
  g_failed = false;
}

bool allocation_failed() { return g_failed; }

std::ostream& operator<<(std::ostream& out, Raised::Kind kind) {
  switch (kind) {
    case Raised::Kind::Nothing:
      return out << "nothing";
    case Raised::Kind::Interrupt:
      return out << "an interrupt";
    case Raised::Kind::Error:
      return out << "an error";
  }
  return out;
}

Raised run_at_top_level(void (*fn)(void*), void* data) {
  std::jmp_buf buf;
  {
    HostSide bookkeeping;
    g_frames.push_back({FrameKind::Top, &buf, {}});
    g_raised = Raised{Raised::Kind::Nothing, ""};
  }
  if (setjmp(buf) == 0) {
    fn(data);
    g_frames.pop_back();
  }
  HostSide bookkeeping;
  Raised raised = g_raised;
  return raised;
}

void expect_raised_after_cleanup(const Raised& raised, bool interrupt) {
  if (interrupt) {
    EXPECT_EQ(raised.kind, Raised::Kind::Interrupt);
  } else {
    EXPECT_EQ(raised.kind, Raised::Kind::Error);
    EXPECT_EQ(raised.message, kTimeLimitMessage);
  }
  EXPECT_EQ(count("PutRNGstate"), 1);
  const std::vector<std::string> names = calls();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "PutRNGstate");
  EXPECT_EQ(names.back(), interrupt ? "Rf_onintr" : "Rf_error");
}

namespace {

std::string listing(const std::vector<std::string>& names) {
  std::ostringstream out;
  for (std::size_t k = 0; k < names.size(); k++) out << k << ":" << names[k] << " ";
  return out.str();
}

}  // namespace

void expect_calls(const std::vector<Expected>& want, double rel_tol) {
  std::vector<std::string> want_names;
  for (const Expected& e : want) want_names.push_back(e.name);
  ASSERT_EQ(calls(), want_names) << "got:  " << listing(calls())
                                 << "\nwant: " << listing(want_names);
  for (std::size_t k = 0; k < want.size(); k++) {
    const std::vector<double>& got = g_log[k].args;
    ASSERT_EQ(got.size(), want[k].args.size()) << "call " << k << " (" << want[k].name << ")";
    for (std::size_t a = 0; a < got.size(); a++) {
      const double w = want[k].args[a];
      if (got[a] == w) continue;
      EXPECT_NEAR(got[a], w, rel_tol * (1 + std::fabs(w)))
          << "call " << k << " (" << want[k].name << ") argument " << a;
    }
  }
}

}  // namespace host

extern "C" {

double R_NegInf = -std::numeric_limits<double>::infinity();
SEXP R_NilValue = &g_nil;

double unif_rand(void) {
  return log_call("unif_rand", {}, next_or(g_unif, fallback_uniform()));
}

double Rf_rnorm(double mean, double sd) {
  std::normal_distribution<double> d(mean, sd);
  const double fallback = d(g_engine);
  return log_call("Rf_rnorm", {mean, sd}, next_or(g_norm, fallback));
}

double Rf_rgamma(double shape, double scale) {
  const double fallback = fallback_gamma(shape, scale);
  return log_call("Rf_rgamma", {shape, scale}, next_or(g_gamma, fallback));
}

double Rf_rbeta(double a, double b) {
  double fallback = 0.5;
  if (g_beta.empty()) {
    const double x = fallback_gamma(a, 1.0);
    const double y = fallback_gamma(b, 1.0);
    fallback = (x + y > 0.0) ? x / (x + y) : 0.5;
  }
  return log_call("Rf_rbeta", {a, b}, next_or(g_beta, fallback));
}

double Rf_rchisq(double df) {
  const double fallback = fallback_gamma(df / 2.0, 2.0);
  return log_call("Rf_rchisq", {df}, next_or(g_chisq, fallback));
}

double Rf_rbinom(double n, double p) {
  double fallback = 0.0;
  if (g_binom.empty()) {
    std::binomial_distribution<int> d(static_cast<int>(n), p);
    fallback = d(g_engine);
  }
  return log_call("Rf_rbinom", {n, p}, next_or(g_binom, fallback));
}

void GetRNGstate(void) { log_call("GetRNGstate", {}, 0.0); }
void PutRNGstate(void) { log_call("PutRNGstate", {}, 0.0); }

void Rprintf(const char* format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  {
    HostSide bookkeeping;
    g_output += buf;
  }
  log_call("Rprintf", {}, 0.0, buf);
}

void R_CheckUserInterrupt(void) {
  log_call("R_CheckUserInterrupt", {}, 0.0);
  g_checks++;
  if (g_stop_at == 0 || g_checks != g_stop_at) return;
  signal(g_stop_kind == CheckStop::Interrupt ? interrupt_condition()
                                             : error_condition(host::kTimeLimitMessage));
}

void Rf_onintr(void) {
  log_call("Rf_onintr", {}, 0.0);
  signal(interrupt_condition());
}

void Rf_error(const char* format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  log_call("Rf_error", {}, 0.0, buf);
  signal(error_condition(buf));
}

SEXP Rf_protect(SEXP s) { return s; }
void Rf_unprotect(int) {}

SEXP Rf_allocVector(SEXPTYPE type, R_xlen_t length) {
  HostSide bookkeeping;
  SEXP v = new_object(static_cast<int>(type));
  v->elements.assign(static_cast<std::size_t>(length), R_NilValue);
  return v;
}

SEXP Rf_mkChar(const char* text) { return make_chars(text); }
void SET_STRING_ELT(SEXP x, R_xlen_t i, SEXP v) { x->elements.at(static_cast<std::size_t>(i)) = v; }
SEXP STRING_ELT(SEXP x, R_xlen_t i) { return x->elements.at(static_cast<std::size_t>(i)); }
SEXP VECTOR_ELT(SEXP x, R_xlen_t i) { return x->elements.at(static_cast<std::size_t>(i)); }
int TYPEOF(SEXP x) { return x->type; }
R_len_t Rf_length(SEXP x) { return static_cast<R_len_t>(x->elements.size()); }
const char* R_CHAR(SEXP x) { return x->chars.c_str(); }

Rboolean Rf_inherits(SEXP x, const char* klass) {
  for (const std::string& c : x->classes)
    if (c == klass) return TRUE;
  return FALSE;
}

Rboolean R_ToplevelExec(void (*fun)(void*), void* data) {
  log_call("R_ToplevelExec", {}, 0.0);
  std::jmp_buf buf;
  {
    HostSide bookkeeping;
    g_frames.push_back({FrameKind::Toplevel, &buf, {}});
  }
  if (setjmp(buf) != 0) return FALSE;
  fun(data);
  g_frames.pop_back();
  return TRUE;
}

// Runs body in a frame that takes the conditions of the classes in conds and
// hands them to handler, as R's tryCatch with an exiting handler does.
SEXP R_tryCatch(SEXP (*body)(void*), void* bdata, SEXP conds,
                SEXP (*handler)(SEXP, void*), void* hdata, void (*finally)(void*),
                void* fdata) {
  log_call("R_tryCatch", {}, 0.0);
  std::jmp_buf buf;
  {
    HostSide bookkeeping;
    std::vector<std::string> classes;
    for (SEXP c : conds->elements) classes.push_back(c->chars);
    g_frames.push_back({FrameKind::TryCatch, &buf, std::move(classes)});
  }
  SEXP value;
  if (setjmp(buf) == 0) {
    value = body(bdata);
    g_frames.pop_back();
  } else {
    value = handler != nullptr ? handler(g_condition, hdata) : R_NilValue;
  }
  if (finally != nullptr) finally(fdata);
  return value;
}

}  // extern "C"

// The core's clock (foundation/host.h), scripted by host::clock_step.
double host_clock_seconds() {
  g_clock += g_clock_step;
  return g_clock;
}
