#pragma once

// Small value types of the geometry kernel: a 3D point (also used for normals
// and directions) and a 2D point in the plane of a cross-section.

#include <algorithm>
#include <cmath>

#include "common/constants.h"

namespace vexlam {

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // Component by axis number 0, 1, 2 (x, y, z); any other value reads z.
  double& operator[](int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }
  const double& operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

  friend Point3 operator+(const Point3& a, const Point3& b) {
    return Point3{a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend Point3 operator-(const Point3& a, const Point3& b) {
    return Point3{a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend Point3 operator-(const Point3& a) { return Point3{-a.x, -a.y, -a.z}; }
  friend Point3 operator*(const Point3& a, double s) { return Point3{a.x * s, a.y * s, a.z * s}; }
  friend Point3 operator*(double s, const Point3& a) { return Point3{a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(const Point3& a, const Point3& b) = default;
};

struct Point2 {
  double x = 0.0;
  double y = 0.0;

  friend Point2 operator+(const Point2& a, const Point2& b) { return Point2{a.x + b.x, a.y + b.y}; }
  friend Point2 operator-(const Point2& a, const Point2& b) { return Point2{a.x - b.x, a.y - b.y}; }
  friend Point2 operator-(const Point2& a) { return Point2{-a.x, -a.y}; }
  // Each product keeps the operands in the order written.
  friend Point2 operator*(const Point2& a, double s) { return Point2{a.x * s, a.y * s}; }
  friend Point2 operator*(double s, const Point2& a) { return Point2{s * a.x, s * a.y}; }
  friend bool operator==(const Point2& a, const Point2& b) = default;
};

inline double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 cross(const Point3& a, const Point3& b) {
  return Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Euclidean length, computed in double.
inline double length(const Point3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

inline double dot(const Point2& a, const Point2& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3D cross product: positive when b lies
// counter-clockwise of a.
inline double cross(const Point2& a, const Point2& b) { return a.x * b.y - a.y * b.x; }
// Euclidean length, computed in double.
inline double length(const Point2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// a / max(2^-23, |a|): a direction that stays zero for a zero vector.
inline Point2 unit_or_zero(const Point2& a) {
  const double l = std::max(FLOAT_EPSILON, length(a));
  return Point2{a.x / l, a.y / l};
}

}  // namespace vexlam
