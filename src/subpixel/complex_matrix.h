#pragma once

#include <array>
#include <complex>

namespace vexlam {

// A 3x3 single-precision complex matrix, row-major: element (r, c) at 3r + c.
using ComplexMatrix3 = std::array<std::complex<float>, 9>;

// The 3x3 identity.
inline constexpr ComplexMatrix3 complex_identity_3x3() {
  return {std::complex<float>(1.0f, 0.0f), {}, {}, {}, std::complex<float>(1.0f, 0.0f), {}, {}, {},
          std::complex<float>(1.0f, 0.0f)};
}

// Inverse by the adjugate over the determinant, in single-precision complex
// arithmetic with a fixed evaluation order (the same bits on every run), into
// `out`. A determinant of modulus below 2^-23 is singular: returns false and
// leaves `out` as it was (the caller, who knows which tensor it is, takes the
// internal-error exit). `out` must not be `a`.
bool invert_complex_3x3(const ComplexMatrix3& a, ComplexMatrix3& out);

// The modulus of the determinant that invert_complex_3x3 compares with
// 2^-23, the same bits: what the message of a singular tensor shows.
float complex_determinant_modulus_3x3(const ComplexMatrix3& a);

}  // namespace vexlam
