// The .Call door of the samplers: reads R's arguments into the core's model,
// plan and outputs, runs the same core as the .C routines, and hands back a
// list.  Everything R could object to is checked before the first C++ object
// with a destructor exists, and the run's own stop is raised only after those
// objects are gone, so no jump crosses a live one.
#include "rapi/fit_calls.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "dpm/dpm_routines.h"
#include "foundation/host.h"
#include "foundation/parallel.h"
#include "ihmm/ihmm_routine.h"
#include "sampler/component_state.h"

namespace {

SEXP list_element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// A model field that must be a double vector of length n with every entry
// finite; its values when it is, else an R error naming it.
const double* model_doubles(SEXP model, const char* name, R_xlen_t n) {
  SEXP v = list_element(model, name);
  if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
    Rf_error("model field '%s' must be a double vector of length %d", name, static_cast<int>(n));
  const double* d = REAL(v);
  for (R_xlen_t i = 0; i < n; i++)
    if (!std::isfinite(d[i])) Rf_error("model field '%s' must be finite", name);
  return d;
}

double model_positive(SEXP model, const char* name) {
  const double v = *model_doubles(model, name, 1);
  if (!(v > 0)) Rf_error("model field '%s' must be positive", name);
  return v;
}

// The model fields, read and checked; the GgmModel is built from them once
// R can no longer object.
struct ModelArgs {
  double df;
  const double* scale;
  const double* mean;
  double mean_weight;
  double edge_prob;
  int n_start;
  const double* alpha;  // start, shape, rate
  const double* gamma;  // start, shape, rate; null for the mixtures
  int split_merge;      // attempts per sweep; 0 when the field is absent
  const double* kappa;  // start, shape1, shape2 (0, 0: rho held); null when absent
  bool beam;            // the HMM's beam sampler (field "sampler" 1)
  int threads;          // 1 when the field is absent
  bool cached_factors;  // the rule of that name; true when the field is absent
};

// An optional model field holding one integer of at least 1, else fallback.
int model_count(SEXP model, const char* name, int fallback) {
  SEXP v = list_element(model, name);
  if (Rf_isNull(v)) return fallback;
  if (TYPEOF(v) != INTSXP || Rf_xlength(v) != 1 || INTEGER(v)[0] == NA_INTEGER ||
      INTEGER(v)[0] < 1)
    Rf_error("model field '%s' must be one integer of at least 1", name);
  return INTEGER(v)[0];
}

ModelArgs read_model(SEXP model, int p, bool with_gamma) {
  if (TYPEOF(model) != VECSXP || Rf_isNull(Rf_getAttrib(model, R_NamesSymbol)))
    Rf_error("'model' must be a named list");
  ModelArgs m;
  m.df = model_positive(model, "df");
  m.scale = model_doubles(model, "scale", static_cast<R_xlen_t>(p) * p);
  m.mean = model_doubles(model, "mean", p);
  m.mean_weight = model_positive(model, "mean_weight");
  m.edge_prob = *model_doubles(model, "edge_prob", 1);
  if (!(m.edge_prob > 0 && m.edge_prob < 1)) Rf_error("model field 'edge_prob' must lie in (0, 1)");
  SEXP n_start = list_element(model, "n_start");
  if (TYPEOF(n_start) != INTSXP || Rf_xlength(n_start) != 1 || INTEGER(n_start)[0] < 1)
    Rf_error("model field 'n_start' must be one integer of at least 1");
  m.n_start = INTEGER(n_start)[0];
  SEXP split_merge = list_element(model, "split_merge");
  m.split_merge = 0;
  if (!Rf_isNull(split_merge)) {
    if (TYPEOF(split_merge) != INTSXP || Rf_xlength(split_merge) != 1 ||
        INTEGER(split_merge)[0] < 0 || INTEGER(split_merge)[0] == NA_INTEGER)
      Rf_error("model field 'split_merge' must be one integer of at least 0");
    m.split_merge = INTEGER(split_merge)[0];
  }
  m.threads = model_count(model, "threads", 1);
  m.cached_factors = true;
  SEXP cached = list_element(model, "cached_factors");
  if (!Rf_isNull(cached)) {
    if (TYPEOF(cached) != LGLSXP || Rf_xlength(cached) != 1 || LOGICAL(cached)[0] == NA_LOGICAL)
      Rf_error("model field 'cached_factors' must be TRUE or FALSE");
    m.cached_factors = LOGICAL(cached)[0] == 1;
  }
  m.kappa = nullptr;
  m.beam = false;
  if (with_gamma) {
    if (!Rf_isNull(list_element(model, "kappa"))) {
      m.kappa = model_doubles(model, "kappa", 3);
      const double* k = m.kappa;
      if (!(k[0] >= 0 && ((k[1] > 0 && k[2] > 0) || (k[1] == 0 && k[2] == 0))))
        Rf_error("model field 'kappa' must hold a start >= 0 and two positive shapes or both 0");
    }
    SEXP sampler = list_element(model, "sampler");
    if (!Rf_isNull(sampler)) {
      if (TYPEOF(sampler) != INTSXP || Rf_xlength(sampler) != 1 ||
          (INTEGER(sampler)[0] != 0 && INTEGER(sampler)[0] != 1))
        Rf_error("model field 'sampler' must be 0 (Gibbs) or 1 (beam)");
      m.beam = INTEGER(sampler)[0] == 1;
    }
  }
  m.alpha = model_doubles(model, "alpha", 3);
  m.gamma = with_gamma ? model_doubles(model, "gamma", 3) : nullptr;
  // A shape and rate of 0 hold the concentration at its start.
  for (const double* c : {m.alpha, m.gamma})
    if (c != nullptr && !(c[0] > 0 && ((c[1] > 0 && c[2] > 0) || (c[1] == 0 && c[2] == 0))))
      Rf_error("a concentration's start must be positive, its shape and rate positive or both 0");
  return m;
}

// The core's model from the fields read (its scale and mean allocate).
GgmModel build_model(const ModelArgs& m, int p) {
  GgmModel model = GgmModel::defaults(p);
  model.delta = m.df;
  model.prior_scale = Mat(p, p, m.scale);
  model.prior_mean.assign(m.mean, m.mean + p);
  model.kappa0 = m.mean_weight;
  model.edge_prob = m.edge_prob;
  // The full posterior scale and the sound rules: the .C routines alone keep
  // chordmix 0.1.0's.
  model.mean_term = true;
  model.rules = SamplerRules::sound();
  model.rules.cached_factors = m.cached_factors;
  model.threads = m.threads;
  model.n_start = m.n_start;
  model.split_merge = m.split_merge;
  model.alpha = {m.alpha[0], {m.alpha[1], m.alpha[2]}, m.alpha[1] == 0};
  if (m.gamma != nullptr) model.gamma = {m.gamma[0], {m.gamma[1], m.gamma[2]}, m.gamma[1] == 0};
  if (m.kappa != nullptr) model.sticky = {m.kappa[0], m.kappa[1], m.kappa[2], m.kappa[1] == 0};
  model.ihmm_sampler = m.beam ? IhmmSampler::Beam : IhmmSampler::Gibbs;
  return model;
}

// run(model) on the model built from m.  Building it allocates, so running
// out of memory there ends as in the run itself, with a stop for the caller
// to raise once the model is gone, never as an exception leaving the .Call.
template <class Run>
HostStop run_on_model(const ModelArgs& m, int p, Run run) {
  try {
    const GgmModel model = build_model(m, p);
    return run(model);
  } catch (const std::bad_alloc&) {
    return HostStop(HostStop::Kind::Error, "not enough memory for the sampler");
  }
}

// The run's arguments other than the model, checked.
struct RunArgs {
  const double* x;
  int n;
  int p;
  int n_burn;
  int n_reps;
  int thin;
  int n_kept;
  int print_every;
  int label_every;  // 0: the co-clustering counts in place of label draws
};

RunArgs read_run(SEXP x, SEXP sweeps, SEXP label_every) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rf_error("'x' must be a double matrix");
  RunArgs r;
  r.x = REAL(x);
  r.n = Rf_nrows(x);
  r.p = Rf_ncols(x);
  if (r.n < 1 || r.p < 1) Rf_error("'x' must have at least one row and one column");
  if (TYPEOF(sweeps) != INTSXP || (Rf_xlength(sweeps) != 3 && Rf_xlength(sweeps) != 4))
    Rf_error("'sweeps' must be integers: burn-in, recorded sweeps, thinning[, print interval]");
  r.n_burn = INTEGER(sweeps)[0];
  r.n_reps = INTEGER(sweeps)[1];
  r.thin = INTEGER(sweeps)[2];
  r.print_every = Rf_xlength(sweeps) == 4 ? INTEGER(sweeps)[3] : 0;
  if (r.print_every == NA_INTEGER) Rf_error("'sweeps' out of range");
  if (r.n_burn < 0 || r.n_reps < 0 || r.thin < 1) Rf_error("'sweeps' out of range");
  r.n_kept = r.n_reps / r.thin;
  if (TYPEOF(label_every) != INTSXP || Rf_xlength(label_every) != 1 ||
      INTEGER(label_every)[0] == NA_INTEGER || INTEGER(label_every)[0] < 0)
    Rf_error("'label_every' must be one integer of at least 0");
  r.label_every = INTEGER(label_every)[0];
  for (R_xlen_t i = 0; i < Rf_xlength(x); i++)
    if (!std::isfinite(r.x[i])) Rf_error("'x' must be finite");
  return r;
}

// The 1-based start labels as 0-based ones in a new (protected) integer
// vector, or R_NilValue for the random start.
SEXP read_start(SEXP start, int n, int n_start) {
  if (Rf_isNull(start)) return R_NilValue;
  if (TYPEOF(start) != INTSXP || Rf_xlength(start) != n)
    Rf_error("'start' must be NULL or %d integer labels", n);
  SEXP zero_based = Rf_protect(Rf_allocVector(INTSXP, n));
  for (int i = 0; i < n; i++) {
    const int label = INTEGER(start)[i];
    if (label == NA_INTEGER || label < 1 || label > n_start)
      Rf_error("'start' labels must lie in 1..%d", n_start);
    INTEGER(zero_based)[i] = label - 1;
  }
  Rf_unprotect(1);
  return zero_based;
}

// Progress reports call the R function progress(done, total, phase).
void report_to_r(void* context, int done, int total, const char* phase) {
  SEXP fn = static_cast<SEXP>(context);
  SEXP call = Rf_protect(Rf_lang4(fn, Rf_ScalarInteger(done), Rf_ScalarInteger(total),
                                  Rf_mkString(phase)));
  Rf_eval(call, R_GlobalEnv);
  Rf_unprotect(1);
}

const double kProgressSeconds = 0.2;

SEXP new_int_matrix(int nrow, int ncol) {
  SEXP m = Rf_protect(Rf_allocMatrix(INTSXP, nrow, ncol));
  std::memset(INTEGER(m), 0, sizeof(int) * static_cast<size_t>(nrow) * ncol);
  Rf_unprotect(1);
  return m;
}

// The result list: co_clust (n x n, or NULL when label draws are kept),
// edge_counts, traces (named columns), labels (every label_every-th kept
// sweep, or NULL).  Protects one object, the list.
SEXP new_result(const RunArgs& r, const char* const* trace_names, const SEXPTYPE* trace_types,
                int n_traces) {
  const char* names[] = {"co_clust", "edge_counts", "traces", "labels"};
  SEXP out = Rf_protect(Rf_allocVector(VECSXP, 4));
  SEXP out_names = Rf_allocVector(STRSXP, 4);
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  for (int i = 0; i < 4; i++) SET_STRING_ELT(out_names, i, Rf_mkChar(names[i]));
  if (r.label_every == 0) SET_VECTOR_ELT(out, 0, new_int_matrix(r.n, r.n));
  const R_xlen_t n_edges = static_cast<R_xlen_t>(r.n) * (r.p * (r.p - 1) / 2);
  SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, n_edges));
  SEXP traces = Rf_allocVector(VECSXP, n_traces);
  SET_VECTOR_ELT(out, 2, traces);
  SEXP trace_names_sexp = Rf_allocVector(STRSXP, n_traces);
  Rf_setAttrib(traces, R_NamesSymbol, trace_names_sexp);
  for (int k = 0; k < n_traces; k++) {
    SET_STRING_ELT(trace_names_sexp, k, Rf_mkChar(trace_names[k]));
    SET_VECTOR_ELT(traces, k, Rf_allocVector(trace_types[k], r.n_kept));
  }
  if (r.label_every > 0) SET_VECTOR_ELT(out, 3, new_int_matrix(r.n_kept / r.label_every, r.n));
  return out;
}

int* ints_or_null(SEXP v) { return Rf_isNull(v) ? nullptr : INTEGER(v); }

// The count and label arrays of a result list as the core's outputs; the
// caller adds the traces it keeps.
FitOutputs outputs_of(SEXP out, const RunArgs& r) {
  FitOutputs o;
  o.co_clust = ints_or_null(VECTOR_ELT(out, 0));
  o.edge_counts = INTEGER(VECTOR_ELT(out, 1));
  o.n_kept = r.n_kept;
  o.labels = ints_or_null(VECTOR_ELT(out, 3));
  o.label_every = r.label_every > 0 ? r.label_every : 1;
  return o;
}

sampler::SweepPlan plan_of(const RunArgs& r, const sampler::ProgressSink* sink) {
  return sampler::SweepPlan{r.n_burn, r.n_reps, r.thin, r.print_every, sink};
}

void check_progress(SEXP progress) {
  if (!Rf_isNull(progress) && !Rf_isFunction(progress))
    Rf_error("'progress' must be NULL or a function");
}

}  // namespace

SEXP chordmix_dpm_fit(SEXP x, SEXP sampler_code, SEXP sweeps, SEXP model, SEXP start,
                      SEXP label_every, SEXP progress) {
  const RunArgs r = read_run(x, sweeps, label_every);
  const ModelArgs m = read_model(model, r.p, false);
  if (TYPEOF(sampler_code) != INTSXP || Rf_xlength(sampler_code) != 1 ||
      (INTEGER(sampler_code)[0] != 0 && INTEGER(sampler_code)[0] != 1))
    Rf_error("'sampler' must be 0 (collapsed Gibbs) or 1 (slice)");
  const MixtureSampler which =
      INTEGER(sampler_code)[0] == 1 ? MixtureSampler::Slice : MixtureSampler::CollapsedGibbs;
  check_progress(progress);
  SEXP start0 = Rf_protect(read_start(start, r.n, m.n_start));
  const char* trace_names[] = {"n_clusters", "alpha"};
  const SEXPTYPE trace_types[] = {INTSXP, REALSXP};
  SEXP out = new_result(r, trace_names, trace_types, 2);
  SEXP traces = VECTOR_ELT(out, 2);
  FitOutputs outputs = outputs_of(out, r);
  outputs.n_occupied = INTEGER(VECTOR_ELT(traces, 0));
  outputs.alpha = REAL(VECTOR_ELT(traces, 1));
  const sampler::ProgressSink sink = {report_to_r, progress, kProgressSeconds};
  const HostStop stop = run_on_model(m, r.p, [&](const GgmModel& core_model) {
    return fit_mixture(which, r.x, r.n, core_model, Rf_isNull(start0) ? nullptr : INTEGER(start0),
                       plan_of(r, Rf_isNull(progress) ? nullptr : &sink), outputs);
  });
  host_raise(stop);
  Rf_unprotect(2);
  return out;
}

SEXP chordmix_ihmm_fit(SEXP x, SEXP sweeps, SEXP model, SEXP start, SEXP label_every,
                       SEXP progress) {
  const RunArgs r = read_run(x, sweeps, label_every);
  const ModelArgs m = read_model(model, r.p, true);
  check_progress(progress);
  SEXP start0 = Rf_protect(read_start(start, r.n, m.n_start));
  const char* trace_names[] = {"n_states", "n_occupied", "alpha", "gamma", "kappa"};
  const SEXPTYPE trace_types[] = {INTSXP, INTSXP, REALSXP, REALSXP, REALSXP};
  SEXP out = new_result(r, trace_names, trace_types, 5);
  SEXP traces = VECTOR_ELT(out, 2);
  FitOutputs outputs = outputs_of(out, r);
  outputs.n_listed = INTEGER(VECTOR_ELT(traces, 0));
  outputs.n_occupied = INTEGER(VECTOR_ELT(traces, 1));
  outputs.alpha = REAL(VECTOR_ELT(traces, 2));
  outputs.gamma = REAL(VECTOR_ELT(traces, 3));
  outputs.kappa = REAL(VECTOR_ELT(traces, 4));
  const sampler::ProgressSink sink = {report_to_r, progress, kProgressSeconds};
  const HostStop stop = run_on_model(m, r.p, [&](const GgmModel& core_model) {
    return fit_ihmm(r.x, r.n, core_model, Rf_isNull(start0) ? nullptr : INTEGER(start0),
                    plan_of(r, Rf_isNull(progress) ? nullptr : &sink), outputs);
  });
  host_raise(stop);
  Rf_unprotect(2);
  return out;
}

namespace {

// A state with no sampler: the rows to score, so that LogPredictive reads
// them as the samplers read theirs.
class ScoringState : public ComponentState {
 public:
  ScoringState(const double* rows, int n, GgmModel model)
      : ComponentState(rows, n, std::move(model)) {}
};

const double* double_matrix(SEXP x, const char* name, int p) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_ncols(x) != p)
    Rf_error("'%s' must be a double matrix of %d columns", name, p);
  const double* d = REAL(x);
  for (R_xlen_t i = 0; i < Rf_xlength(x); i++)
    if (!std::isfinite(d[i])) Rf_error("'%s' must be finite", name);
  return d;
}

}  // namespace

SEXP chordmix_log_predictive(SEXP members, SEXP new_rows, SEXP graph, SEXP model) {
  if (TYPEOF(graph) != INTSXP || !Rf_isMatrix(graph) || Rf_nrows(graph) != Rf_ncols(graph) ||
      Rf_nrows(graph) < 1)
    Rf_error("'graph' must be a square integer matrix");
  const int p = Rf_nrows(graph);
  const int* adj = INTEGER(graph);
  for (int a = 0; a < p; a++)
    for (int b = 0; b < p; b++) {
      const int e = adj[a + static_cast<R_xlen_t>(b) * p];
      if ((e != 0 && e != 1) || e != adj[b + static_cast<R_xlen_t>(a) * p] || (a == b && e != 0))
        Rf_error("'graph' must be a symmetric 0/1 matrix with a zero diagonal");
    }
  const double* x = double_matrix(members, "members", p);
  const double* y = double_matrix(new_rows, "new_rows", p);
  const int m = Rf_nrows(members);
  const int r = Rf_nrows(new_rows);
  if (TYPEOF(model) != VECSXP || Rf_isNull(Rf_getAttrib(model, R_NamesSymbol)))
    Rf_error("'model' must be a named list");
  const double df = model_positive(model, "df");
  const double* scale = model_doubles(model, "scale", static_cast<R_xlen_t>(p) * p);
  const double* mean = model_doubles(model, "mean", p);
  const double mean_weight = model_positive(model, "mean_weight");
  SEXP out = Rf_protect(Rf_allocVector(REALSXP, r));
  double* density = REAL(out);
  bool out_of_memory = false;
  try {
    GgmModel core = GgmModel::defaults(p);
    core.delta = df;
    core.prior_scale = Mat(p, p, scale);
    core.prior_mean.assign(mean, mean + p);
    core.kappa0 = mean_weight;
    core.mean_term = true;
    core.rules = SamplerRules::sound();
    // Members first, then the new rows, one observation per row.
    std::vector<double> rows(static_cast<std::size_t>(m + r) * p);
    for (int j = 0; j < p; j++) {
      for (int i = 0; i < m; i++)
        rows[i + static_cast<std::size_t>(j) * (m + r)] = x[i + static_cast<R_xlen_t>(j) * m];
      for (int i = 0; i < r; i++)
        rows[m + i + static_cast<std::size_t>(j) * (m + r)] = y[i + static_cast<R_xlen_t>(j) * r];
    }
    const ScoringState state(rows.data(), m + r, std::move(core));
    GGM_CLASS component(state.model, false);
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++) component.graph->Edge[a][b] = adj[a + static_cast<R_xlen_t>(b) * p];
    component.ListCliques();
    for (int i = 0; i < m; i++) component.AddObs(state.X, i);
    for (int i = 0; i < r; i++) density[i] = state.LogPredictive(m + i, component);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (out_of_memory) Rf_error("not enough memory to score the new rows");
  Rf_unprotect(1);
  return out;
}

SEXP chordmix_max_threads() { return Rf_ScalarInteger(parallel_max_threads()); }
