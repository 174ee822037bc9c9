#include "subpixel/integrator_set.h"

#include <memory>

#include "subpixel/fraction_integrator.h"

namespace vexlam {

namespace {

// Every request builds the same point sets: 30 points from seed 1, the first
// 8 well spread.
constexpr uint64_t SAMPLE_COUNT = 30;
constexpr uint64_t SAMPLE_SEED = 1;
constexpr uint64_t SPREAD_COUNT = 8;

}  // namespace

void build_fraction_integrators(SubpixelSettings& settings) {
  // Each completely before the next; when an allocation fails, the ones
  // already built are released before the failure goes on.
  std::unique_ptr<FractionIntegrator> built[4];
  built[0] = std::make_unique<VolumeIntegrator>(SAMPLE_COUNT, SAMPLE_SEED, SPREAD_COUNT);
  built[1] = std::make_unique<FaceIntegrator>(SAMPLE_COUNT, SAMPLE_SEED, SPREAD_COUNT);
  built[2] = std::make_unique<EdgeIntegrator>(SAMPLE_COUNT, SAMPLE_SEED, SPREAD_COUNT);
  built[3] = std::make_unique<ConformalFaceIntegrator>(SAMPLE_COUNT, SAMPLE_SEED, SPREAD_COUNT);
  for (int slot = 0; slot < 4; ++slot) settings.integrators[slot] = built[slot].release();
}

void release_fraction_integrators(SubpixelSettings& settings) {
  for (int slot = 3; slot >= 0; --slot) {
    delete settings.integrators[slot];
    settings.integrators[slot] = nullptr;
  }
}

}  // namespace vexlam
