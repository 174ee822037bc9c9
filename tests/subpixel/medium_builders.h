#pragma once

// Small builders of media and simulations for the engine's unit tests.

#include <complex>
#include <memory>
#include <vector>

#include "model/medium_model.h"
#include "model/simulation.h"

namespace vexlam::testing_media {

inline std::shared_ptr<MediumModel> uniform(ComponentKind kind = MEDIUM) {
  return std::make_shared<UniformMedium>(3, kind);
}

// A diagonal dielectric: eps_inf and sigma per component.
inline std::shared_ptr<MediumModel> dielectric(float ex, float ey, float ez, float sx = 0.0f,
                                               float sy = 0.0f, float sz = 0.0f) {
  auto m = uniform(MEDIUM);
  m->eps_inf = {ex, ey, ez};
  m->sigma = {sx, sy, sz};
  return m;
}
inline std::shared_ptr<MediumModel> dielectric(float e, float s = 0.0f) {
  return dielectric(e, e, e, s, s, s);
}

// Appends the pole-residue pair (a, r) to component c.
inline void add_pole(MediumModel& m, int c, std::complex<float> a, std::complex<float> r) {
  m.poles[c].push_back(Pole{{a}, {r}});
}

// A fully anisotropic medium with the given row-major eps_inf and sigma.
inline std::shared_ptr<MediumModel> fully_anisotropic(const std::vector<float>& eps,
                                                      const std::vector<float>& sigma) {
  auto m = std::make_shared<UniformMedium>(9, FULLY_ANISOTROPIC);
  m->eps_inf = eps;
  m->sigma = sigma;
  return m;
}

}  // namespace vexlam::testing_media
