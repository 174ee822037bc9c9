#pragma once

// The octree over the faces of a triangle mesh. Faces are referred to by
// their vertex-index triple (3f, 3f + 1, 3f + 2) into the mesh's flat vertex
// array; nodes refer to each other by index into the node list, never by
// address, since the list grows while the tree is built.

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/point.h"

namespace vexlam {

using FaceTriple = std::array<uint32_t, 3>;

// A node keeps at most this many faces as a leaf, unless they cannot be
// separated or the node is deeper than MESH_OCTREE_MAX_DEPTH.
inline constexpr std::size_t MESH_OCTREE_LEAF_CAPACITY = 20;
inline constexpr int32_t MESH_OCTREE_MAX_DEPTH = 29;

struct MeshOctreeNode {
  Point3 centre{};
  double half_size = 0.0;  // half the edge of the node's cube
  double radius = 0.0;     // largest distance from centre to a vertex of its faces
  // Bounds of the vertices of its faces, each bound moved outward by the
  // ulp_tolerance of its own value; empty (+DBL_MAX / -DBL_MAX) without faces.
  Point3 box_min{};
  Point3 box_max{};
  // A leaf: all its faces. An inner node: a sample of two or three of them
  // (all of them also live in the children), which gives the nearest-face
  // search an early bound.
  std::vector<FaceTriple> faces;
  int32_t children[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t depth = 0;
  uint8_t child_count = 0;  // 0 for a leaf
};

struct MeshOctree {
  // Computes node k's radius and box from its faces and splits it, depth
  // first, into the octants of the face centroids.
  static void build(std::vector<MeshOctreeNode>& nodes, int32_t node,
                    const std::vector<Point3>& vertices);

  // The exact distance from p to the nearest face below node k that is closer
  // than start_radius (the sampled faces of inner nodes included). Writes the
  // closest point and the face's triple when one is found; otherwise returns
  // start_radius and leaves them alone.
  static double nearest_face(const Point3& p, const std::vector<MeshOctreeNode>& nodes,
                             int32_t node, const std::vector<Point3>& vertices, Point3& closest,
                             FaceTriple& face, double start_radius);
};

// Appends to leaves, in the order met, the leaves below node k whose padded
// box (widened by tol when tol > 0) the ray origin + t d, t >= 0, can reach;
// inverse_direction holds 1/d per axis.
void query_octree_ray_boxes(const Point3& origin, const Point3& inverse_direction,
                            const std::vector<MeshOctreeNode>& nodes, int32_t node, double tol,
                            std::vector<int32_t>& leaves);

// The same with the nodes' bounding spheres (radius + tol); direction is a
// unit vector.
void query_octree_ray_spheres(const Point3& origin, const Point3& direction,
                              const std::vector<MeshOctreeNode>& nodes, int32_t node, double tol,
                              std::vector<int32_t>& leaves);

// w = query point - segment start, e = segment end - segment start,
// t = w . e: the squared distance from the query point to the segment; the
// segment's closest point, relative to the segment start, goes to offset.
double closest_on_segment(const Point3& w, const Point3& e, double t, Point3& offset);

// The exact squared distance from p to the triangle (a, b, c) and its
// closest point. A triangle of zero area is measured as its three edges.
double squared_distance_to_triangle(const Point3& p, const Point3& a, const Point3& b,
                                    const Point3& c, Point3& closest);

}  // namespace vexlam
