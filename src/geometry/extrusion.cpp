/*
 * Turns queries on a solid into an axial part along local z and a section part that derived
 * classes answer. Straight extrusions first undo the shear given by top_offset, so their section
 * is the same at every height; slanted ones pass the height on because their section changes with
 * it. Distances are negative inside. The signed-distance code only ever clears unambiguous, so the
 * caller has to set it to true beforehand.
 */
#include "geometry/extrusion.h"

#include <cmath>
#include <limits>

#include "common/tolerance.h"

namespace vexlam {

namespace {

// Strictly inside triangle (a, b, c) of either orientation.
bool strictly_inside(const Point2& p, const Point2& a, const Point2& b, const Point2& c) {
  // The three cross products share a sign only inside. A point on an edge makes one of them zero
  // and does not count, so outline points touching an ear do not block it.
  const double d1 = cross(b - a, p - a);
  const double d2 = cross(c - b, p - b);
  const double d3 = cross(a - c, p - c);
  return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

// Ear clipping of a counter-clockwise outline into index triples. An ear is a
// corner that does not turn right and holds no other outline point strictly
// inside; when none is left (a degenerate outline) the first corner is cut.
std::vector<std::size_t> ear_clip(const std::vector<Point2>& outline) {
  std::vector<std::size_t> remaining;
  for (std::size_t i = 0; i < outline.size(); ++i) remaining.push_back(i);
  std::vector<std::size_t> triangles;
  while (remaining.size() >= 3) {
    const std::size_t m = remaining.size();
    // Index 0 is the fallback when the search finds no ear. Each pass therefore removes exactly
    // one corner, and the loop ends after n - 2 triangles.
    std::size_t ear = 0;
    bool found = false;
    for (std::size_t j = 0; j < m && !found; ++j) {
      const Point2& a = outline[remaining[(j + m - 1) % m]];
      const Point2& b = outline[remaining[j]];
      const Point2& c = outline[remaining[(j + 1) % m]];
      // A straight corner has a zero cross product and may still be cut, giving a flat triangle.
      // Rejecting it would not change the number of triangles but would send more outlines to the
      // fallback.
      if (cross(b - a, c - a) < 0.0) continue;
      bool empty = true;
      for (std::size_t k = 0; k < m && empty; ++k) {
        if (k == j || k == (j + 1) % m || k == (j + m - 1) % m) continue;
        if (strictly_inside(outline[remaining[k]], a, b, c)) empty = false;
      }
      if (empty) {
        ear = j;
        found = true;
      }
    }
    triangles.push_back(remaining[(ear + m - 1) % m]);
    triangles.push_back(remaining[ear]);
    triangles.push_back(remaining[(ear + 1) % m]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(ear));
  }
  return triangles;
}

}  // namespace

int Extrusion::normal_axis() const { return 2; }

// ---------------------------------------------------------------------------
// Straight extrusions

StraightExtrusion::StraightExtrusion(const Transform& to_world, bool has_edges, double height)
    : Extrusion(to_world, has_edges), height(height) {}

double StraightExtrusion::extrusion_scalar() const {
  // NaN equals nothing, not even itself, so a caller has to test for it with isnan.
  return std::numeric_limits<double>::quiet_NaN();
}

bool StraightExtrusion::in_axial_range(const Point3& p, double tol) const {
  // A negative height extrudes downwards, so the range then runs from height to 0. A zero height
  // leaves the band from -tol to tol.
  if (height > 0.0) return -tol <= p.z && p.z <= height + tol;
  return height - tol <= p.z && p.z <= tol;
}

bool StraightExtrusion::contains(const Point3& p, bool, double tol) const {
  if (!in_axial_range(p, tol)) return false;
  // Moves the point back along the shear to the base section. With height 10 and top_offset (2,
  // 0), the point (3, 1, 5) has s = 0.5 and is tested as (2, 1).
  const double s = height != 0.0 ? p.z / height : 0.0;
  return cross_section_contains(Point2{p.x - s * top_offset.x, p.y - s * top_offset.y}, tol);
}

void StraightExtrusion::signed_distance(Point3& normal, const Point3& p, double& distance,
                                        bool& unambiguous, bool, double tol) const {
  const double h = height;
  const double c = p.z - h / 2.0;
  // With height 10, z = 12 gives 7 - 5 = 2 and z = 8 gives 3 - 5 = -2.
  const double axial = std::fabs(c) - h / 2.0;  // negative between the caps
  const double nz = c > 0.0 ? 1.0 : (c < 0.0 ? -1.0 : 0.0);
  normal = Point3{0.0, 0.0, nz};
  distance = axial;

  const double s = h != 0.0 ? p.z / h : 0.0;
  const bool sheared = top_offset.x != 0.0 || top_offset.y != 0.0;
  const bool beyond_cap = s < 0.0 || s > 1.0;
  double ds = 0.0;
  Point2 n{};
  // Beyond a cap an unsheared prism's section at the height ratio is the
  // cap's own, so only the cap's is asked (the ratio point could differ in
  // the sign of a zero, or be NaN when p.z / h overflows).
  if (sheared || !beyond_cap) {
    n = distance_2d(Point3{p.x - s * top_offset.x, p.y - s * top_offset.y, 0.0}, ds, unambiguous,
                    tol);
  }
  if (h > 0.0 && !beyond_cap) {
    // The slanted wall of a sheared prism is nearer than the section says.
    const double tn = top_offset.x * n.x + top_offset.y * n.y;
    ds = ds * h / std::sqrt(tn * tn + h * h);
  }
  // Beyond a cap the nearest section is the cap's own, unscaled (the wall
  // scaling, though it is 1 for an unsheared prism, would round ds).
  if (s < 0.0) {
    n = distance_2d(Point3{p.x, p.y, 0.0}, ds, unambiguous, tol);
  } else if (s > 1.0) {
    n = distance_2d(Point3{p.x - top_offset.x, p.y - top_offset.y, 0.0}, ds, unambiguous, tol);
  }
  const Point2 u = unit_or_zero(n);

  // When cap and wall are equally near within tol, either normal would do, so the result is marked
  // ambiguous.
  if (unambiguous && std::fabs(std::fabs(axial) - std::fabs(ds)) <= tol) unambiguous = false;

  const double ut = u.x * top_offset.x + u.y * top_offset.y;
  if (ds <= 0.0) {
    // Inside the section the nearer surface wins. With axial -1 and ds -3 the cap is nearer, and
    // the normal and distance set at the top stand.
    if (s >= 1.0 || s <= 0.0 || std::fabs(axial) <= std::fabs(ds)) return;  // the cap
    distance = ds;
    // Perpendicular to the wall's slope but not of unit length. With h = 4, u = (1, 0) and
    // top_offset (3, 0) it is (4, 0, -3), whose dot product with the wall direction (3, 0, 4) is
    // 0.
    normal = Point3{h * u.x, h * u.y, -ut};
    return;
  }
  // Outside both the section and the caps, the nearest point is on a cap's rim. For a positive
  // height, ds = 3 and axial = 4 above the top give distance 5 and the normal (u, 4/3), which
  // points from the rim to p.
  if (s > 1.0 || s < 0.0) {
    const double sign = s > 1.0 ? 1.0 : -1.0;
    normal = Point3{u.x, u.y, sign * axial / ds};
    distance = std::sqrt(ds * ds + axial * axial);
    return;
  }
  distance = ds;
  normal = h > 0.0 ? Point3{h * u.x, h * u.y, -ut} : Point3{u.x, u.y, 0.0};
}

int StraightExtrusion::surface_triangles(std::vector<Point3>& out) const {
  std::vector<Point2> outline;
  cross_section_outline(outline);
  const std::size_t n = outline.size();
  const bool outward = height > 0.0;
  auto bottom = [&](std::size_t i) { return Point3{outline[i].x, outline[i].y, 0.0}; };
  auto top = [&](std::size_t i) {
    return Point3{outline[i].x + top_offset.x, outline[i].y + top_offset.y, height};
  };
  // Callers list the corners for an upward extrusion of a counter-clockwise outline. A negative
  // height mirrors the solid, so two corners are swapped to keep the faces outward.
  auto emit = [&](const Point3& a, const Point3& b, const Point3& c) {
    out.push_back(a);
    if (outward) {
      out.push_back(b);
      out.push_back(c);
    } else {
      out.push_back(c);
      out.push_back(b);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    // Each wall is split along the diagonal from bottom(i) to top(j), which both triangles share.
    emit(bottom(i), bottom(j), top(j));
    emit(bottom(i), top(j), top(i));
  }
  const std::vector<std::size_t> caps = ear_clip(outline);
  for (std::size_t t = 0; t + 2 < caps.size(); t += 3) {
    emit(bottom(caps[t]), bottom(caps[t + 2]), bottom(caps[t + 1]));  // facing -z
    emit(top(caps[t]), top(caps[t + 1]), top(caps[t + 2]));
  }
  // For three or more points the walls give 2n triangles and the two caps n - 2 each: a square
  // makes 8 + 4 = 12.
  return n == 0 ? 0 : static_cast<int>(4 * n) - 4;
}

// ---------------------------------------------------------------------------
// Slanted extrusions

SlantedExtrusion::SlantedExtrusion(const Transform& to_world, bool has_edges, double height,
                                   double sidewall_angle, int32_t reference_plane)
    : Extrusion(to_world, has_edges),
      height(height),
      sidewall_angle(sidewall_angle),
      tan_angle(std::tan(sidewall_angle)),
      reference_plane(reference_plane),
      cos_angle_(std::cos(sidewall_angle)) {
  // Puts the reference plane at local z = 0. A height of 10 spans -10 to 0 for the top, -5 to 5
  // for the middle and 0 to 10 otherwise; an unknown value is treated like the bottom.
  switch (reference_plane) {
    case REFERENCE_TOP:
      z_min = -height;
      z_max = 0.0;
      z_mid = -height / 2.0;
      break;
    case REFERENCE_MIDDLE:
      z_min = -height / 2.0;
      z_max = height / 2.0;
      z_mid = 0.0;
      break;
    default:
      z_min = 0.0;
      z_max = height;
      z_mid = height / 2.0;
      break;
  }
}

bool SlantedExtrusion::in_axial_range(const Point3& p, double tol) const {
  // Relies on z_min <= z_max, hence on a height that is not negative, unlike the straight version.
  return z_min - tol <= p.z && p.z <= z_max + tol;
}

bool SlantedExtrusion::contains(const Point3& p, bool recompute_slice, double tol) const {
  return in_axial_range(p, tol) && slice_contains(p, recompute_slice, tol);
}

void SlantedExtrusion::signed_distance(Point3& normal, const Point3& p, double& distance,
                                       bool& unambiguous, bool, double tol) const {
  const double c = p.z - z_mid;
  const double nz = c > 0.0 ? 1.0 : (c < 0.0 ? -1.0 : 0.0);
  normal = Point3{0.0, 0.0, nz};
  // Signed distance to the nearer cap: in a range of 0 to 10, z = 8 gives -2, z = 3 gives -3 and z
  // = 12 gives 2.
  const double axial = std::fabs(z_min - p.z) >= std::fabs(p.z - z_max) ? p.z - z_max : z_min - p.z;
  distance = axial;

  double ds = 0.0;
  const Point2 n = distance_2d(p, ds, unambiguous, tol);
  const Point2 u = unit_or_zero(n);
  const bool between = z_min < p.z && p.z < z_max;
  // Measured perpendicular to the leaning wall.
  if (between) ds = ds * cos_angle_;

  if (unambiguous && std::fabs(std::fabs(ds) - std::fabs(axial)) <= tol) unambiguous = false;

  if (ds <= 0.0) {
    if (p.z >= z_max || p.z <= z_min || std::fabs(axial) <= std::fabs(ds)) return;  // the cap
    distance = ds;
    // The wall's radius shrinks by tan_angle per unit of z, so its direction is (-tan_angle * u,
    // 1), and this vector is perpendicular to it. Its length is not 1 unless tan_angle is 0.
    normal = Point3{u.x, u.y, tan_angle};
    return;
  }
  if (p.z > z_max || p.z < z_min) {
    normal = Point3{u.x, u.y, nz * axial / ds};
    distance = std::sqrt(ds * ds + axial * axial);
    return;
  }
  distance = ds;
  normal = Point3{u.x, u.y, tan_angle};
}

// Leaves the list untouched; slanted solids provide no triangles here.
int SlantedExtrusion::surface_triangles(std::vector<Point3>&) const { return 0; }

}  // namespace vexlam
