#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlam {

// One child group of "/subdomains": cells x0 <= i < x1, y0 <= j < y1,
// z0 <= k < z1, and the request's frequencies in hertz.
struct Subdomain {
  std::string name;
  int32_t span_inds[6] = {0, 0, 0, 0, 0, 0};
  std::vector<float> freqs;

  // The span in the 64-bit form compute_subdomain takes.
  std::array<int64_t, 6> span() const {
    return {span_inds[0], span_inds[1], span_inds[2], span_inds[3], span_inds[4], span_inds[5]};
  }
};

}  // namespace vexlam
