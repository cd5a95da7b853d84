// The .Call door of the summaries of label draws.  Arguments are checked and
// every R result allocated before the first C++ object with a destructor
// exists; the core writes into the result, and an allocation failure inside
// it is raised only once its objects are gone.
#include "rapi/estimate_calls.h"

#include <cstring>
#include <new>
#include <vector>

#include "sampler/partitions.h"

namespace {

// Three entry points share one path: read_draws and the checkers turn R's arguments into plain
// pointers and sizes, run_core does the C++ work, and the result goes back in R memory allocated
// beforehand. Labels and item numbers are 1-based on R's side and 0-based in the vectors handed to
// the core, so zero_based converts on the way in and the search adds 1 on the way out. A Draws
// only borrows the matrix, which R stores by column: draw m of item i, both from 0, sits at m + i
// * M.
struct Draws {
  const int* labels;
  int M;
  int n;
};

// An M x n integer matrix of labels 1..n; an R error otherwise.
Draws read_draws(SEXP draws) {
  if (TYPEOF(draws) != INTSXP || !Rf_isMatrix(draws) || Rf_nrows(draws) < 1 ||
      Rf_ncols(draws) < 1)
    Rf_error("'draws' must be an integer matrix of at least one draw and one item");
  Draws d = {INTEGER(draws), Rf_nrows(draws), Rf_ncols(draws)};
  // The cell count can pass the int range although M and n each fit: 50000 draws of 50000 items
  // make 2.5e9 cells.
  const R_xlen_t size = Rf_xlength(draws);
  for (R_xlen_t k = 0; k < size; k++)
    if (d.labels[k] == NA_INTEGER || d.labels[k] < 1 || d.labels[k] > d.n)
      Rf_error("'draws' must hold labels from 1 to the number of items");
  return d;
}

// n labels 1..most, or 1..n when most is 0; an R error naming `what` otherwise.
void check_labels(SEXP labels, int n, int most, const char* what) {
  if (TYPEOF(labels) != INTSXP || Rf_xlength(labels) != n)
    Rf_error("'%s' must be %d integers", what, n);
  const int top = most > 0 ? most : n;
  for (int i = 0; i < n; i++)
    if (INTEGER(labels)[i] == NA_INTEGER || INTEGER(labels)[i] < 1 || INTEGER(labels)[i] > top)
      Rf_error("'%s' must hold values from 1 to %d", what, top);
}

// A permutation of 1..n; an R error otherwise.
void check_order(SEXP order, int n) {
  // The range check has to come first, as each value less 1 then indexes seen. With n values in
  // 1..n, finding no repeat is enough to prove a permutation: for n = 3, the order 1, 3, 3 fails
  // at the second 3.
  check_labels(order, n, n, "orders");
  std::vector<char> seen(n, 0);
  for (int i = 0; i < n; i++) {
    char& s = seen[INTEGER(order)[i] - 1];
    if (s) Rf_error("'orders' must be permutations of 1..%d", n);
    s = 1;
  }
}

// Works on a copy, so R's own vector stays as it was. Check the values first: NA_INTEGER is the
// smallest int, and subtracting 1 from it would overflow.
std::vector<int> zero_based(SEXP v) {
  std::vector<int> out(INTEGER(v), INTEGER(v) + Rf_xlength(v));
  for (int& x : out) x--;
  return out;
}

// Runs the core's work, fn(), then raises its allocation failure, if any,
// once the core's objects are gone.
template <class Fn>
void run_core(Fn fn) {
  bool failed = false;
  try {
    fn();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // This jump skips the caller's Rf_unprotect; R resets its protection stack itself when an error
  // unwinds.
  if (failed) Rf_error("not enough memory for the summary of the label draws");
}

}  // namespace

SEXP chordmix_partition_search(SEXP draws, SEXP loss, SEXP starts, SEXP orders,
                               SEXP max_sweeps) {
  const Draws d = read_draws(draws);
  if (TYPEOF(loss) != INTSXP || Rf_xlength(loss) != 1 ||
      (INTEGER(loss)[0] != 0 && INTEGER(loss)[0] != 1))
    Rf_error("'loss' must be 0 (VI) or 1 (Binder)");
  if (TYPEOF(starts) != VECSXP || TYPEOF(orders) != VECSXP ||
      Rf_xlength(starts) != Rf_xlength(orders) || Rf_xlength(starts) < 1)
    Rf_error("'starts' and 'orders' must be lists of the same length, at least 1");
  // Every run is checked before the search begins, because an R error raised inside run_core would
  // jump over the destructors of live vectors.
  for (R_xlen_t r = 0; r < Rf_xlength(starts); r++) {
    if (!Rf_isNull(VECTOR_ELT(starts, r))) check_labels(VECTOR_ELT(starts, r), d.n, 0, "starts");
    check_order(VECTOR_ELT(orders, r), d.n);
  }
  if (TYPEOF(max_sweeps) != INTSXP || Rf_xlength(max_sweeps) != 1 || INTEGER(max_sweeps)[0] < 1)
    Rf_error("'max_sweeps' must be one integer of at least 1");
  SEXP best_labels = Rf_protect(Rf_allocVector(INTSXP, d.n));
  SEXP best_loss = Rf_protect(Rf_allocVector(REALSXP, 1));
  run_core([&] {
    PartitionSearch search(d.labels, d.M, d.n,
                           INTEGER(loss)[0] == 0 ? PartitionLoss::VI : PartitionLoss::Binder);
    double best = 0;
    for (R_xlen_t r = 0; r < Rf_xlength(starts); r++) {
      const std::vector<int> order = zero_based(VECTOR_ELT(orders, r));
      SEXP start = VECTOR_ELT(starts, r);
      const std::vector<int> labels =
          Rf_isNull(start) ? search.allocate_and_improve(order, INTEGER(max_sweeps)[0])
                           : search.improve(zero_based(start), order, INTEGER(max_sweeps)[0]);
      const double value = search.expected_loss(labels);
      // The first run is taken whatever its loss, so the initial 0 in best is never compared. A
      // later run must win by more than 1e-12, which leaves ties and rounding noise with the
      // earlier one: losses 0.50, 0.50, 0.42 keep run 0, then run 2.
      if (r == 0 || value < best - 1e-12) {
        best = value;
        for (int i = 0; i < d.n; i++) INTEGER(best_labels)[i] = labels[i] + 1;
      }
    }
    REAL(best_loss)[0] = best;
  });
  SEXP out = Rf_protect(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, best_labels);
  SET_VECTOR_ELT(out, 1, best_loss);
  SEXP names = Rf_allocVector(STRSXP, 2);
  // Attaching names to the protected list before the next allocation keeps it reachable, so it
  // needs no protection of its own and the count below stays at 3.
  Rf_setAttrib(out, R_NamesSymbol, names);
  SET_STRING_ELT(names, 0, Rf_mkChar("labels"));
  SET_STRING_ELT(names, 1, Rf_mkChar("expected_loss"));
  Rf_unprotect(3);
  return out;
}

SEXP chordmix_cluster_affinity(SEXP draws, SEXP labels) {
  const Draws d = read_draws(draws);
  check_labels(labels, d.n, 0, "labels");
  int K = 0;
  // K is the largest label, not the number of distinct ones: labels 1, 3, 3 give three columns.
  for (int i = 0; i < d.n; i++) K = INTEGER(labels)[i] > K ? INTEGER(labels)[i] : K;
  SEXP out = Rf_protect(Rf_allocMatrix(REALSXP, d.n, K));
  run_core([&] {
    PartitionSearch table(d.labels, d.M, d.n, PartitionLoss::Binder);
    const std::vector<double> sums = table.affinity(zero_based(labels));
    // Labels without members give zero columns.
    std::memset(REAL(out), 0, sizeof(double) * static_cast<size_t>(d.n) * K);
    // The length comes from sums, so cells beyond it keep the zeros set above.
    std::memcpy(REAL(out), sums.data(), sizeof(double) * sums.size());
  });
  Rf_unprotect(1);
  return out;
}

SEXP chordmix_subset_co_clustering(SEXP draws, SEXP subset) {
  const Draws d = read_draws(draws);
  if (TYPEOF(subset) != INTSXP || Rf_xlength(subset) < 1 || Rf_xlength(subset) > d.n)
    Rf_error("'subset' must be from 1 to %d integers", d.n);
  const int m = static_cast<int>(Rf_xlength(subset));
  for (int a = 0; a < m; a++)
    if (INTEGER(subset)[a] == NA_INTEGER || INTEGER(subset)[a] < 1 || INTEGER(subset)[a] > d.n)
      Rf_error("'subset' must hold values from 1 to %d", d.n);
  SEXP out = Rf_protect(Rf_allocMatrix(INTSXP, m, m));
  run_core([&] {
    const std::vector<int> counts = subset_co_clustering(d.labels, d.M, zero_based(subset));
    // Sharing a label is symmetric, so the matrix reads the same by row or by column and needs no
    // transposing for R.
    std::memcpy(INTEGER(out), counts.data(), sizeof(int) * counts.size());
  });
  Rf_unprotect(1);
  return out;
}
