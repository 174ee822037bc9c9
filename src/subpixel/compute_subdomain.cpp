// Placeholder until the scheduler lands: every cell keeps the vacuum value.
#include "subpixel/compute_subdomain.h"

namespace vexlam {

void compute_subdomain(const SubpixelSettings*, const int64_t*, const YeeGrid&,
                       const Simulation&, const std::array<int64_t, 6>& span,
                       const std::vector<float>& frequencies,
                       std::vector<FrequencyResult>& results) {
  const int64_t nx = span[1] > span[0] ? span[1] - span[0] : 0;
  const int64_t ny = span[3] > span[2] ? span[3] - span[2] : 0;
  const int64_t nz = span[5] > span[4] ? span[5] - span[4] : 0;
  results.clear();
  results.reserve(frequencies.size());
  for (size_t f = 0; f < frequencies.size(); ++f) {
    FrequencyResult r;
    r.nx = nx;
    r.ny = ny;
    r.nz = nz;
    r.cells.resize(static_cast<size_t>(nx * ny * nz));
    results.push_back(std::move(r));
  }
}

}  // namespace vexlam
