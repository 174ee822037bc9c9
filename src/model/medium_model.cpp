#include "model/medium_model.h"

#include <utility>

#include "common/constants.h"
#include "common/fatal_error.h"

namespace vexlam {

MediumModel::MediumModel(size_t value_count, ComponentKind kind, std::string label_)
    : component_kind{kind, kind, kind},
      eps_inf(value_count, 1.0f),
      sigma(value_count, 0.0f),
      label(std::move(label_)) {
  check_component_kinds(*this);
  if (kind == FULLY_ANISOTROPIC && value_count != 9) {
    fatal_internal_error(
        "%s is fully anisotropic but was made with %zu values instead of the 9 of its tensor",
        medium_name(*this), value_count);
  }
}

MediumModel::~MediumModel() = default;

UniformMedium::~UniformMedium() = default;

CustomMedium::CustomMedium(const std::array<int32_t, 3>& size_,
                           const std::array<int32_t, 3>& origin_, std::string label_)
    : MediumModel(static_cast<size_t>(3 * static_cast<int64_t>(size_[0]) * size_[1] * size_[2]),
                  CUSTOM, std::move(label_)),
      size(size_),
      origin(origin_) {}

CustomMedium::~CustomMedium() = default;

int32_t CustomMedium::data_index(int32_t i, int32_t j, int32_t k) const {
  if (size[0] == 1 && size[1] == 1 && size[2] == 1) return 0;
  // 64-bit so that a box near the end of the index range cannot wrap.
  int64_t local[3] = {i, j, k};
  for (int a = 0; a < 3; ++a) {
    const int64_t o = origin[a];
    const int64_t n = size[a];
    if (clamp_sides[2 * a] && local[a] < o) local[a] = o;
    if (clamp_sides[2 * a + 1] && local[a] >= o + n) local[a] = o + n - 1;
    local[a] -= o;
    if (local[a] < 0 || local[a] >= n) {
      fatal_internal_error(
          "%s: cell (%d, %d, %d) of a structure of this custom medium lies outside its box "
          "along %c (cells %lld to %lld), and that side is not clamped",
          medium_name(*this), static_cast<int>(i), static_cast<int>(j), static_cast<int>(k),
          "xyz"[a], static_cast<long long>(o), static_cast<long long>(o + n - 1));
    }
  }
  return static_cast<int32_t>((local[0] * size[1] + local[1]) * size[2] + local[2]);
}

const char* medium_name(const MediumModel& medium) {
  return medium.label.empty() ? UNNAMED_MEDIUM : medium.label.c_str();
}

void set_component_kinds(MediumModel& medium, ComponentKind kind) {
  medium.component_kind = {kind, kind, kind};
}

void check_component_kinds(const MediumModel& medium) {
  const auto& k = medium.component_kind;
  for (ComponentKind c : k) {
    if (static_cast<uint8_t>(c) >= INVALID_COMPONENT_KIND) {
      fatal_internal_error("%s has the component kind code %d, which is no kind",
                           medium_name(medium), static_cast<int>(c));
    }
  }
  if ((k[0] == FULLY_ANISOTROPIC || k[0] == CUSTOM) && (k[1] != k[0] || k[2] != k[0])) {
    fatal_internal_error(
        "%s has the component kinds %d, %d, %d; a custom or fully anisotropic medium must be so "
        "along all three axes",
        medium_name(medium), static_cast<int>(k[0]), static_cast<int>(k[1]),
        static_cast<int>(k[2]));
  }
}

bool is_vacuum_medium(const MediumModel& medium) {
  if (!medium.is_uniformly(MEDIUM)) return false;
  if (medium.eps_inf.size() < 3 || medium.sigma.size() < 3) return false;
  for (int c = 0; c < 3; ++c) {
    // Compared exactly because remap_medium_index replaces a vacuum medium by
    // MEDIUM_INDEX_BACKGROUND, so its own values are no longer reached through the structure.
    if (medium.eps_inf[c] != 1.0f || medium.sigma[c] != 0.0f) return false;
    if (!medium.poles[c].empty()) return false;
  }
  return medium.nonlinear_spec.numiters == 0.0f;
}

std::complex<float> MediumModel::permittivity_at(float frequency, int component, int32_t i,
                                                 int32_t j, int32_t k) const {
  const float w = static_cast<float>(TWO_PI * static_cast<double>(frequency));
  const int32_t d = data_index(i, j, k);
  const int64_t n = 3 * static_cast<int64_t>(d) + component;
  // The conductivity is divided by this, so the frequency must not be 0: a zero sigma would then
  // give NaN.
  const double s = static_cast<double>(w) * EPSILON_0;
  const float q = static_cast<float>(static_cast<double>(sigma[n]) / s);
  const std::complex<float> p = pole_sum(poles[component], d, frequency);
  return {eps_inf[n] + p.real(), q + p.imag()};
}

std::complex<float> pole_sum(const std::vector<Pole>& poles, int32_t data_index, float frequency) {
  const double w = static_cast<double>(frequency) * TWO_PI;
  std::complex<double> sum(0.0, 0.0);
  for (const Pole& pole : poles) {
    const std::complex<double> a(pole.a[data_index]);
    const std::complex<double> r(pole.c[data_index]);
    const std::complex<double> t1 = r / std::complex<double>(a.real(), a.imag() + w);
    // conj(a) + i w has the imaginary part w - a.imag(). At frequency 0, a = -1 and r = 1 make t1
    // and t2 both -1, so the pole adds 2.
    const std::complex<double> t2 = std::conj(r) / std::complex<double>(a.real(), w - a.imag());
    sum -= t1;
    sum -= t2;
  }
  return {static_cast<float>(sum.real()), static_cast<float>(sum.imag())};
}

std::array<std::complex<float>, 9> evaluate_medium_at_frequency(const MediumModel& medium,
                                                                int32_t i, int32_t j, int32_t k,
                                                                float frequency) {
  const float w = static_cast<float>(TWO_PI * static_cast<double>(frequency));
  float e[9] = {};
  float g[9] = {};
  if (medium.component_kind[0] == FULLY_ANISOTROPIC) {
    for (int n = 0; n < 9; ++n) {
      e[n] = medium.eps_inf[n];
      g[n] = medium.sigma[n];
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      const int64_t n = 3 * static_cast<int64_t>(medium.data_index(i, j, k)) + c;
      // 4 * c walks the diagonal of the row-major tensor, positions 0, 4 and 8; the off-diagonal
      // entries stay 0.
      e[4 * c] = medium.eps_inf[n];
      g[4 * c] = medium.sigma[n];
    }
  }
  const int32_t d = medium.data_index(i, j, k);
  const double s = static_cast<double>(w) * EPSILON_0;
  std::array<std::complex<float>, 9> out;
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      const int n = 3 * r + col;
      out[n] = {e[n], static_cast<float>(static_cast<double>(g[n]) / s)};
    }
    std::complex<float>& diagonal = out[4 * r];
    for (const Pole& pole : medium.poles[r]) {
      const std::complex<float> a = pole.a[d];
      const std::complex<float> q = pole.c[d];
      diagonal -= q / std::complex<float>(a.real(), w + a.imag());
      diagonal -= std::conj(q) / std::complex<float>(a.real(), w - a.imag());
    }
  }
  return out;
}

}  // namespace vexlam
