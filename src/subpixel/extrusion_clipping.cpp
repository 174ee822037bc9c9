/*
 * Zeroes the normal's components on the axes the clipping mask marks for the point, then rescales
 * the rest to unit length.
 */
#include "subpixel/extrusion_clipping.h"

#include <algorithm>

#include "common/tolerance.h"

namespace vexlam {

Point3 drop_clipped_normal_components(const ClippingBounds& bounds, const Point3& normal,
                                      const Point3& point) {
  const std::array<bool, 3> mask = clipping_outside_mask(bounds, point);
  Point3 n = normal;
  for (int a = 0; a < 3; ++a) {
    if (mask[a]) n[a] = 0.0;
  }
  // The floor keeps a fully dropped normal at zero instead of NaN.
  const double d = std::max(length(n), FLOAT_EPSILON);
  return Point3{n.x / d, n.y / d, n.z / d};
}

}  // namespace vexlam
