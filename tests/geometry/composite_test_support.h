#pragma once

// Small shapes for the composite tests: a ball with closed-form answers that
// counts how often it is asked and records what it was asked, and helpers to
// place Box and Sphere.

#include <atomic>
#include <cmath>
#include <memory>
#include <random>

#include "geometry/box.h"
#include "geometry/geometry.h"
#include "geometry/sphere.h"

namespace vexlam::composite_test {

// A ball of radius r about its local origin, with every query counted, an
// optional slice need on its axis, and the points of prepare_slice kept.
class ProbeBall : public Geometry {
 public:
  ProbeBall(const Transform& t, double r, bool slices = false, int slice_axis = 2)
      : Geometry(t, false), radius(r), slices_(slices) {
    axis = slice_axis;
  }
  void bounds(BoundingBox& out) const override {
    BoundingBox local;
    local.min = Point3{-radius, -radius, -radius};
    local.max = Point3{radius, radius, radius};
    out = transformed_bounds(to_world.forward, local);
  }
  bool is_convex() const override { return true; }
  bool contains(const Point3& p, bool recompute_slice, double tol) const override {
    ++contains_calls;
    last_recompute = recompute_slice;
    return length(p) <= radius + tol;
  }
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool&, bool,
                       double) const override {
    distance = length(p) - radius;
    normal = p;
  }
  int surface_triangles(std::vector<Point3>&) const override { return 0; }
  bool needs_slice() const override { return slices_; }
  void prepare_slice(const Point3& p) override {
    prepared = p;
    ++prepare_calls;
  }

  double radius;
  mutable std::atomic<int> contains_calls{0};
  mutable bool last_recompute = false;
  Point3 prepared{};
  int prepare_calls = 0;

 private:
  bool slices_;
};

inline std::shared_ptr<Box> box_at(const Point3& centre, const Point3& half) {
  return std::make_shared<Box>(make_translation(centre.x, centre.y, centre.z), half);
}
inline std::shared_ptr<Sphere> sphere_at(const Point3& centre, double r) {
  return std::make_shared<Sphere>(make_translation(centre.x, centre.y, centre.z), r);
}

inline Point3 random_point(std::mt19937& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  const double x = u(rng), y = u(rng), z = u(rng);
  return Point3{x, y, z};
}

// The signed world distance and unit normal of a shape at a world point.
struct WorldAnswer {
  double d = 0.0;
  Point3 n{};
  bool u = true;
};
inline WorldAnswer ask(const Geometry& g, const Point3& p, double tol = 1e-9) {
  WorldAnswer a;
  g.signed_distance(a.n, p, a.d, a.u, false, tol);
  return a;
}

}  // namespace vexlam::composite_test
