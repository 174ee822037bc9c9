#pragma once

// Transforms between a shape's local frame and the world, in the row-vector
// convention: a point p maps to [p 1] · M, so the translation is the fourth
// row; when the homogeneous weight is not exactly 1 the mapped coordinates are
// divided by it. Directions and normals map with the upper-left 3x3 block.

#include <array>
#include <vector>

#include "geometry/bounding_box.h"
#include "geometry/point.h"

namespace vexlam {

// 4x4 matrix of doubles, row by row: m[row][column].
using Matrix4 = std::array<std::array<double, 4>, 4>;

inline constexpr Matrix4 identity_matrix() {
  return Matrix4{
      {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}};
}

// `forward` and its inverse. Default-constructed: the identity.
struct Transform {
  Matrix4 forward = identity_matrix();
  Matrix4 inverse = identity_matrix();
};

// a · b (4x4 product).
Matrix4 matrix_product(const Matrix4& a, const Matrix4& b);
Matrix4 transpose(const Matrix4& m);

// Inverts m in place by Gauss-Jordan elimination with full pivoting (at each
// step the largest magnitude among the unused rows and columns is the pivot;
// the interchanges are undone at the end). Returns false when a pivot is zero
// (the matrix is singular); m is then left partly reduced.
bool invert_in_place(Matrix4& m);

// [p 1] · M, divided by the weight when the weight is not exactly 1 (a NaN
// weight counts as not 1). Inline: every containment query of the
// rasteriser goes through it.
inline Point3 transform_point(const Point3& p, const Matrix4& m) {
  Point3 r{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
           p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
           p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
  const double w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
  if (!(w == 1.0)) {
    r.x /= w;
    r.y /= w;
    r.z /= w;
  }
  return r;
}
// n · (upper-left 3x3 block of M).
Point3 transform_direction(const Point3& n, const Matrix4& m);

// The axis-aligned box of the eight corners of `local` mapped by
// transform_point. A box empty along some axis (a bound still at ±DBL_MAX)
// maps to the empty box; a finite box whose minimum exceeds its maximum is
// mapped by its corners like any other.
BoundingBox transformed_bounds(const Matrix4& m, const BoundingBox& local);

// The transform that applies inner first, then outer:
// forward = inner.forward · outer.forward, inverse = outer.inverse · inner.inverse.
// out may alias outer or inner.
void compose_transforms(Transform& out, const Transform& outer, const Transform& inner);

// Stands a local extrusion (along local z) on world axis `axis`: local z goes
// to world `axis`, local x and y to the two other world axes in increasing
// order. Axis 0: local (u, v, w) -> world (w, u, v); axis 1: (u, v, w) ->
// (u, w, v); anything else: identity. The inverse is the transpose.
Transform axis_transform(int axis);

// Translation by (a, b, c); the inverse translates by (-a, -b, -c).
Transform make_translation(double a, double b, double c);

// out[i] = base[i] + t · directions[i]. Throws std::invalid_argument when the
// two lists differ in length (every caller takes both from one polygon).
std::vector<Point2> offset_points(const std::vector<Point2>& base,
                                  const std::vector<Point2>& directions, double t);

}  // namespace vexlam
