#include "subpixel/complex_matrix.h"

#include "common/tolerance.h"

namespace vexlam {

namespace {

using C = std::complex<float>;

// The determinant by the first row's cofactors, in the one order that the
// inverse and the modulus of a singular tensor's message both use.
C determinant_3x3(const ComplexMatrix3& a) {
  const C minor0 = a[4] * a[8] - a[7] * a[5];
  const C minor1 = a[3] * a[8] - a[6] * a[5];
  const C minor2 = a[3] * a[7] - a[4] * a[6];
  return (a[0] * minor0 - a[1] * minor1) + minor2 * a[2];
}

}  // namespace

bool invert_complex_3x3(const ComplexMatrix3& a, ComplexMatrix3& out) {
  const C& a00 = a[0];
  const C& a01 = a[1];
  const C& a02 = a[2];
  const C& a10 = a[3];
  const C& a11 = a[4];
  const C& a12 = a[5];
  const C& a20 = a[6];
  const C& a21 = a[7];
  const C& a22 = a[8];

  const C det = determinant_3x3(a);
  // The modulus is compared in single precision, like the rest of the tensor
  // arithmetic. A NaN determinant does not compare below the threshold.
  if (std::abs(det) < FLOAT_EPSILON_F) return false;
  const C r = C(1.0f, 0.0f) / det;

  out[0] = (a11 * a22 - a21 * a12) * r;
  out[1] = (a02 * a21 - a01 * a22) * r;
  out[2] = (a01 * a12 - a02 * a11) * r;
  out[3] = (a12 * a20 - a10 * a22) * r;
  out[4] = (a00 * a22 - a02 * a20) * r;
  out[5] = (a02 * a10 - a00 * a12) * r;
  out[6] = (a10 * a21 - a11 * a20) * r;
  out[7] = (a01 * a20 - a00 * a21) * r;
  out[8] = (a00 * a11 - a01 * a10) * r;
  return true;
}

float complex_determinant_modulus_3x3(const ComplexMatrix3& a) {
  return std::abs(determinant_3x3(a));
}

}  // namespace vexlam
