/*
 * Answers box, containment and distance queries for a sphere in closed form about the local
 * origin, and triangulates it by projecting a subdivided icosahedron onto its surface. Only bounds
 * applies to_world; the point queries and the triangles stay in the local frame.
 */
#include "geometry/sphere.h"

#include <cmath>

#include "common/tolerance.h"

namespace vexlam {

namespace {

// The squares of the two add up to 1 (about 0.2764 + 0.7236), which puts the vertices on the unit
// sphere.
constexpr double ICO_A = 0.5257311121191336;
constexpr double ICO_B = 0.8506508083520399;

// The regular icosahedron inscribed in the unit sphere: every cyclic
// arrangement of (0, ±a, ±b).
constexpr Point3 ICO_VERTICES[12] = {{0, -ICO_A, -ICO_B}, {0, ICO_A, -ICO_B},  {0, -ICO_A, ICO_B},
                                     {0, ICO_A, ICO_B},   {-ICO_A, -ICO_B, 0}, {ICO_A, -ICO_B, 0},
                                     {-ICO_A, ICO_B, 0},  {ICO_A, ICO_B, 0},   {-ICO_B, 0, -ICO_A},
                                     {-ICO_B, 0, ICO_A},  {ICO_B, 0, -ICO_A},  {ICO_B, 0, ICO_A}};

// Its 20 faces, wound outward.
constexpr int ICO_FACES[20][3] = {{0, 1, 10}, {0, 8, 1}, {0, 4, 8},  {0, 5, 4},   {0, 10, 5},
                                  {3, 2, 11}, {3, 9, 2}, {3, 6, 9},  {3, 7, 6},   {3, 11, 7},
                                  {1, 6, 7},  {1, 8, 6}, {1, 7, 10}, {2, 4, 5},   {2, 9, 4},
                                  {2, 5, 11}, {8, 4, 9}, {8, 9, 6},  {10, 7, 11}, {10, 11, 5}};

}  // namespace

Sphere::Sphere(const Transform& world, double r) : Geometry(world, false), radius(r) {}

Sphere::~Sphere() = default;

void Sphere::bounds(BoundingBox& out) const {
  BoundingBox local;
  local.include(Point3{radius, radius, radius});
  local.include(Point3{-radius, -radius, -radius});
  out = transformed_bounds(to_world.forward, local);
}

bool Sphere::is_convex() const { return true; }

bool Sphere::contains(const Point3& p, bool, double tol) const {
  return within_radius(radius + tol, p.x * p.x + p.y * p.y + p.z * p.z);
}

void Sphere::signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                             bool, double tol) const {
  // For p = (3, 0, 0) and radius 2 the normal is (3, 0, 0) and the distance 1. The flag is only
  // ever cleared here, so the caller has to set it beforehand.
  normal = p;
  const double len = length(p);
  distance = len - radius;
  // At the centre no direction is preferred.
  if (tol >= len) unambiguous = false;
}

int Sphere::surface_triangles(std::vector<Point3>& out) const {
  auto on_sphere = [this](const Point3& q) {
    const double len = length(q);
    // The floor keeps a point at the origin from dividing by zero.
    const double d = len > FLOAT_EPSILON ? len : FLOAT_EPSILON;
    return Point3{q.x / d * radius, q.y / d * radius, q.z / d * radius};
  };
  for (const auto& f : ICO_FACES) {
    const Point3& a = ICO_VERTICES[f[0]];
    const Point3 e1 = ICO_VERTICES[f[1]] - a;
    const Point3 e2 = ICO_VERTICES[f[2]] - a;
    // Point (i, j) of the face: a + i/3 e1 + j/3 e2.
    auto at = [&](int i, int j) { return on_sphere(a + e1 * (i / 3.0) + e2 * (j / 3.0)); };
    // Rows j = 0, 1, 2 hold 3, 2 and 1 upright triangles, and the inner test adds 3 inverted ones,
    // making 9 per face. Both kinds keep the winding of the face, so they stay outward for a
    // positive radius.
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i + j < 3; ++i) {
        out.push_back(at(i, j));
        out.push_back(at(i + 1, j));
        out.push_back(at(i, j + 1));
        if (i + j < 2) {
          out.push_back(at(i + 1, j));
          out.push_back(at(i + 1, j + 1));
          out.push_back(at(i, j + 1));
        }
      }
    }
  }
  return static_cast<int>(out.size() / 3);
}

}  // namespace vexlam
