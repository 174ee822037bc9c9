#pragma once

// The base of every shape. A shape is defined in a local frame of its own and
// carries the transforms between that frame and the world; every query below
// takes a local point and a local tolerance (a world tolerance multiplied by
// `tolerance_scale`). The free functions at the end ask a shape about a world
// point.

#include <cstdint>
#include <string>
#include <vector>

#include "common/tolerance.h"
#include "geometry/bounding_box.h"
#include "geometry/point.h"
#include "geometry/transform.h"

namespace vexlam {

class Geometry {
 public:
  // Copies to_world, and swapped into to_local; axis 2, not a sheet, sampling
  // allowed, bounds not cached; computes tolerance_scale.
  Geometry(const Transform& to_world, bool has_edges);
  virtual ~Geometry();

  Geometry(const Geometry&) = default;
  Geometry& operator=(const Geometry&) = default;

  // World bounding box: the local box carried through to_world.forward.
  virtual void bounds(BoundingBox& out) const = 0;
  virtual bool is_convex() const = 0;
  // Axis of the cross-section plane normal, in local terms. Default: axis.
  virtual int normal_axis() const;
  // Inside the shape or within tol of its surface. recompute_slice matters
  // only to shapes that keep a prepared cross-section (needs_slice): true
  // works the cross-section out at p itself.
  virtual bool contains(const Point3& p, bool recompute_slice, double tol) const = 0;
  // On an edge within tol: interior dihedral angle (radians) and the local
  // axis the edge runs along. Default: false, outputs untouched.
  virtual bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const;
  // Keeps the cross-section at p's height for later contains(p, false, ...).
  // Default: nothing.
  virtual void prepare_slice(const Point3& p);
  // Within the extent along normal_axis (within tol). Default: the fatal exit
  // (a sheet whose shape has no cross-section).
  virtual bool in_axial_range(const Point3& p, double tol) const;
  // Signed in-plane distance to the cross-section boundary (negative inside)
  // and the in-plane outward normal (not necessarily unit), components on the
  // two axes other than normal_axis, lower axis first. Clears unambiguous when
  // the nearest feature is not unique within tol; never sets it. Default: the
  // fatal exit.
  virtual Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                             double tol) const;
  // Signed distance to the surface (negative inside) and an outward normal
  // (not necessarily unit). Clears unambiguous when the nearest feature is not
  // unique within tol; never sets it. use_2d is passed on by composites.
  virtual void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                               bool use_2d, double tol) const = 0;
  // Appends the surface as local triangles (three points each); returns a
  // triangle count. Every shape supplies it, but no pass calls it.
  virtual int surface_triangles(std::vector<Point3>& out) const = 0;
  // Whether prepare_slice must run on each plane before contains may be
  // called with recompute_slice false. Default: false.
  virtual bool needs_slice() const;

  Transform to_world;
  Transform to_local;  // to_world with forward and inverse swapped
  int32_t axis = 2;
  bool is_2d = false;
  bool has_edges = false;
  bool sampling_allowed = true;
  // How messages name the geometry object, e.g.
  // `struct_list[3].operand_a (structure "waveguide")`; set by the loader
  // once the shape is built (geometry_entry_label), empty for a shape built
  // outside it.
  std::string label;
  // World bounds, filled by world_bounds on the calling thread before any
  // parallel region; only read afterwards.
  mutable BoundingBox bounds_cache;
  mutable bool bounds_cached = false;
  // Largest length of the image of a world unit axis under world-to-local:
  // multiplies a world tolerance into a local one.
  double tolerance_scale = 1.0;
  // Whether the 3x3 block of to_world.forward is a uniform scale times an
  // orthogonal matrix (rotations, reflections, permutations, translations
  // only): normals then map exactly with that block itself.
  bool similarity_map = true;
};

// How messages name a geometry object that has no label.
inline constexpr const char* UNNAMED_GEOMETRY = "an unnamed geometry";

// The geometry's label for a message, UNNAMED_GEOMETRY when it has none
// (allocates nothing).
const char* geometry_name(const Geometry& shape);

// Whether the 3x3 block of m is a uniform scale times an orthogonal matrix,
// to within 1e-12 relative.
bool is_similarity(const Matrix4& m);

// Largest Euclidean norm of the three rows of the 3x3 block of to_local.forward.
double tolerance_scale(const Transform& to_local);

// The cached world bounds (computed by bounds on the first call).
const BoundingBox& world_bounds(const Geometry& shape);

// contains of the world point mapped into the local frame, with the world
// tolerance times tolerance_scale.
bool contains_world(const Geometry& shape, const Point3& world, bool recompute_slice, double tol);

// Outward unit world normal at (or nearest to) a world point, and the signed
// world distance. With use_2d on a sheet, inside its axial range, the normal
// comes from the cross-section. Under a similarity map the normal is carried
// with the forward 3x3 block and the distance multiplied by the mapped
// normal's length k (when k > 2^-23). The forward block does not keep normals
// normal under a non-uniform scale or a shear, so there the inverse transpose
// carries them and the local distance becomes a world distance through the
// same factor. A zero normal stays zero (and the distance stays local).
void surface_normal_world(Point3& normal, const Geometry& shape, const Point3& world,
                          double& distance, bool& unambiguous, bool use_2d, double tol);
// The last steps of both: normalises the shape's local normal, carries it to
// the world (with the forward block under a similarity map, else with the
// inverse transpose) and turns the local distance into a world distance. A
// zero normal stays zero and leaves the distance as it is. For composites
// that evaluate their children the same way.
void carry_normal_to_world(Point3& normal, const Geometry& shape, double& distance);
// The same without the 2D path.
void surface_normal_at(Point3& normal, const Geometry& shape, const Point3& world, double& distance,
                       bool& unambiguous, double tol);

// Tolerance of a point: max(2^-23, twice the single-precision spacing at |p|).
// Inline: the classifiers and the rasteriser ask it for every sample.
inline double point_tolerance(const Point3& p) { return ulp_tolerance(length(p)); }

// Whether a point at squared distance d2 from the centre lies within the
// radius r (its tolerance included) of a ball, circle or section. A negative
// radius (or one that is not a number) holds nothing, as a negative box half
// size does: squaring alone would turn it into its mirror image.
inline bool within_radius(double r, double d2) { return r >= 0.0 && r * r >= d2; }

// Divides v by max(2^-23, |v|); returns the former |v|.
double normalize_in_place(Point3& v);

}  // namespace vexlam
