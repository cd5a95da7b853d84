// Dense matrices and the few linear-algebra operations the graphical-model
// code needs, through BLAS dgemm and LAPACK dpotrf / dposv.
#include "foundation/mat.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/host.h"

namespace {

std::size_t size_of(int nrow, int ncol) {
  return static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol);
}

}  // namespace

Mat::Mat(int nrow_, int ncol_) : nrow(nrow_), ncol(ncol_), data(size_of(nrow_, ncol_), 0.0) {}

Mat::Mat(int nrow_, int ncol_, const double* src)
    : nrow(nrow_), ncol(ncol_), data(src, src + size_of(nrow_, ncol_)) {}

Mat Mat::identity(int p) {
  Mat I(p, p);
  I.set_iden();
  return I;
}

void Mat::set_iden() {
  for (int i = 0; i < nrow * nrow; i++) data[i] = 0.0;
  for (int i = 0; i < nrow; i++) data[i + i * nrow] = 1.0;
}

void Mat::reset(int nrow_, int ncol_) {
  nrow = nrow_;
  ncol = ncol_;
  data.assign(size_of(nrow_, ncol_), 0.0);
}

Mat Mat::sub_mat(int k, const int* idx) const {
  Mat S(k, k);
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) S.set(a, b, get(idx[a], idx[b]));
  return S;
}

void Mat::set_sub_mat(int k, const int* idx, const Mat& S) {
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) set(idx[a], idx[b], S.get(a, b));
}

void Mat::Add(const Mat& M) {
  for (int i = 0; i < nrow; i++)
    for (int j = 0; j < ncol; j++) set(i, j, get(i, j) + M.get(i, j));
}

void Mat::mult_const(double x) {
  for (double& v : data) v *= x;
}

namespace {

// LAPACK's block size for dpotrf: up to it, dpotrf hands the whole matrix to
// its recursive dpotrf2.
constexpr int kRecursiveCholesky = 64;

// The upper Cholesky factor of the n x n matrix at A (leading dimension lda)
// in place, by the recursive algorithm of reference LAPACK's dpotrf2
// (Gustavson 1997; Ahmad, Karlsson and Kagstrom's LAPACK 3.6 version), each
// product and sum in the order of reference BLAS's dtrsm and dsyrk, so that
// every double equals what reference dpotrf computes, without its
// per-call dispatch.  Below the diagonal is not read or written.  Returns 0,
// or like dpotrf's info the 1-based order of the first leading minor that is
// not positive definite.  O(n^3 / 3).
int cholesky_recursive(double* A, int n, int lda) {
  if (n == 1) {
    if (!(A[0] > 0.0)) return 1;  // also NaN
    A[0] = std::sqrt(A[0]);
    return 0;
  }
  const int n1 = n / 2;
  const int n2 = n - n1;
  const int info = cholesky_recursive(A, n1, lda);
  if (info != 0) return info;
  // A12 := U11^-T A12, column by column (dtrsm, left, upper, transposed).
  double* A12 = A + static_cast<std::size_t>(n1) * lda;
  for (int j = 0; j < n2; j++) {
    double* b = A12 + static_cast<std::size_t>(j) * lda;
    for (int i = 0; i < n1; i++) {
      const double* a_i = A + static_cast<std::size_t>(i) * lda;
      double t = b[i];
      for (int k = 0; k < i; k++) t = t - a_i[k] * b[k];
      b[i] = t / a_i[i];
    }
  }
  // A22 := A22 - A12^T A12 on the upper triangle (dsyrk, upper, transposed).
  double* A22 = A12 + n1;
  for (int j = 0; j < n2; j++) {
    const double* a_j = A12 + static_cast<std::size_t>(j) * lda;
    for (int i = 0; i <= j; i++) {
      const double* a_i = A12 + static_cast<std::size_t>(i) * lda;
      double t = 0.0;
      for (int l = 0; l < n1; l++) t = t + a_i[l] * a_j[l];
      double& c = A22[i + static_cast<std::size_t>(j) * lda];
      c = -t + c;
    }
  }
  const int info2 = cholesky_recursive(A22, n2, lda);
  return info2 == 0 ? 0 : info2 + n1;
}

}  // namespace

int cholesky_upper(double* A, int n) {
  if (n == 0) return 0;
  // An exactly diagonal matrix factors to the square roots of its diagonal:
  // the recursion's products are all exact zeros then.
  bool diagonal = true;
  for (int j = 1; j < n && diagonal; j++)
    for (int i = 0; i < j; i++)
      if (A[i + static_cast<std::size_t>(j) * n] != 0.0) {
        diagonal = false;
        break;
      }
  if (diagonal) {
    for (int i = 0; i < n; i++) {
      double& d = A[i + static_cast<std::size_t>(i) * n];
      if (!(d > 0.0)) return i + 1;
      d = std::sqrt(d);
    }
    return 0;
  }
  if (n <= kRecursiveCholesky) return cholesky_recursive(A, n, n);
  const char uplo = 'U';
  int info = 0;
  F77_CALL(dpotrf)(&uplo, &n, A, &n, &info FCONE);
  return info;
}

Mat Mat::chol() const {
  Mat U = *this;
  // A failed factorisation leaves no factor to draw from: NaN, which the
  // checks of the draws and densities stop at.
  if (cholesky_upper(U.data.data(), nrow) != 0) {
    for (double& v : U.data) v = std::numeric_limits<double>::quiet_NaN();
    return U;
  }
  // Below the diagonal the input's values are still there.
  for (int i = 1; i < nrow; i++)
    for (int j = 0; j < i; j++) U.set(i, j, 0.0);
  return U;
}

namespace {

// Makes M an nrow x ncol matrix whose entries a BLAS call with beta = 0 is
// about to write, so its old values are left as they are.
void shape(Mat& M, int nrow, int ncol) {
  M.nrow = nrow;
  M.ncol = ncol;
  M.data.resize(size_of(nrow, ncol));
}

// X = F^-1 for the symmetric positive definite F, which dposv overwrites:
// it solves F X = I, the right-hand side the identity whatever the model.
void invert_overwrite(Mat& F, Mat& X) {
  X.reset(F.nrow, F.nrow);
  X.set_iden();
  int n = F.nrow;
  if (n == 0) return;
  const char uplo = 'U';
  int info = 0;
  F77_CALL(dposv)(&uplo, &n, &n, F.data.data(), &n, X.data.data(), &n, &info FCONE);
  // F not positive definite: no inverse, NaN, which the checks stop at.
  if (info != 0)
    for (double& v : X.data) v = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

Mat Mat::invert() const {
  Mat F = *this;
  Mat X(0, 0);
  invert_overwrite(F, X);
  return X;
}

namespace {

// Log-determinant of the n x n column-major F, which the factorisation
// overwrites; NaN when F is not positive definite.
double log_det_overwrite(double* F, int n) {
  if (n == 0) return 0.0;  // an empty separator contributes nothing
  if (cholesky_upper(F, n) != 0) return std::numeric_limits<double>::quiet_NaN();
  double s = 0.0;
  for (int i = 0; i < n; i++) s += 2 * std::log(F[i + i * n]);
  return s;
}

}  // namespace

double Mat::log_det() const {
  Mat F = *this;
  return log_det_overwrite(F.data.data(), nrow);
}

double log_det_sub(const Mat& M, int k, const int* idx, std::vector<double>& work) {
  const std::size_t size = size_of(k, k);
  if (work.size() < size) work.resize(size);
  // dpotrf with 'U' never reads below the diagonal, so only the upper
  // triangle is copied; whatever work held below it stays unread.
  for (int b = 0; b < k; b++)
    for (int a = 0; a <= b; a++) work[a + b * k] = M.get(idx[a], idx[b]);
  return log_det_overwrite(work.data(), k);
}

Mat mult_mats(const Mat& A, const Mat& B) {
  Mat C(0, 0);
  mult_mats(A, B, C);
  return C;
}

void mult_mats(const Mat& A, const Mat& B, Mat& C) {
  int m = A.nrow;
  int k = A.ncol;
  int n = B.ncol;
  // BLAS refuses a leading dimension of 0; an empty product is all zeros.
  if (m == 0 || n == 0 || k == 0) {
    C.reset(m, n);
    return;
  }
  shape(C, m, n);
  const char trans = 'N';
  const double one = 1.0;
  const double zero = 0.0;
  F77_CALL(dgemm)(&trans, &trans, &m, &n, &k, &one, A.data.data(), &m, B.data.data(), &k,
                  &zero, C.data.data(), &m FCONE FCONE);
}

Mat square_mat(const Mat& M) {
  Mat C(0, 0);
  square_mat(M, C);
  return C;
}

void square_mat(const Mat& M, Mat& C) {
  int p = M.nrow;
  shape(C, p, p);
  if (p == 0) return;
  const char transa = 'T';
  const char transb = 'N';
  const double one = 1.0;
  const double zero = 0.0;
  F77_CALL(dgemm)(&transa, &transb, &p, &p, &p, &one, M.data.data(), &p, M.data.data(),
                  &p, &zero, C.data.data(), &p FCONE FCONE);
}

// Y = M[B, B] is inverted in place: nothing else reads it.
void get_cond_matrix(int k, const int* A, const int* B, const Mat& M, CondScratch& work,
                     Mat& out) {
  const int m = M.nrow - k;
  shape(work.x, k, m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < k; i++) work.x.set(i, j, M.get(A[i], B[j]));
  shape(work.y, m, m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) work.y.set(i, j, M.get(B[i], B[j]));
  invert_overwrite(work.y, work.y_inv);
  mult_mats(work.x, work.y_inv, work.t);
  shape(work.x_t, m, k);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < m; j++) work.x_t.set(j, i, work.x.get(i, j));
  mult_mats(work.t, work.x_t, out);
}

// The same two dgemm calls as mult_mats(mult_mats(x, M), x^T): a 1 x p row
// and its p x 1 transpose share one column-major layout.
double quad_form(const Mat& x, const Mat& M, std::vector<double>& work) {
  int one_row = 1;
  int p = x.ncol;
  int n = M.ncol;
  if (p == 0 || n == 0) return 0.0;
  if (work.size() < static_cast<std::size_t>(n) + 1) work.resize(static_cast<std::size_t>(n) + 1);
  double* T = work.data();
  double* C = work.data() + n;
  const char trans = 'N';
  const double one = 1.0;
  const double zero = 0.0;
  F77_CALL(dgemm)(&trans, &trans, &one_row, &n, &p, &one, x.data.data(), &one_row,
                  M.data.data(), &p, &zero, T, &one_row FCONE FCONE);
  F77_CALL(dgemm)(&trans, &trans, &one_row, &one_row, &n, &one, T, &one_row, x.data.data(),
                  &n, &zero, C, &one_row FCONE FCONE);
  return *C;
}

void get_complementary_set(int n, int k, const int* set, int* out) {
  int next = 0;
  for (int v = 0; v < n; v++) {
    bool member = false;
    for (int a = 0; a < k; a++)
      if (set[a] == v) member = true;
    if (!member) out[next++] = v;
  }
}
