// Dense column-major matrices of doubles.
//
// A Mat's storage is handed unchanged to BLAS and LAPACK: element (i, j) is
// data[i + j * nrow] and nrow is the leading dimension.  A Mat is a value: it
// owns its elements in a std::vector, copies deeply and moves cheaply, and
// every operation that yields a matrix returns a new one by value, so that an
// exception part-way through a computation leaks nothing.
#ifndef CHORDMIX_FOUNDATION_MAT_H
#define CHORDMIX_FOUNDATION_MAT_H

#include <vector>

class Mat {
 public:
  int nrow;
  int ncol;
  std::vector<double> data;  // nrow * ncol elements, column-major

  // A zero-filled nrow x ncol matrix.  O(nrow ncol).
  Mat(int nrow, int ncol);
  // A copy of the column-major array src (src is not kept).  O(nrow ncol).
  Mat(int nrow, int ncol, const double* src);
  // The p x p identity.  O(p^2).
  static Mat identity(int p);

  double get(int i, int j) const { return data[i + j * nrow]; }
  void set(int i, int j, double value) { data[i + j * nrow] = value; }

  // Treats the matrix as nrow x nrow and makes it the identity.  O(nrow^2).
  void set_iden();
  // Makes this a zero-filled nrow x ncol matrix in the storage it has, which
  // grows only when too small: scratch refilled call after call.
  // O(nrow ncol).
  void reset(int nrow, int ncol);
  // Principal sub-matrix on idx[0..k-1], in the list's order: S(a, b) =
  // this(idx[a], idx[b]).  O(k^2).
  Mat sub_mat(int k, const int* idx) const;
  // Writes this(idx[a], idx[b]) = S(a, b) for a, b < k.  O(k^2).
  void set_sub_mat(int k, const int* idx, const Mat& S);
  // this += M, element by element over this matrix's dimensions.
  void Add(const Mat& M);
  void mult_const(double x);

  // Upper triangular U with this = U^T U (cholesky_upper on the upper
  // triangle), exact zeros below the diagonal; all NaN when the matrix is
  // not positive definite.  O(n^3).
  Mat chol() const;
  // Full inverse of a symmetric positive definite matrix (LAPACK dposv
  // against the identity, reading the upper triangle); all NaN when it is
  // not positive definite.  O(n^3).
  Mat invert() const;
  // Log-determinant of a symmetric positive definite matrix from its Cholesky
  // factor (cholesky_upper); 0 for a 0 x 0 matrix, NaN when it is not
  // positive definite.  O(n^3).
  double log_det() const;
};

// The upper Cholesky factor of the n x n column-major matrix A (leading
// dimension n) in place of its upper triangle, below it untouched: every
// double as reference LAPACK's dpotrf gives it (the recursive algorithm of
// dpotrf2 with reference BLAS's order of operations, for n up to LAPACK's
// block size, beyond it dpotrf itself), but without LAPACK's per-call
// dispatch, and an exactly diagonal matrix by its square roots alone.
// Returns 0, or as dpotrf's info the 1-based order of the first leading
// minor that is not positive definite.  O(n^3 / 3), O(n^2) when diagonal.
int cholesky_upper(double* A, int n);

// log_det of the principal sub-matrix M[idx, idx] (sub_mat's order), the
// very same double, formed in work (grown to k*k as needed) instead of a new
// matrix.  O(k^3).
double log_det_sub(const Mat& M, int k, const int* idx, std::vector<double>& work);

// A * B through BLAS dgemm; B.nrow must equal A.ncol.  O(m n k).
Mat mult_mats(const Mat& A, const Mat& B);
// The same product written into C, whose storage is reused.  O(m n k).
void mult_mats(const Mat& A, const Mat& B, Mat& C);
// M^T M for a square M, through BLAS dgemm.  O(p^3).
Mat square_mat(const Mat& M);
// The same product written into C, whose storage is reused.  O(p^3).
void square_mat(const Mat& M, Mat& C);
// The matrices get_cond_matrix forms on the way, kept for the next call.
struct CondScratch {
  Mat x{0, 0}, y{0, 0}, y_inv{0, 0}, t{0, 0}, x_t{0, 0};
};
// The k x k Schur-complement term M[A,B] M[B,B]^-1 M[B,A], where A holds k
// indices and B the other M.nrow - k (the conditional precision term of a
// block Gibbs step), written into out: M[B,B] inverted by dposv, then two
// dgemm products, in work's storage.  O(p^3).
void get_cond_matrix(int k, const int* A, const int* B, const Mat& M, CondScratch& work,
                     Mat& out);
// x M x^T for a 1 x p row vector x, through two dgemm products held in work
// (grown as needed).  O(p^2).
double quad_form(const Mat& x, const Mat& M, std::vector<double>& work);
// Writes into out, ascending, the members of 0..n-1 not among set[0..k-1].
// O(n k).
void get_complementary_set(int n, int k, const int* set, int* out);

#endif  // CHORDMIX_FOUNDATION_MAT_H
