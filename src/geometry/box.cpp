/*
 * Answers containment, edge and distance queries for a solid box centred on its local origin.
 * Points arrive in local coordinates; only bounds applies to_world. The distance methods take |p|
 * - half size per axis, which is negative inside and zero on a face, then report the nearest face
 * for an inside point and the offset from the surface for an outside one. They write the ambiguity
 * flag only to clear it, so the caller must set it to true beforehand.
 */
#include "geometry/box.h"

#include <cmath>

#include "common/constants.h"

namespace vexlam {

namespace {

inline double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

inline bool near_face(double p, double h, double tol) {
  return std::fabs(p - h) <= tol || std::fabs(p + h) <= tol;
}

}  // namespace

Box::Box(const Transform& world, const Point3& half) : Geometry(world, true), half_size(half) {}

Box::~Box() = default;

void Box::bounds(BoundingBox& out) const {
  // Folding the corners ±h gives the same box for a negative half size.
  BoundingBox local;
  local.include(half_size);
  local.include(-half_size);
  out = transformed_bounds(to_world.forward, local);
}

bool Box::is_convex() const { return true; }

bool Box::contains(const Point3& p, bool, double tol) const {
  const Point3& h = half_size;
  return (-tol - h.x <= p.x && p.x <= h.x + tol) && (-tol - h.y <= p.y && p.y <= h.y + tol) &&
         (-tol - h.z <= p.z && p.z <= h.z + tol);
}

bool Box::edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const {
  if (!contains(p, false, tol)) return false;
  // The axis is settled while faces are counted: x and y give 2, x and z leave 1, y and z leave 0,
  // in each case the axis not touched. A corner counts 3 and returns false, yet angle and
  // edge_axis have been overwritten.
  edge_axis = 0;
  angle = HALF_PI;
  int count = 0;
  if (near_face(p.x, half_size.x, tol)) {
    count = 1;
    edge_axis = 1;
  }
  if (near_face(p.y, half_size.y, tol)) {
    count += 1;
    if (edge_axis == 1) edge_axis = 2;
  }
  if (near_face(p.z, half_size.z, tol)) {
    if (edge_axis == 2) edge_axis = 0;
    count += 1;
  }
  return count == 2;
}

bool Box::in_axial_range(const Point3& p, double tol) const {
  const int a = axis;
  return -tol - half_size[a] <= p[a] && p[a] <= half_size[a] + tol;
}

Point2 Box::distance_2d(const Point3& p, double& distance, bool& unambiguous, double tol) const {
  const int a = axis;
  const int b1 = (a + 1) % 3;
  const int b2 = (a + 2) % 3;
  // Sorted so that n.x belongs to the lower axis: for axis 1 the cyclic pair (2, 0) becomes i = 0,
  // j = 2.
  const int i = b1 < b2 ? b1 : b2;
  const int j = b1 < b2 ? b2 : b1;
  const double di = std::fabs(p[i]) - half_size[i];
  const double dj = std::fabs(p[j]) - half_size[j];
  Point2 n{0.0, 0.0};
  if (di <= 0.0 && dj <= 0.0) {
    if (std::fabs(dj) <= std::fabs(di)) {
      n.y = sign_of(p[j]);
      distance = dj;
    } else {
      n.x = sign_of(p[i]);
      distance = di;
    }
    // Within tol of a corner of the rectangle.
    if (tol >= std::fabs(di) + std::fabs(dj)) unambiguous = false;
  } else {
    // Outside, the normal is not a unit vector: di = 3 and dj = 4 give a vector of length 5, equal
    // to distance.
    double sum = 0.0;
    if (di > 0.0) {
      n.x = sign_of(p[i]) * di;
      sum += di * di;
    }
    if (dj > 0.0) {
      n.y = sign_of(p[j]) * dj;
      sum += dj * dj;
    }
    distance = std::sqrt(sum);
  }
  return n;
}

void Box::signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                          bool, double tol) const {
  normal = Point3{};
  const double d[3] = {std::fabs(p.x) - half_size.x, std::fabs(p.y) - half_size.y,
                       std::fabs(p.z) - half_size.z};
  const double dmax = std::fmax(d[0], std::fmax(d[1], d[2]));
  if (dmax <= 0.0) {
    // Nearest face; ties go to the higher axis.
    const double ax = std::fabs(d[0]);
    const double ay = std::fabs(d[1]);
    const double az = std::fabs(d[2]);
    int k;
    if (ay > ax) {
      k = (az <= ax) ? 2 : 0;
    } else {
      k = (az <= ay) ? 2 : 1;
    }
    normal[k] = sign_of(p[k]);
    distance = d[k];
    const double ak = std::fabs(d[k]);
    const double am1 = std::fabs(d[(k + 1) % 3]);
    const double am2 = std::fabs(d[(k + 2) % 3]);
    // Two faces about equally near are enough, even deep inside: depths 2 and 2.05 with tol 0.1
    // clear the flag.
    if (tol >= std::fabs(ak - am1) || tol >= std::fabs(ak - am2)) unambiguous = false;
  } else {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
      if (d[i] > 0.0) {
        normal[i] = sign_of(p[i]) * d[i];
        sum += d[i] * d[i];
      }
    }
    distance = std::sqrt(sum);
  }
}

int Box::surface_triangles(std::vector<Point3>& out) const {
  const Point3& h = half_size;
  // Bits 0, 1 and 2 of c pick the sign on x, y and z, so corner 6 is (-h.x, h.y, h.z).
  auto corner = [&h](int c) {
    return Point3{(c & 1) ? h.x : -h.x, (c & 2) ? h.y : -h.y, (c & 4) ? h.z : -h.z};
  };
  // Each face as four corner indices, counter-clockwise seen from outside.
  static const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  // Both triangles of a quad share its first-to-third diagonal and keep its winding. The points
  // are appended; out is not cleared.
  for (const auto& f : faces) {
    out.push_back(corner(f[0]));
    out.push_back(corner(f[1]));
    out.push_back(corner(f[2]));
    out.push_back(corner(f[0]));
    out.push_back(corner(f[2]));
    out.push_back(corner(f[3]));
  }
  return 12;
}

}  // namespace vexlam
