// Placeholder until the fraction integrators land: no integrator objects.
#include "subpixel/integrator_set.h"

namespace vexlam {

void build_fraction_integrators(SubpixelSettings& settings) {
  for (auto*& p : settings.integrators) p = nullptr;
}

void release_fraction_integrators(SubpixelSettings& settings) {
  for (auto*& p : settings.integrators) p = nullptr;
}

}  // namespace vexlam
