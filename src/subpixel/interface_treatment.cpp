#include "subpixel/interface_treatment.h"

#include "common/fatal_error.h"
#include "model/medium_index.h"

namespace vexlam {

namespace {

// Just below 1 in single precision: an infinite-frequency permittivity or a
// real permittivity under it marks a metal-like medium.
constexpr float BELOW_ONE = 0.99999988079071044921875f;

// Volumetric averaging is kept as asked, the staircase-normal method averages only when the normal
// is not dominant, and any other method falls back to staircasing.
int32_t metal_treatment(SubpixelMethod method, bool normal_dominant) {
  if (method == SUBPIXEL_VOLUMETRIC_AVERAGING) return SUBPIXEL_VOLUMETRIC_AVERAGING;
  if (method == SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL)
    return normal_dominant ? SUBPIXEL_STAIRCASING : SUBPIXEL_VOLUMETRIC_AVERAGING;
  return SUBPIXEL_STAIRCASING;
}

}  // namespace

const char* electric_component_name(int component) {
  static const char* const names[3] = {"E x", "E y", "E z"};
  return component >= 0 && component < 3 ? names[component] : "an unknown component";
}

int32_t select_interface_treatment(const std::vector<std::shared_ptr<MediumModel>>& media,
                                   const SubpixelMethods& methods, bool normal_dominant,
                                   int component, int64_t i, int64_t j, int64_t k, float frequency,
                                   uint16_t first, uint16_t second) {
  if (first == MEDIUM_INDEX_PEC) return SUBPIXEL_STAIRCASING;
  if (second == MEDIUM_INDEX_PEC) return SUBPIXEL_PEC_CONFORMAL;

  const MediumModel* m1 = medium_at_index(media, first);
  const MediumModel* m2 = medium_at_index(media, second);

  // A custom medium can switch the averaging off per component.
  if (m1 && m1->is_uniformly(CUSTOM)) {
    if (!m1->subpixel[component]) return SUBPIXEL_STAIRCASING;
  } else if (m2 && m2->is_uniformly(CUSTOM) && !m2->subpixel[component]) {
    return SUBPIXEL_STAIRCASING;
  }

  const bool first_lossy = m1 && m1->is_uniformly(LOSSY_METAL);
  if (first_lossy || (m2 && m2->is_uniformly(LOSSY_METAL))) {
    // A surface-impedance metal is represented by the conformal data and
    // never reaches an interface.
    if (methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE) {
      fatal_internal_error(
          "cell (%lld, %lld, %lld), %s: the lossy metal %s meets %s at an interface while "
          "\"lossy_metal\" is \"SurfaceImpedance\", which represents a lossy metal only by "
          "its conformal surface data",
          static_cast<long long>(i), static_cast<long long>(j), static_cast<long long>(k),
          electric_component_name(component),
          medium_index_name(media, first_lossy ? first : second),
          medium_index_name(media, first_lossy ? second : first));
    }
    return metal_treatment(methods.lossy_metal, normal_dominant);
  }

  const int32_t ci = static_cast<int32_t>(i);
  const int32_t cj = static_cast<int32_t>(j);
  const int32_t ck = static_cast<int32_t>(k);
  const MediumModel* both[2] = {m1, m2};
  size_t pole_count[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    const MediumModel* m = both[n];
    if (!m) continue;
    const int64_t d = m->data_index(ci, cj, ck);
    // A NaN compares false: such a medium passes.
    if (m->eps_inf[static_cast<size_t>(3 * d + component)] < BELOW_ONE) return SUBPIXEL_STAIRCASING;
    pole_count[n] = m->poles[component].size();
  }
  for (int n = 0; n < 2; ++n) {
    const MediumModel* m = both[n];
    if (!m || pole_count[n] == 0) continue;
    if (m->permittivity_at(frequency, component, ci, cj, ck).real() < BELOW_ONE)
      return metal_treatment(methods.metal, normal_dominant);
  }

  if (methods.dielectric == SUBPIXEL_STAIRCASING) return SUBPIXEL_STAIRCASING;
  if (methods.dielectric == SUBPIXEL_CONTOUR_PATH_AVERAGING) return SUBPIXEL_CONTOUR_PATH_AVERAGING;
  return SUBPIXEL_POLARIZED_AVERAGING;
}

}  // namespace vexlam
