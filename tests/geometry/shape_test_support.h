#pragma once

// Affine transforms built independently of the code under test (explicit
// 3x3 inverses by cofactors), and a finite-difference gradient, for the
// geometry base, Box, Sphere and loader tests.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/transform.h"

namespace vexlam::shape_test {

constexpr double kPi = 3.14159265358979323846;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// Row-vector affine map world = p · a + t, with its exact inverse.
inline Transform affine(const Matrix3& a, const Point3& t) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Matrix3 inv{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cofactor of (j, i) over the determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
    }
  }
  Transform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.forward[i][j] = a[i][j];
      out.inverse[i][j] = inv[i][j];
    }
  }
  const Point3 tp{t.x, t.y, t.z};
  for (int j = 0; j < 3; ++j) {
    out.forward[3][j] = tp[j];
    out.inverse[3][j] = -(tp.x * inv[0][j] + tp.y * inv[1][j] + tp.z * inv[2][j]);
  }
  return out;
}

// Rotation by `angle` about the unit vector u (right-handed), as a row-vector
// matrix: world = p · R.
inline Matrix3 rotation(Point3 u, double angle) {
  const double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  u = Point3{u.x / len, u.y / len, u.z / len};
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  // Column-vector matrix M, then its transpose for row vectors.
  const Matrix3 m{{{c + u.x * u.x * k, u.x * u.y * k - u.z * s, u.x * u.z * k + u.y * s},
                   {u.y * u.x * k + u.z * s, c + u.y * u.y * k, u.y * u.z * k - u.x * s},
                   {u.z * u.x * k - u.y * s, u.z * u.y * k + u.x * s, c + u.z * u.z * k}}};
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
  return r;
}

inline Matrix3 diagonal(double a, double b, double c) {
  return Matrix3{{{a, 0, 0}, {0, b, 0}, {0, 0, c}}};
}

inline Matrix3 product(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// The world signed distance of surface_normal_world at p.
inline double world_distance(const Geometry& g, const Point3& p, double tol = 1e-9) {
  Point3 n;
  double d = 0;
  bool unambiguous = true;
  surface_normal_world(n, g, p, d, unambiguous, false, tol);
  return d;
}

// Central-difference gradient of the world signed distance.
inline Point3 distance_gradient(const Geometry& g, const Point3& p, double h = 1e-6) {
  Point3 grad;
  for (int i = 0; i < 3; ++i) {
    Point3 a = p, b = p;
    a[i] += h;
    b[i] -= h;
    grad[i] = (world_distance(g, a) - world_distance(g, b)) / (2 * h);
  }
  return grad;
}

// The points (i, j, k) * step for |i|, |j|, |k| <= count: a cube of sample
// points about the origin (which is one of them).
inline std::vector<Point3> sample_cube(int count, double step) {
  std::vector<Point3> points;
  for (int i = -count; i <= count; ++i)
    for (int j = -count; j <= count; ++j)
      for (int k = -count; k <= count; ++k) points.push_back(Point3{i * step, j * step, k * step});
  return points;
}

// How many of the local points the shape contains at tolerance tol, and
// whether each of them that it does not contain has a positive signed
// distance (outside) while each one it contains has one of at most tol.
struct SampleCount {
  int contained = 0;
  int sign_mismatches = 0;
};
inline SampleCount count_contained(const Geometry& g, const std::vector<Point3>& local,
                                   double tol) {
  SampleCount out;
  for (const Point3& p : local) {
    Point3 n;
    double d = 0;
    bool unambiguous = true;
    g.signed_distance(n, p, d, unambiguous, false, tol);
    const bool inside = g.contains(p, true, tol);
    out.contained += inside ? 1 : 0;
    if (inside ? !(d <= tol) : !(d > 0.0)) ++out.sign_mismatches;
  }
  return out;
}

// A shape that must hold nothing (no sample point inside, every signed
// distance outside) beside a twin of the opposite size that the sample
// points do see, so that the emptiness is not the grid's blindness.
inline void expect_empty_beside_twin(const Geometry& empty, const Geometry& twin,
                                     const std::vector<Point3>& local, double tol) {
  const SampleCount got = count_contained(empty, local, tol);
  EXPECT_EQ(got.contained, 0) << "tol " << tol;
  EXPECT_EQ(got.sign_mismatches, 0) << "tol " << tol;
  const SampleCount seen = count_contained(twin, local, tol);
  EXPECT_GT(seen.contained, 0) << "tol " << tol;
  EXPECT_EQ(seen.sign_mismatches, 0) << "tol " << tol;
}

}  // namespace vexlam::shape_test
