#include "geometry/geometry.h"

#include <cmath>

#include "common/fatal_error.h"
#include "common/tolerance.h"

namespace vexlam {

Geometry::Geometry(const Transform& world, bool edges) : to_world(world), has_edges(edges) {
  to_local.forward = world.inverse;
  to_local.inverse = world.forward;
  tolerance_scale = vexlam::tolerance_scale(to_local);
  similarity_map = is_similarity(world.forward);
}

Geometry::~Geometry() = default;

int Geometry::normal_axis() const { return axis; }

bool Geometry::edge_info(const Point3&, double&, int&, double) const { return false; }

void Geometry::prepare_slice(const Point3&) {}

namespace {

// A sheet whose shape has no cross-section reached a 2D query.
[[noreturn]] void no_cross_section(const Geometry& shape) {
  fatal_internal_error(
      "%s: a 2D sheet (\"2dmaterial\" 1) on a shape without a cross-section (a Sphere or a "
      "TriangleMesh) reached a 2D query; sheets must be boxes, cylinders or polygon slabs",
      geometry_name(shape));
}

}  // namespace

const char* geometry_name(const Geometry& shape) {
  return shape.label.empty() ? UNNAMED_GEOMETRY : shape.label.c_str();
}

bool Geometry::in_axial_range(const Point3&, double) const { no_cross_section(*this); }

Point2 Geometry::distance_2d(const Point3&, double&, bool&, double) const {
  no_cross_section(*this);
}

bool Geometry::needs_slice() const { return false; }

double tolerance_scale(const Transform& to_local) {
  const Matrix4& l = to_local.forward;
  double best = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double n = std::sqrt(l[i][0] * l[i][0] + l[i][1] * l[i][1] + l[i][2] * l[i][2]);
    if (n > best) best = n;
  }
  return best;
}

bool is_similarity(const Matrix4& m) {
  double g[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) g[i][j] = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
  }
  const double s2 = (g[0][0] + g[1][1] + g[2][2]) / 3.0;
  if (!(s2 > 0.0) || !std::isfinite(s2)) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!(std::fabs(g[i][j] - (i == j ? s2 : 0.0)) <= 1e-12 * s2)) return false;
    }
  }
  return true;
}

const BoundingBox& world_bounds(const Geometry& shape) {
  if (!shape.bounds_cached) {
    BoundingBox box;
    shape.bounds(box);
    shape.bounds_cache = box;
    shape.bounds_cached = true;
  }
  return shape.bounds_cache;
}

bool contains_world(const Geometry& shape, const Point3& world, bool recompute_slice, double tol) {
  const Point3 local = transform_point(world, shape.to_local.forward);
  return shape.contains(local, recompute_slice, tol * shape.tolerance_scale);
}

// Under a similarity the forward block carries the normal exactly. Under any
// other affine map it would tilt the normal off the surface, so the world
// normal is then g = n · L^T (L the 3x3 block of to_local.forward), which
// stays perpendicular to the surface; |g| is the rate at which the local
// distance grows per world length along the world normal, so the world
// distance is the local one divided by |g|.
void carry_normal_to_world(Point3& normal, const Geometry& shape, double& distance) {
  normalize_in_place(normal);
  if (shape.similarity_map) {
    // Exact for a similarity: the forward block itself, and its stretch k of
    // the normal as the distance factor.
    const Point3 n_w = transform_direction(normal, shape.to_world.forward);
    const double k = length(n_w);
    const double divisor = k > FLOAT_EPSILON ? k : FLOAT_EPSILON;
    normal = Point3{n_w.x / divisor, n_w.y / divisor, n_w.z / divisor};
    if (k > FLOAT_EPSILON) distance *= k;
    return;
  }
  const Matrix4& l = shape.to_local.forward;
  const Point3 g{normal.x * l[0][0] + normal.y * l[0][1] + normal.z * l[0][2],
                 normal.x * l[1][0] + normal.y * l[1][1] + normal.z * l[1][2],
                 normal.x * l[2][0] + normal.y * l[2][1] + normal.z * l[2][2]};
  const double k = length(g);
  if (k > 0.0 && std::isfinite(k)) {
    normal = Point3{g.x / k, g.y / k, g.z / k};
    distance /= k;
  } else {
    normal = Point3{};
  }
}

void surface_normal_world(Point3& normal, const Geometry& shape, const Point3& world,
                          double& distance, bool& unambiguous, bool use_2d, double tol) {
  const Point3 local = transform_point(world, shape.to_local.forward);
  normal = Point3{};
  unambiguous = true;
  tol *= shape.tolerance_scale;
  if (use_2d && shape.is_2d && shape.in_axial_range(local, tol)) {
    const Point2 n2 = shape.distance_2d(local, distance, unambiguous, tol);
    const int a = shape.normal_axis();
    const int b1 = (a + 1) % 3;
    const int b2 = (a + 2) % 3;
    normal[a] = 0.0;
    normal[b1 < b2 ? b1 : b2] = n2.x;
    normal[b1 < b2 ? b2 : b1] = n2.y;
  } else {
    shape.signed_distance(normal, local, distance, unambiguous, use_2d, tol);
  }
  carry_normal_to_world(normal, shape, distance);
}

void surface_normal_at(Point3& normal, const Geometry& shape, const Point3& world, double& distance,
                       bool& unambiguous, double tol) {
  const Point3 local = transform_point(world, shape.to_local.forward);
  // Cleared here too, so that a shape that sets only some components never
  // hands back the caller's old values.
  normal = Point3{};
  unambiguous = true;
  tol *= shape.tolerance_scale;
  shape.signed_distance(normal, local, distance, unambiguous, false, tol);
  carry_normal_to_world(normal, shape, distance);
}

double normalize_in_place(Point3& v) {
  const double len = length(v);
  const double d = len > FLOAT_EPSILON ? len : FLOAT_EPSILON;
  v.x /= d;
  v.y /= d;
  v.z /= d;
  return len;
}

}  // namespace vexlam
