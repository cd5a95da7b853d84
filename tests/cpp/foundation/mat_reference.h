// Matrix operations each written as a chain of fresh matrices: the
// references that the core's scratch forms must equal to the bit.
#ifndef CHORDMIX_TESTS_FOUNDATION_MAT_REFERENCE_H
#define CHORDMIX_TESTS_FOUNDATION_MAT_REFERENCE_H

#include "foundation/mat.h"

namespace ref {

// The ncol x nrow transpose.  O(nrow ncol).
inline Mat transpose(const Mat& M) {
  Mat T(M.ncol, M.nrow);
  for (int i = 0; i < M.nrow; i++)
    for (int j = 0; j < M.ncol; j++) T.set(j, i, M.get(i, j));
  return T;
}

// M[A, B] M[B, B]^-1 M[B, A], B the other M.nrow - k indices.  O(p^3).
inline Mat get_cond_matrix(int k, const int* A, const int* B, const Mat& M) {
  const int m = M.nrow - k;
  Mat X(k, m), Y(m, m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < k; i++) X.set(i, j, M.get(A[i], B[j]));
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) Y.set(i, j, M.get(B[i], B[j]));
  return mult_mats(mult_mats(X, Y.invert()), transpose(X));
}

// x M x^T for a 1 x p row x.  O(p^2).
inline double quad_form(const Mat& x, const Mat& M) {
  return mult_mats(mult_mats(x, M), transpose(x)).get(0, 0);
}

}  // namespace ref

#endif  // CHORDMIX_TESTS_FOUNDATION_MAT_REFERENCE_H
