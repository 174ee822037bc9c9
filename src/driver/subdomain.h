#pragma once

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
};

}  // namespace vexlam
