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
// arithmetic with a fixed evaluation order (the same bits on every run). A
// determinant of modulus below 2^-23 is singular and takes the internal-error
// exit.
ComplexMatrix3 invert_complex_3x3(const ComplexMatrix3& a);

}  // namespace vexlam
