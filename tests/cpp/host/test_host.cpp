// Definitions of the host symbols the core links against in the unit tests.
#include "test_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>

#include "foundation/host.h"

namespace {

std::vector<host::Call> g_log;
std::string g_output;
std::deque<double> g_unif, g_norm, g_gamma, g_beta, g_chisq, g_binom;
std::mt19937_64 g_engine(20261222);
int g_interrupt_at = 0;
int g_checks = 0;
std::vector<std::jmp_buf*> g_jumps;

struct chordmix_test_sexp_dummy {
  int unused;
} g_nil, g_cont;

double next_or(std::deque<double>& script, double fallback) {
  if (script.empty()) return fallback;
  const double v = script.front();
  script.pop_front();
  return v;
}

double log_call(const char* name, std::vector<double> args, double value,
                std::string text = std::string()) {
  g_log.push_back(host::Call{name, std::move(args), value, std::move(text)});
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

[[noreturn]] void jump_out() {
  if (g_jumps.empty()) {
    std::fprintf(stderr, "test host: interrupt with nowhere to jump\n");
    std::abort();
  }
  std::longjmp(*g_jumps.back(), 1);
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
  g_interrupt_at = 0;
  g_checks = 0;
  g_jumps.clear();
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
  g_interrupt_at = k;
  g_checks = 0;
}

bool run_expecting_jump(void (*fn)(void*), void* data) {
  std::jmp_buf buf;
  g_jumps.push_back(&buf);
  if (setjmp(buf) == 0) {
    fn(data);
    g_jumps.pop_back();
    return false;
  }
  g_jumps.pop_back();
  return true;
}

}  // namespace host

extern "C" {

double R_NegInf = -std::numeric_limits<double>::infinity();
SEXP R_NilValue = reinterpret_cast<SEXP>(&g_nil);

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
  g_output += buf;
  log_call("Rprintf", {}, 0.0, buf);
}

void R_CheckUserInterrupt(void) {
  log_call("R_CheckUserInterrupt", {}, 0.0);
  g_checks++;
  if (g_interrupt_at > 0 && g_checks == g_interrupt_at) jump_out();
}

void Rf_error(const char* format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  log_call("Rf_error", {}, 0.0, buf);
  jump_out();
}

SEXP Rf_protect(SEXP s) { return s; }
void Rf_unprotect(int) {}
SEXP R_MakeUnwindCont(void) { return reinterpret_cast<SEXP>(&g_cont); }
void R_ContinueUnwind(SEXP) { jump_out(); }

SEXP R_UnwindProtect(SEXP (*fun)(void*), void* data,
                     void (*cleanfun)(void*, Rboolean), void* cleandata,
                     SEXP cont) {
  std::jmp_buf buf;
  g_jumps.push_back(&buf);
  if (setjmp(buf) == 0) {
    SEXP result = fun(data);
    g_jumps.pop_back();
    cleanfun(cleandata, FALSE);
    return result;
  }
  g_jumps.pop_back();
  cleanfun(cleandata, TRUE);
  R_ContinueUnwind(cont);
}

}  // extern "C"
