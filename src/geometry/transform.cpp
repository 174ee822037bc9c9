#include "geometry/transform.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace vexlam {

Matrix4 matrix_product(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  }
  return r;
}

Matrix4 transpose(const Matrix4& m) {
  Matrix4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = m[j][i];
  return r;
}

bool invert_in_place(Matrix4& a) {
  int used[4] = {0, 0, 0, 0};
  int pivot_row[4] = {0, 0, 0, 0};
  int pivot_col[4] = {0, 0, 0, 0};
  for (int step = 0; step < 4; ++step) {
    // Largest magnitude among the rows and columns not yet used as pivots.
    double big = -1.0;
    int row = -1;
    int col = -1;
    for (int j = 0; j < 4; ++j) {
      if (used[j]) continue;
      for (int k = 0; k < 4; ++k) {
        if (used[k]) continue;
        const double v = std::fabs(a[j][k]);
        if (v > big) {
          big = v;
          row = j;
          col = k;
        }
      }
    }
    // No pivot (every candidate NaN) or a zero pivot: singular.
    if (row < 0 || !(big > 0.0)) return false;
    used[col] = 1;
    // Bring the pivot onto the diagonal.
    if (row != col) std::swap(a[row], a[col]);
    pivot_row[step] = row;
    pivot_col[step] = col;
    const double inv = 1.0 / a[col][col];
    a[col][col] = 1.0;
    for (int k = 0; k < 4; ++k) a[col][k] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      a[r][col] = 0.0;
      for (int k = 0; k < 4; ++k) a[r][k] -= a[col][k] * f;
    }
  }
  // Undo the interchanges, in reverse order, as column swaps.
  for (int step = 3; step >= 0; --step) {
    if (pivot_row[step] == pivot_col[step]) continue;
    for (int r = 0; r < 4; ++r) std::swap(a[r][pivot_row[step]], a[r][pivot_col[step]]);
  }
  return true;
}

Point3 transform_direction(const Point3& n, const Matrix4& m) {
  return Point3{n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0],
                n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
                n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

BoundingBox transformed_bounds(const Matrix4& m, const BoundingBox& local) {
  BoundingBox out;
  // Folding the corners of an empty box would give the whole space (or NaN
  // under a rotation, from DBL_MAX products). A box whose minimum merely
  // exceeds its maximum has finite corners and is folded like any other.
  for (int i = 0; i < 3; ++i) {
    if (local.min[i] == DBL_MAX || local.max[i] == -DBL_MAX) return out;
  }
  for (int c = 0; c < 8; ++c) {
    const Point3 corner{(c & 1) ? local.max.x : local.min.x, (c & 2) ? local.max.y : local.min.y,
                        (c & 4) ? local.max.z : local.min.z};
    out.include(transform_point(corner, m));
  }
  return out;
}

void compose_transforms(Transform& out, const Transform& outer, const Transform& inner) {
  const Matrix4 forward = matrix_product(inner.forward, outer.forward);
  const Matrix4 inverse = matrix_product(outer.inverse, inner.inverse);
  out.forward = forward;
  out.inverse = inverse;
}

Transform axis_transform(int axis) {
  Transform t;
  if (axis == 0) {
    // (u, v, w) -> (w, u, v)
    t.forward = Matrix4{{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
  } else if (axis == 1) {
    // (u, v, w) -> (u, w, v)
    t.forward = Matrix4{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
  }
  t.inverse = transpose(t.forward);
  return t;
}

Transform make_translation(double a, double b, double c) {
  Transform t;
  t.forward[3][0] = a;
  t.forward[3][1] = b;
  t.forward[3][2] = c;
  t.inverse[3][0] = -a;
  t.inverse[3][1] = -b;
  t.inverse[3][2] = -c;
  return t;
}

std::vector<Point2> offset_points(const std::vector<Point2>& base,
                                  const std::vector<Point2>& directions, double t) {
  if (directions.size() != base.size()) {
    throw std::invalid_argument("offset_points: " + std::to_string(base.size()) + " points but " +
                                std::to_string(directions.size()) + " directions");
  }
  std::vector<Point2> out(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    out[i] = base[i] + t * directions[i];
  }
  return out;
}

}  // namespace vexlam
