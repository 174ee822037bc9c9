#pragma once

// Shared by the integrator tests: an independent clipper of convex polyhedra
// by a plane, the element layouts, and small shapes that count their queries.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// Exact double intersections, without rescaling onto an integer grid.
#define BOOST_GEOMETRY_NO_ROBUSTNESS
#include "boost_geometry.h"
#include "geometry/geometry.h"
#include "geometry/point.h"
#include "model/simulation.h"
#include "subpixel/fraction_normal.h"

namespace vexlam::test {

using Polygon3 = std::vector<Point3>;

// Volume enclosed by outward-wound planar polygons (divergence theorem).
inline double polyhedron_volume(const std::vector<Polygon3>& faces) {
  double v = 0.0;
  for (const Polygon3& f : faces) {
    for (size_t i = 1; i + 1 < f.size(); ++i) v += dot(f[0], cross(f[i], f[i + 1]));
  }
  return v / 6.0;
}

// The part of a convex polyhedron where dot(n, x) <= c, closed by its cap.
inline std::vector<Polygon3> clip_polyhedron(const std::vector<Polygon3>& faces, const Point3& n,
                                             double c) {
  std::vector<Polygon3> out;
  Polygon3 cap;
  for (const Polygon3& f : faces) {
    Polygon3 kept;
    for (size_t i = 0; i < f.size(); ++i) {
      const Point3& a = f[i];
      const Point3& b = f[(i + 1) % f.size()];
      const double va = dot(n, a) - c;
      const double vb = dot(n, b) - c;
      if (va <= 0.0) kept.push_back(a);
      if ((va <= 0.0) != (vb <= 0.0)) {
        const Point3 x = a + (b - a) * (va / (va - vb));
        kept.push_back(x);
        cap.push_back(x);
      }
    }
    if (kept.size() >= 3) out.push_back(kept);
  }
  if (cap.size() >= 3) {
    Point3 centre;
    for (const Point3& p : cap) centre = centre + p;
    centre = centre * (1.0 / static_cast<double>(cap.size()));
    // In-plane basis (u, w) with u x w along n: increasing angles wind the
    // cap around +n, outward for the kept side.
    const Point3 helper = std::fabs(n.x) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
    Point3 u = cross(helper, n);
    u = u * (1.0 / length(u));
    const Point3 w = cross(n, u);
    std::sort(cap.begin(), cap.end(), [&](const Point3& a, const Point3& b) {
      return std::atan2(dot(a - centre, w), dot(a - centre, u)) <
             std::atan2(dot(b - centre, w), dot(b - centre, u));
    });
    out.push_back(cap);
  }
  return out;
}

// Share of the area of a convex polygon (x, y vertices) where
// nx x + ny y <= c, by Boost.Geometry's intersection with the half-plane.
inline double exact_half_plane_share(const std::vector<Point2>& polygon, double nx, double ny,
                                     double c) {
  namespace bg = boost::geometry;
  using BgPoint = bg::model::d2::point_xy<double>;
  using BgPolygon = bg::model::polygon<BgPoint, false, false>;  // counter-clockwise, open
  BgPolygon shape;
  for (const Point2& p : polygon) bg::append(shape.outer(), BgPoint(p.x, p.y));
  bg::correct(shape);
  // The half-plane as a large square on the line's inner side.
  const double l = std::hypot(nx, ny);
  const double fx = nx * c / (l * l), fy = ny * c / (l * l);  // foot of the line
  const double dx = -ny / l, dy = nx / l;                     // along the line
  const double ox = -nx / l, oy = -ny / l;                    // into the half-plane
  const double big = 10.0;
  BgPolygon half;
  bg::append(half.outer(), BgPoint(fx - dx * big, fy - dy * big));
  bg::append(half.outer(), BgPoint(fx + dx * big, fy + dy * big));
  bg::append(half.outer(), BgPoint(fx + dx * big + ox * big, fy + dy * big + oy * big));
  bg::append(half.outer(), BgPoint(fx - dx * big + ox * big, fy - dy * big + oy * big));
  bg::correct(half);
  std::vector<BgPolygon> out;
  bg::intersection(shape, half, out);
  double area = 0.0;
  for (const auto& p : out) area += bg::area(p);
  return area / bg::area(shape);
}

// Orients a triangle so that its normal points away from `inner`.
inline Polygon3 outward_triangle(const Point3& a, const Point3& b, const Point3& c,
                                 const Point3& inner) {
  if (dot(cross(b - a, c - a), a - inner) < 0.0) return {a, c, b};
  return {a, b, c};
}

inline std::vector<Polygon3> tetrahedron_faces(const Point3 p[4]) {
  const Point3 centre = (p[0] + p[1] + p[2] + p[3]) * 0.25;
  return {outward_triangle(p[1], p[2], p[3], centre), outward_triangle(p[0], p[2], p[3], centre),
          outward_triangle(p[0], p[1], p[3], centre), outward_triangle(p[0], p[1], p[2], centre)};
}

// The volume element of a component along axis a at `location`: the location,
// both apexes at -/+ half_a along a, the cross-section ring at -/+ half_u and
// -/+ half_v (u = a + 1, v = a + 2 cyclically), in element order.
inline std::array<Point3, 11> volume_element(const Point3& location, int a, double half_a,
                                             double half_u, double half_v) {
  static constexpr int OFFSETS[11][3] = {{0, 0, 0},  {-1, 0, 0}, {1, 0, 0},  {0, -1, -1},
                                         {0, 1, -1}, {0, 1, 1},  {0, -1, 1}, {0, 0, -1},
                                         {0, 1, 0},  {0, 0, 1},  {0, -1, 0}};
  std::array<Point3, 11> p;
  for (int s = 0; s < 11; ++s) {
    Point3 q = location;
    q[a] += OFFSETS[s][0] * half_a;
    q[(a + 1) % 3] += OFFSETS[s][1] * half_u;
    q[(a + 2) % 3] += OFFSETS[s][2] * half_v;
    p[s] = q;
  }
  return p;
}

// The bipyramid of a volume element: each apex over the ring.
inline std::vector<Polygon3> volume_element_faces(const std::array<Point3, 11>& p) {
  static constexpr int RING[8] = {3, 7, 4, 8, 5, 9, 6, 10};
  std::vector<Polygon3> faces;
  for (int apex : {1, 2}) {
    for (int i = 0; i < 8; ++i) {
      faces.push_back(outward_triangle(p[apex], p[RING[i]], p[RING[(i + 1) % 8]], p[0]));
    }
  }
  return faces;
}

// Records of points whose plane value comes from one plane dot(n, x) = c.
template <size_t N>
std::array<SamplePoint, N> planar_points(const std::array<Point3, N>& positions, const Point3& n,
                                         double c) {
  std::array<SamplePoint, N> s;
  for (size_t i = 0; i < N; ++i) s[i] = SamplePoint{positions[i], n, dot(n, positions[i]) - c};
  return s;
}

inline Point3 random_unit(std::mt19937_64& rng) {
  std::normal_distribution<double> g;
  for (;;) {
    const Point3 v{g(rng), g(rng), g(rng)};
    const double l = length(v);
    if (l > 1e-3) return v * (1.0 / l);
  }
}

// A half-space x <= offset in its local frame, with an optional normal field;
// counts its queries.
class CountingHalfSpace : public Geometry {
 public:
  explicit CountingHalfSpace(double offset_, const Transform& t = Transform{})
      : Geometry(t, false), offset(offset_) {}
  void bounds(BoundingBox& out) const override {
    out.min = Point3{-1e9, -1e9, -1e9};
    out.max = Point3{1e9, 1e9, 1e9};
  }
  bool is_convex() const override { return true; }
  bool contains(const Point3& p, bool, double tol) const override {
    ++contains_calls;
    return p.x <= offset + tol;
  }
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double) const override {
    ++distance_calls;
    if (use_2d) ++use_2d_calls;
    normal = normal_field ? normal_field(p) : Point3{1.0, 0.0, 0.0};
    if (ambiguous_at && ambiguous_at(p)) unambiguous = false;
    distance = p.x - offset;
  }
  bool in_axial_range(const Point3&, double) const override { return true; }
  Point2 distance_2d(const Point3& p, double& distance, bool&, double) const override {
    ++distance_2d_calls;
    distance = p.x - offset;
    // In-plane components on the two axes other than axis, lower first.
    return axis == 0 ? Point2{0.0, 0.0} : Point2{1.0, 0.0};
  }
  int surface_triangles(std::vector<Point3>&) const override { return 0; }

  double offset;
  std::function<Point3(const Point3&)> normal_field;
  std::function<bool(const Point3&)> ambiguous_at;
  mutable std::atomic<int> contains_calls{0};
  mutable std::atomic<int> distance_calls{0};
  mutable std::atomic<int> use_2d_calls{0};
  mutable std::atomic<int> distance_2d_calls{0};
};

inline std::shared_ptr<Structure> make_structure(std::shared_ptr<Geometry> g, int32_t medium) {
  auto s = std::make_shared<Structure>();
  s->geometry = std::move(g);
  s->medium_index = medium;
  return s;
}

}  // namespace vexlam::test
