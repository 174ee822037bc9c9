#include "geometry/cylinder.h"

#include <algorithm>
#include <cmath>

#include "common/fatal_error.h"

namespace vexlam {

Cylinder::Cylinder(const Transform& to_world, double height, double sidewall_angle,
                   int32_t reference_plane, double radius)
    : SlantedExtrusion(to_world, false, height, sidewall_angle, reference_plane), radius(radius) {}

void Cylinder::bounds(BoundingBox& out) const {
  // The largest section radius over the height.
  double r = radius;
  switch (reference_plane) {
    case REFERENCE_MIDDLE: r = radius + std::fabs(tan_angle) * height / 2.0; break;
    case REFERENCE_BOTTOM: r = tan_angle < 0.0 ? radius - tan_angle * height : radius; break;
    case REFERENCE_TOP: r = tan_angle > 0.0 ? radius + tan_angle * height : radius; break;
    default:
      fatal_internal_error(
          "%s: a Cylinder holds the reference plane code %d, which is none of bottom, middle and "
          "top",
          geometry_name(*this), static_cast<int>(reference_plane));
  }
  BoundingBox local;
  local.min = Point3{std::min(r, -r), std::min(r, -r), std::min(z_min, z_max)};
  local.max = Point3{std::max(r, -r), std::max(r, -r), std::max(z_min, z_max)};
  out = transformed_bounds(to_world.forward, local);
}

bool Cylinder::is_convex() const { return true; }

// The distance is horizontal; between the caps the base class scales it by the cosine. The
// returned direction is not normalized.
Point2 Cylinder::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                             double tol) const {
  const double r = std::sqrt(p.x * p.x + p.y * p.y);
  if (r <= tol) unambiguous = false;
  distance = r - (radius - p.z * tan_angle);  // the cone continued beyond the caps
  return Point2{p.x, p.y};
}

bool Cylinder::slice_contains(const Point3& p, bool, double tol) const {
  // Past the apex the section's radius is negative: it holds nothing.
  return within_radius(radius - p.z * tan_angle + tol, p.x * p.x + p.y * p.y);
}

}  // namespace vexlam
