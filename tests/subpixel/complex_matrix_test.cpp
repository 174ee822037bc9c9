#include "subpixel/complex_matrix.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

namespace vexlam {
namespace {

using C = std::complex<float>;
using CD = std::complex<double>;

// The inverse of a matrix that must be invertible.
ComplexMatrix3 inverse_of(const ComplexMatrix3& a) {
  ComplexMatrix3 out;
  EXPECT_TRUE(invert_complex_3x3(a, out));
  return out;
}

// A * B in double precision.
std::array<CD, 9> product(const ComplexMatrix3& a, const ComplexMatrix3& b) {
  // Summing in double keeps the rounding of the check itself well below the 2e-6 allowed for the
  // inverse.
  std::array<CD, 9> p{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int n = 0; n < 3; ++n) p[3 * r + c] += CD(a[3 * r + n]) * CD(b[3 * n + c]);
  return p;
}

TEST(InvertComplex3x3, ProductWithInverseIsIdentityForRandomMatrices) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (int trial = 0; trial < 200; ++trial) {
    ComplexMatrix3 a;
    for (auto& v : a) v = C(u(rng), u(rng));
    // Diagonal dominance keeps the matrix well conditioned.
    for (int d = 0; d < 3; ++d) a[4 * d] += C(8.0f, 1.0f);
    const ComplexMatrix3 inv = inverse_of(a);
    for (const auto& p : {product(a, inv), product(inv, a)}) {
      for (int n = 0; n < 9; ++n) {
        const CD expected = (n % 4 == 0) ? CD(1.0) : CD(0.0);
        EXPECT_NEAR(std::abs(p[n] - expected), 0.0, 2e-6) << "trial " << trial << " entry " << n;
      }
    }
  }
}

TEST(InvertComplex3x3, ClosedForms) {
  // A diagonal matrix inverts to its reciprocals; a permutation-like matrix
  // with an imaginary entry to its known inverse.
  const ComplexMatrix3 diag = {C(2, 0), {}, {}, {}, C(0, 4), {}, {}, {}, C(-0.5f, 0)};
  const ComplexMatrix3 inv = inverse_of(diag);
  EXPECT_EQ(inv[0], C(0.5f, 0));
  EXPECT_EQ(inv[4], C(0, -0.25f));
  EXPECT_EQ(inv[8], C(-2.0f, 0));
  for (int n : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(inv[n], C(0, 0));

  // [[1, 2, 0], [0, 1, 0], [0, 0, i]]^-1 = [[1, -2, 0], [0, 1, 0], [0, 0, -i]].
  const ComplexMatrix3 m = {C(1, 0), C(2, 0), {}, {}, C(1, 0), {}, {}, {}, C(0, 1)};
  const ComplexMatrix3 mi = inverse_of(m);
  const ComplexMatrix3 expected = {C(1, 0), C(-2, 0), {}, {}, C(1, 0), {}, {}, {}, C(0, -1)};
  for (int n = 0; n < 9; ++n) {
    EXPECT_FLOAT_EQ(mi[n].real(), expected[n].real()) << n;
    EXPECT_FLOAT_EQ(mi[n].imag(), expected[n].imag()) << n;
  }
}

// A singular matrix is reported, and the output is left as it was.
TEST(InvertComplex3x3, SingularMatrixIsReportedAndLeavesTheOutputAlone) {
  const ComplexMatrix3 rank2 = {C(1, 0), C(2, 0), C(3, 0), C(2, 0), C(4, 0),
                                C(6, 0), C(0, 1), C(1, 0), C(0, 0)};
  ComplexMatrix3 out = complex_identity_3x3();
  EXPECT_FALSE(invert_complex_3x3(rank2, out));
  EXPECT_EQ(out, complex_identity_3x3());
}

TEST(InvertComplex3x3, DeterminantThresholdIsTwoToTheMinus23) {
  // det = s^3: just above and just below 2^-23.
  const float above = std::cbrt(1.2e-7f * 1.01f);
  const float below = std::cbrt(1.19e-7f * 0.9f);
  const ComplexMatrix3 ok = {C(above, 0), {}, {}, {}, C(above, 0), {}, {}, {}, C(above, 0)};
  const ComplexMatrix3 inv = inverse_of(ok);
  EXPECT_NEAR(inv[0].real() * above, 1.0f, 1e-5f);
  const ComplexMatrix3 bad = {C(below, 0), {}, {}, {}, C(below, 0), {}, {}, {}, C(0, below)};
  ComplexMatrix3 out;
  EXPECT_FALSE(invert_complex_3x3(bad, out));
  // The modulus a singular tensor's message shows is the one compared.
  EXPECT_LT(complex_determinant_modulus_3x3(bad), 1.1920929e-7f);
  EXPECT_GE(complex_determinant_modulus_3x3(ok), 1.1920929e-7f);
}

TEST(ComplexDeterminantModulus3x3, IsTheModulusOfTheDeterminant) {
  // 300 times the identity inverts; its inverse does not, being of
  // determinant 300^-3 = 3.7e-8.
  const ComplexMatrix3 big = {C(300, 0), {}, {}, {}, C(300, 0), {}, {}, {}, C(300, 0)};
  EXPECT_EQ(complex_determinant_modulus_3x3(big), 2.7e7f);
  const ComplexMatrix3 small = inverse_of(big);
  ComplexMatrix3 out;
  EXPECT_FALSE(invert_complex_3x3(small, out));
  EXPECT_NEAR(complex_determinant_modulus_3x3(small), 1.0 / 2.7e7, 1e-13);
  // Cofactors of the first row, with complex entries: det = 1 (0 - 3i) -
  // 2 (0 - 0) + i (0 - 0) = -3i.
  const ComplexMatrix3 m = {C(1, 0), C(2, 0), C(0, 1), C(0, 0), C(1, 0),
                            C(0, 3), C(0, 0), C(1, 0), C(0, 0)};
  EXPECT_FLOAT_EQ(complex_determinant_modulus_3x3(m), 3.0f);
  const ComplexMatrix3 rank2 = {C(1, 0), C(2, 0), C(3, 0), C(2, 0), C(4, 0),
                                C(6, 0), C(0, 1), C(1, 0), C(0, 0)};
  EXPECT_EQ(complex_determinant_modulus_3x3(rank2), 0.0f);
}

}  // namespace
}  // namespace vexlam
