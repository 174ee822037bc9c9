#pragma once

#include <cstdint>

namespace vexlam {

class FractionIntegrator;

inline constexpr int32_t SCHEME_ADAPTIVE = 0;
inline constexpr int32_t SCHEME_ANALYTIC = 1;
inline constexpr int32_t SCHEME_SAMPLED = 2;

// The engine's settings for one request: the scheme number and the four
// fraction integrators [0] volume, [1] face, [2] edge, [3] conformal face,
// owned by the driver.
struct SubpixelSettings {
  int32_t scheme = SCHEME_ADAPTIVE;
  FractionIntegrator* integrators[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace vexlam
