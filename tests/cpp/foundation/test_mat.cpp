#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/host.h"
#include "foundation/mat.h"
#include "mat_reference.h"

namespace {

// Builds a matrix from rows written out as they read.
Mat from_rows(int nrow, int ncol, const std::vector<double>& rows) {
  Mat M(nrow, ncol);
  for (int i = 0; i < nrow; i++)
    for (int j = 0; j < ncol; j++) M.set(i, j, rows[i * ncol + j]);
  return M;
}

void expect_mat(const Mat& M, int nrow, int ncol, const std::vector<double>& rows,
                double tol = 1e-12) {
  ASSERT_EQ(M.nrow, nrow);
  ASSERT_EQ(M.ncol, ncol);
  for (int i = 0; i < nrow; i++)
    for (int j = 0; j < ncol; j++)
      EXPECT_NEAR(M.get(i, j), rows[i * ncol + j], tol) << "at (" << i << ", " << j << ")";
}

// A symmetric positive definite 3 x 3 example.
const std::vector<double> kSpd = {4, 2, 0.6, 2, 5, 1, 0.6, 1, 3};

}  // namespace

TEST(Mat, ConstructionIsColumnMajorAndCopiesItsSource) {
  const double src[] = {1, 2, 3, 4, 5, 6};  // 2 x 3, column-major
  Mat M(2, 3, src);
  EXPECT_EQ(M.get(0, 0), 1);
  EXPECT_EQ(M.get(1, 0), 2);
  EXPECT_EQ(M.get(0, 2), 5);
  EXPECT_NE(M.data.data(), src);
  Mat Z(2, 2);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Z.data[i], 0.0);
}

TEST(Mat, CopiesAreDeep) {
  Mat M = from_rows(2, 2, {4, 1, 1, 3});
  Mat C = M;
  C.set(0, 1, 9.0);
  C.mult_const(2.0);
  expect_mat(M, 2, 2, {4, 1, 1, 3}, 0.0);
  expect_mat(C, 2, 2, {8, 18, 2, 6}, 0.0);
  expect_mat(Mat::identity(2), 2, 2, {1, 0, 0, 1}, 0.0);
}

TEST(Mat, EmptyMatricesHoldNothing) {
  Mat A(0, 3);
  Mat B(3, 0);
  const Mat c = A;
  const Mat t = ref::transpose(B);
  EXPECT_EQ(t.nrow, 0);
  EXPECT_EQ(t.ncol, 3);
  A.Add(c);
  A.mult_const(2.0);
  EXPECT_EQ(Mat(0, 0).log_det(), 0.0);
  EXPECT_EQ(Mat(0, 0).invert().nrow, 0);
  EXPECT_EQ(mult_mats(Mat(2, 0), Mat(0, 2)).data, std::vector<double>(4, 0.0));
}

TEST(Mat, MultMatsOfTwoByThreeAndThreeByTwo) {
  Mat A = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
  Mat B = from_rows(3, 2, {7, 8, 9, 10, 11, 12});
  Mat C = mult_mats(A, B);
  expect_mat(C, 2, 2, {58, 64, 139, 154});
}

TEST(Mat, SquareMatIsTransposeTimesMatrix) {
  Mat M = from_rows(2, 2, {1, 2, 3, 4});
  Mat C = square_mat(M);
  // M^T M, not M M^T (which would be {5, 11, 11, 25}).
  expect_mat(C, 2, 2, {10, 14, 14, 20});
}

TEST(Mat, TransposeSubMatAndSetSubMat) {
  Mat M = from_rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Mat T = ref::transpose(M);
  expect_mat(T, 3, 3, {1, 4, 7, 2, 5, 8, 3, 6, 9});
  const int repeated[] = {0, 0, 2};
  Mat S = M.sub_mat(3, repeated);
  expect_mat(S, 3, 3, {1, 1, 3, 1, 1, 3, 7, 7, 9});
  const int decreasing[] = {2, 1};
  Mat D = M.sub_mat(2, decreasing);
  expect_mat(D, 2, 2, {9, 8, 6, 5});
  Mat W = from_rows(2, 2, {-1, -2, -3, -4});
  M.set_sub_mat(2, decreasing, W);
  expect_mat(M, 3, 3, {1, 2, 3, 4, -4, -3, 7, -2, -1});
}

TEST(Mat, CholOfDiagonalHasExactZerosBelow) {
  Mat M = from_rows(3, 3, {4, 7, 7, 7, 9, 7, 7, 7, 16});  // lower triangle is junk
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) M.set(i, j, 0.0);  // upper: diagonal only
  Mat U = M.chol();
  expect_mat(U, 3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4}, 0.0);
}

TEST(Mat, CholReproducesTheMatrix) {
  Mat M = from_rows(3, 3, kSpd);
  Mat U = M.chol();
  Mat R = square_mat(U);
  expect_mat(R, 3, 3, kSpd, 1e-12);
  for (int i = 1; i < 3; i++)
    for (int j = 0; j < i; j++) EXPECT_EQ(U.get(i, j), 0.0);
}

TEST(Mat, InvertGivesAFullMatrixAndLeavesItsInputAlone) {
  Mat M = from_rows(3, 3, kSpd);
  Mat before = M;
  Mat X = M.invert();
  Mat P = mult_mats(M, X);
  expect_mat(P, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-12);
  EXPECT_NEAR(X.get(2, 0), X.get(0, 2), 1e-15);
  EXPECT_NE(X.get(2, 0), 0.0);
  for (int i = 0; i < 9; i++) EXPECT_EQ(M.data[i], before.data[i]);
}

TEST(Mat, LogDetOfIdentityAndScaledIdentity) {
  Mat I(4, 4);
  I.set_iden();
  EXPECT_EQ(I.log_det(), 0.0);
  I.mult_const(2.5);
  EXPECT_NEAR(I.log_det(), 4 * std::log(2.5), 1e-13);
  Mat M = from_rows(3, 3, kSpd);
  // det = 4(15 - 1) - 2(6 - 0.6) + 0.6(2 - 3) = 44.6
  EXPECT_NEAR(M.log_det(), std::log(44.6), 1e-13);
}

// A failed factorisation goes on as NaN, never as a partial factor: every
// operation that factors, on a matrix with a non-positive leading minor
// (the first, the last, and one of a diagonal matrix).
TEST(Mat, FactorisationsOfAMatrixThatIsNotPositiveDefiniteGiveNaN) {
  const std::vector<Mat> bad = {from_rows(2, 2, {-1, 0.5, 0.5, 2}),
                                from_rows(3, 3, {4, 2, 0.6, 2, 5, 1, 0.6, 1, -3}),
                                from_rows(2, 2, {1, 0, 0, 0})};
  auto all_nan = [](const Mat& M) {
    for (double v : M.data)
      if (!std::isnan(v)) return false;
    return !M.data.empty();
  };
  for (const Mat& M : bad) {
    SCOPED_TRACE(M.nrow);
    EXPECT_TRUE(all_nan(M.chol()));
    EXPECT_TRUE(all_nan(M.invert()));
    EXPECT_TRUE(std::isnan(M.log_det()));
    std::vector<double> work;
    std::vector<int> all(M.nrow);
    for (int i = 0; i < M.nrow; i++) all[i] = i;
    EXPECT_TRUE(std::isnan(log_det_sub(M, M.nrow, all.data(), work)));
    // The conditional term of a block step inverts M itself.
    Mat big = Mat::identity(M.nrow + 1);
    std::vector<int> B(M.nrow);
    for (int i = 0; i < M.nrow; i++) B[i] = i + 1;
    big.set_sub_mat(M.nrow, B.data(), M);
    const int A[] = {0};
    CondScratch scratch;
    Mat cond(0, 0);
    get_cond_matrix(1, A, B.data(), big, scratch, cond);
    EXPECT_TRUE(all_nan(cond));
  }
}

TEST(Mat, CondMatrixAndQuadForm) {
  Mat M = from_rows(3, 3, kSpd);
  const int A[] = {0};
  const int B[] = {1, 2};
  Mat R = ref::get_cond_matrix(1, A, B, M);
  // M[0,B] M[B,B]^-1 M[B,0] with M[B,B] = {5 1; 1 3} (det 14), M[0,B] = (2, 0.6):
  // (2, 0.6) {3 -1; -1 5}/14 (2, 0.6)^T = (12 - 2.4 + 1.8) / 14
  expect_mat(R, 1, 1, {(12 - 2.4 + 1.8) / 14}, 1e-13);
  CondScratch scratch;
  Mat cond(0, 0);
  get_cond_matrix(1, A, B, M, scratch, cond);
  EXPECT_EQ(cond.data, R.data);
  Mat x = from_rows(1, 3, {1, -1, 2});
  // x M x^T = 4 + 5 + 12 - 2*2 + 2*2*0.6 - 2*2*1
  EXPECT_NEAR(ref::quad_form(x, M), 4 + 5 + 12 - 4 + 2.4 - 4, 1e-13);
  Mat I(3, 3);
  I.set_iden();
  EXPECT_NEAR(ref::quad_form(x, I), 6.0, 1e-15);
  // The scratch form makes the very dgemm calls of the two products.
  std::vector<double> work;
  EXPECT_EQ(quad_form(x, M, work), mult_mats(mult_mats(x, M), ref::transpose(x)).get(0, 0));
  // So does a log-determinant taken in scratch, in the sub-matrix's order.
  // Also when M is not exactly symmetric (running scatter updates round
  // each triangle their own way): both read the same triangle.
  Mat skew = M;
  skew.set(1, 0, M.get(1, 0) + 0.25);
  skew.set(2, 1, M.get(2, 1) - 0.125);
  const int order[] = {2, 0, 1};
  for (const Mat* S : {&M, &skew})
    for (int k = 3; k >= 0; k--)
      EXPECT_EQ(log_det_sub(*S, k, order, work), S->sub_mat(k, order).log_det()) << k;
}

TEST(Mat, ScratchFormsGiveTheFreshResultWhateverTheScratchHeld) {
  // One scratch through blocks of every size, larger before smaller, down
  // to the empty block and the block of every vertex (nothing to condition
  // on: zeros).
  const Mat M = from_rows(4, 4, {5, 1, 0.5, 0.2, 1, 4, 0.3, 0.1, 0.5, 0.3, 3, 0.7,
                                 0.2, 0.1, 0.7, 6});
  const std::vector<std::vector<int>> blocks = {{3}, {0, 2, 1}, {2, 0}, {}, {1, 3, 0, 2}, {1}};
  CondScratch work;
  Mat out = Mat::identity(5);
  for (const std::vector<int>& A : blocks) {
    const int k = static_cast<int>(A.size());
    std::vector<int> B(4 - k);
    get_complementary_set(4, k, A.data(), B.data());
    get_cond_matrix(k, A.data(), B.data(), M, work, out);
    EXPECT_EQ(out.nrow, k);
    EXPECT_EQ(out.data, ref::get_cond_matrix(k, A.data(), B.data(), M).data) << k;
  }
  const Mat A = from_rows(2, 3, {1, -2, 0.5, 3, 0.25, -1});
  Mat C = Mat::identity(4);
  mult_mats(A, M.sub_mat(3, blocks[1].data()), C);
  EXPECT_EQ(C.nrow, 2);
  EXPECT_EQ(C.data, mult_mats(A, M.sub_mat(3, blocks[1].data())).data);
  square_mat(M.sub_mat(2, blocks[2].data()), C);
  EXPECT_EQ(C.data, square_mat(M.sub_mat(2, blocks[2].data())).data);
  // An empty inner dimension gives zeros, not what C held.
  mult_mats(Mat(2, 0), Mat(0, 2), C);
  EXPECT_EQ(C.data, std::vector<double>(4, 0.0));
}

TEST(Mat, AddAndMultConst) {
  Mat A = from_rows(2, 2, {1, 2, 3, 4});
  Mat B = from_rows(2, 2, {10, 20, 30, 40});
  A.Add(B);
  A.mult_const(0.5);
  expect_mat(A, 2, 2, {5.5, 11, 16.5, 22});
}

TEST(Mat, ComplementarySet) {
  struct Case {
    int n;
    std::vector<int> set;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {5, {3, 1}, {0, 2, 4}}, {3, {}, {0, 1, 2}}, {3, {2, 0, 1}, {}}, {4, {0}, {1, 2, 3}}};
  for (const Case& c : cases) {
    std::vector<int> out(c.n, -7);
    get_complementary_set(c.n, static_cast<int>(c.set.size()), c.set.data(), out.data());
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(out[i], c.expected[i]);
    for (size_t i = c.expected.size(); i < out.size(); i++) EXPECT_EQ(out[i], -7);
  }
}

// The Cholesky kernel against LAPACK's dpotrf, bit for bit: random symmetric
// positive definite matrices of every order up to past LAPACK's block size,
// Wishart-like (ill- and well-conditioned), exactly diagonal ones, ones
// with zero off-diagonal blocks, and ones that fail at a known minor.
TEST(Mat, CholeskyKernelEqualsDpotrfToTheBit) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> z(0.0, 1.0);
  auto random_spd = [&](int n, int df) {
    std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0);
    for (int r = 0; r < df; r++) {
      std::vector<double> v(n);
      for (double& x : v) x = z(rng);
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) A[i + j * n] += v[i] * v[j];
    }
    return A;
  };
  auto check = [&](std::vector<double> A, int n, const char* what) {
    std::vector<double> ours = A;
    std::vector<double> theirs = A;
    const char uplo = 'U';
    int info = 0;
    F77_CALL(dpotrf)(&uplo, &n, theirs.data(), &n, &info FCONE);
    const int got = cholesky_upper(ours.data(), n);
    ASSERT_EQ(got, info) << what << ", n = " << n;
    if (info != 0) return;
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++)
        ASSERT_EQ(std::memcmp(&ours[i + j * n], &theirs[i + j * n], sizeof(double)), 0)
            << what << ", n = " << n << " at (" << i << ", " << j << ")";
  };
  for (int n = 1; n <= 70; n++) {
    for (int df : {n, n + 2, 3 * n}) check(random_spd(n, df), n, "random");
    std::vector<double> D(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++) D[i + i * n] = 0.5 + z(rng) * z(rng);
    check(D, n, "diagonal");  // some entries <= 0: fails where dpotrf does
    for (int i = 0; i < n; i++) D[i + i * n] = std::fabs(D[i + i * n]) + 0.1;
    check(D, n, "positive diagonal");
    // Two diagonal blocks: zeros off them, not diagonal.
    std::vector<double> B = random_spd(n, n + 1);
    for (int j = n / 2; j < n; j++)
      for (int i = 0; i < n / 2; i++) B[i + j * n] = B[j + i * n] = 0.0;
    check(B, n, "blocks");
    // Rank deficient: fails at the first dependent minor.
    if (n >= 3) check(random_spd(n, n / 2), n, "singular");
  }
}
