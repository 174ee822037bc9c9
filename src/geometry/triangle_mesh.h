#pragma once

// A closed surface given as a list of triangles: the "TriangleMesh" geometry
// and the meshed form of a slanted slab whose axis a transform tilts. Queries
// go through an octree over the faces; the inside test casts rays in
// pseudo-random directions and counts signed crossings.

#include <cstdint>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/mesh_octree.h"

namespace vexlam {

// Which node bound the rays of the inside test use.
inline constexpr int32_t MESH_BOUND_BOXES = 1;
inline constexpr int32_t MESH_BOUND_SPHERES = 2;

// From this many faces on a mesh is not sampled (and its signed distance
// takes its sign from the inside test).
inline constexpr uint64_t MESH_SAMPLING_FACE_LIMIT = 50000;

// The most faces whose 3F vertex indices fit in 32 bits.
inline constexpr uint64_t TRIANGLE_MESH_MAX_FACES = 0xFFFFFFFFull / 3;

struct TriangleFace {
  TriangleFace(const Point3& a, const Point3& b, const Point3& c);

  Point3 a, b, c;      // the vertices in the order given
  Point3 ab, bc, ca;   // b - a, c - b, a - c
  Point3 normal;       // (b - a) x (c - a), not normalised
  Point3 unit_normal;  // zero for a degenerate face
  Point3 box_min;      // vertex bounds, each moved outward by the
  Point3 box_max;      //   ulp_tolerance of its own value
  bool degenerate;     // |normal| is exactly 0
};

class TriangleMesh : public Geometry {
 public:
  // Builds the flat arrays, the octree and the bound mode. Throws
  // std::invalid_argument for more than TRIANGLE_MESH_MAX_FACES faces (the
  // loader rejects such input before).
  TriangleMesh(std::vector<TriangleFace> faces, const Transform& to_world);
  ~TriangleMesh() override;

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override { return true; }
  // point_in_mesh; recompute_slice plays no part.
  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  // Distance to the nearest face, negative inside, and that face's unit
  // normal. With sampling allowed the sign is the side of the nearest face's
  // plane; otherwise (50000 faces or more) the inside test's answer. A
  // degenerate nearest face leaves the normal zero and takes its sign from the
  // inside test; without any face the distance is 1e20 with a zero normal.
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  int surface_triangles(std::vector<Point3>&) const override { return 0; }

  std::vector<TriangleFace> faces;
  uint64_t ray_tries = 50;  // ray directions the inside test tries
  uint64_t face_count = 0;
  std::vector<Point3> vertices;          // face f at 3f, 3f + 1, 3f + 2
  std::vector<uint32_t> vertex_indices;  // (3f, 3f + 1, 3f + 2)
  std::vector<MeshOctreeNode> nodes;     // the octree, root first
  int32_t bound_mode = 0;
};

// The ray-cast inside test: true inside or within tol of a face. The ray
// directions come from a generator seeded by the query point itself, so the
// answer for a point is the same on every thread, in every run and whatever
// was asked before; the leaf and candidate lists are thread-local scratch
// that keeps its capacity.
bool point_in_mesh(const TriangleMesh& mesh, const Point3& p, double tol);

// The seed of the inside test's generator for a query point: a hash of the
// bits of its coordinates, reduced to a state of the minimal-standard
// generator (1 .. 2^31 - 2).
uint64_t inside_test_seed(const Point3& p);

}  // namespace vexlam
