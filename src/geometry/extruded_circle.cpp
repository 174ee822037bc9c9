#include "geometry/extruded_circle.h"

#include <algorithm>
#include <cmath>

namespace vexlam {

ExtrudedCircle::ExtrudedCircle(const Transform& to_world, double height, double radius)
    : StraightExtrusion(to_world, false, height), radius(radius) {}

void ExtrudedCircle::bounds(BoundingBox& out) const {
  const double r = radius;
  const Point2 t = top_offset;
  BoundingBox local;
  local.min = Point3{std::min(-r, t.x - r), std::min(-r, t.y - r), std::min(0.0, height)};
  local.max = Point3{std::max(r, t.x + r), std::max(r, t.y + r), std::max(0.0, height)};
  out = transformed_bounds(to_world.forward, local);
}

bool ExtrudedCircle::is_convex() const { return true; }

Point2 ExtrudedCircle::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                                   double tol) const {
  const double r = std::sqrt(p.x * p.x + p.y * p.y);
  if (r <= tol) unambiguous = false;  // on the axis the normal is undefined
  distance = r - radius;
  return Point2{p.x, p.y};
}

bool ExtrudedCircle::cross_section_contains(const Point2& q, double tol) const {
  // A negative radius holds nothing, like a slanted cylinder's section past
  // its apex.
  return within_radius(radius + tol, q.x * q.x + q.y * q.y);
}

void ExtrudedCircle::cross_section_outline(std::vector<Point2>& out) const {
  // An incremental rotation by pi/32, not a fresh cosine per point.
  constexpr double kCos = 0.9951847266721969;
  constexpr double kSin = 0.0980171403295606;
  double c = 1.0;
  double s = 0.0;
  for (int i = 0; i < 64; ++i) {
    out.push_back(Point2{radius * c, radius * s});
    const double nc = c * kCos - s * kSin;
    const double ns = s * kCos + c * kSin;
    c = nc;
    s = ns;
  }
}

}  // namespace vexlam
