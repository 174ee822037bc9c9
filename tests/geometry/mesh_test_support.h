#pragma once

// Closed triangle meshes with known shapes (an icosphere, a box) and the
// generalised winding number, an inside test independent of ray casting.

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "geometry/point.h"
#include "geometry/triangle_mesh.h"

namespace vexlam::mesh_test {

using Tri = std::array<Point3, 3>;

inline Point3 unit(const Point3& v) { return v * (1.0 / length(v)); }

// A sphere of the given radius about the origin: the icosahedron subdivided
// `levels` times, every vertex on the sphere, faces wound outward
// (20 * 4^levels faces).
inline std::vector<Tri> icosphere(int levels, double radius = 1.0, Point3 centre = {}) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<Point3> v{{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                        {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  for (Point3& p : v) p = unit(p);
  std::vector<std::array<int, 3>> f{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                    {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                    {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                    {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      v.push_back(unit((v[a] + v[b]) * 0.5));
      const int idx = static_cast<int>(v.size()) - 1;
      mid[key] = idx;
      return idx;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto& tri : f) {
      const int a = midpoint(tri[0], tri[1]);
      const int b = midpoint(tri[1], tri[2]);
      const int c = midpoint(tri[2], tri[0]);
      next.push_back({tri[0], a, c});
      next.push_back({tri[1], b, a});
      next.push_back({tri[2], c, b});
      next.push_back({a, b, c});
    }
    f = std::move(next);
  }
  std::vector<Tri> out;
  for (const auto& tri : f) {
    Tri t3{v[tri[0]] * radius + centre, v[tri[1]] * radius + centre, v[tri[2]] * radius + centre};
    const Point3 n = cross(t3[1] - t3[0], t3[2] - t3[0]);
    if (dot(n, (t3[0] + t3[1] + t3[2]) * (1.0 / 3.0) - centre) < 0) std::swap(t3[1], t3[2]);
    out.push_back(t3);
  }
  return out;
}

// The box |x| <= h.x, |y| <= h.y, |z| <= h.z about centre: 12 faces wound
// outward.
inline std::vector<Tri> box_mesh(const Point3& h, const Point3& centre = {}) {
  std::vector<Tri> out;
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3;
    const int w = (axis + 2) % 3;
    for (int side = -1; side <= 1; side += 2) {
      Point3 c[4];
      const double su[4] = {-1, 1, 1, -1};
      const double sw[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; ++k) {
        c[k][axis] = side * h[axis];
        c[k][u] = su[k] * h[u];
        c[k][w] = sw[k] * h[w];
        c[k] = c[k] + centre;
      }
      // (u, w, axis) is right-handed, so c0 c1 c2 turns about +axis.
      if (side > 0) {
        out.push_back({c[0], c[1], c[2]});
        out.push_back({c[0], c[2], c[3]});
      } else {
        out.push_back({c[0], c[2], c[1]});
        out.push_back({c[0], c[3], c[2]});
      }
    }
  }
  return out;
}

inline std::vector<TriangleFace> to_faces(const std::vector<Tri>& tris) {
  std::vector<TriangleFace> faces;
  faces.reserve(tris.size());
  for (const Tri& t : tris) faces.emplace_back(t[0], t[1], t[2]);
  return faces;
}

inline std::vector<Tri> reversed(std::vector<Tri> tris) {
  for (Tri& t : tris) std::swap(t[1], t[2]);
  return tris;
}

// Sum of the signed solid angles of the faces seen from p, over 4 pi: 1
// inside a closed outward mesh, 0 outside.
inline double winding_number(const std::vector<Tri>& tris, const Point3& p) {
  double total = 0.0;
  for (const Tri& t : tris) {
    const Point3 a = t[0] - p, b = t[1] - p, c = t[2] - p;
    const double la = length(a), lb = length(b), lc = length(c);
    const double num = dot(a, cross(b, c));
    const double den = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    total += 2.0 * std::atan2(num, den);
  }
  return total / (4.0 * 3.14159265358979323846);
}

}  // namespace vexlam::mesh_test
