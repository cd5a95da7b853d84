// Registers the native routines: the six that R reaches through .C and the
// .Call doors of the samplers and the graph routines.  Dynamic lookup is
// off, but symbols are not forced, so both .C(C_name, ...) inside the
// package and .C("name", ..., PACKAGE = "chordmix") from outside reach them.
// The argument types let .C refuse a vector of the wrong type before the
// core reads it.
#include "dpm/dpm_routines.h"
#include "graph/graph.h"
#include "ihmm/ihmm_routine.h"
#include "rapi/estimate_calls.h"
#include "rapi/fit_calls.h"
#include "rapi/graph_calls.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

namespace {

R_NativePrimitiveArgType graph_nine_ints[] = {INTSXP, INTSXP, INTSXP, INTSXP, INTSXP,
                                              INTSXP, INTSXP, INTSXP, INTSXP};
R_NativePrimitiveArgType fill_in_args[] = {INTSXP, INTSXP};
R_NativePrimitiveArgType dmp_args[] = {REALSXP, INTSXP, INTSXP, INTSXP,
                                       INTSXP,  INTSXP, INTSXP, INTSXP};
R_NativePrimitiveArgType ihmm_args[] = {
    REALSXP,  // x
    INTSXP,   // n
    INTSXP,   // p
    INTSXP,   // n_burn
    INTSXP,   // n_reps
    REALSXP,  // stirling_table
    INTSXP,   // stirling_dim
    INTSXP,   // co_clust
    INTSXP,   // edge_counts
    REALSXP,  // alpha_trace
    REALSXP,  // gamma_trace
    INTSXP,   // n_comp_trace
    INTSXP,   // reserved_int_1
    REALSXP,  // reserved_1
    REALSXP,  // reserved_2
    REALSXP,  // reserved_3
    INTSXP,   // print_every
    INTSXP,   // reserved_int_2
    REALSXP,  // reserved_4
};

// The detour through void (*)(void) is the sanctioned way to store any
// function pointer in DL_FUNC without a cast-function-type warning.
#define ROUTINE(name, n, types) \
  {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), n, types}

const R_CMethodDef c_methods[] = {
    ROUTINE(is_decomposable, 9, graph_nine_ints),
    ROUTINE(make_fill_in, 2, fill_in_args),
    ROUTINE(get_mpsub_R, 9, graph_nine_ints),
    ROUTINE(run_dmp_routine, 8, dmp_args),
    ROUTINE(run_dmp_slice_routine, 8, dmp_args),
    ROUTINE(run_iHMM_routine, 19, ihmm_args),
    {NULL, NULL, 0, NULL}};

#undef ROUTINE

#define CALL_ROUTINE(name, n) \
  {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), n}

const R_CallMethodDef call_methods[] = {
    CALL_ROUTINE(chordmix_dpm_fit, 7),
    CALL_ROUTINE(chordmix_ihmm_fit, 6),
    CALL_ROUTINE(chordmix_decompose_graph, 2),
    CALL_ROUTINE(chordmix_fill_in, 1),
    CALL_ROUTINE(chordmix_prime_subgraphs, 2),
    CALL_ROUTINE(chordmix_log_predictive, 4),
    CALL_ROUTINE(chordmix_max_threads, 0),
    CALL_ROUTINE(chordmix_partition_search, 5),
    CALL_ROUTINE(chordmix_cluster_affinity, 2),
    CALL_ROUTINE(chordmix_subset_co_clustering, 2),
    {NULL, NULL, 0}};

#undef CALL_ROUTINE

}  // namespace

extern "C" void R_init_chordmix(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
