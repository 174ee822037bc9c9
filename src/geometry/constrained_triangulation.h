#pragma once

// Constrained Delaunay triangulation of one simple polygon (a cap of a meshed
// slab). The polygon's boundary edges are kept whole: no vertex is ever
// added, so vertex i of the result is input vertex i and the triangles meet
// the neighbouring walls without T-junctions.
//
// Use in this order: insert_vertices, conform_to_edges, remove_outer_triangles,
// then read triangles() and vertices(). Each step returns false on failure
// (and leaves a description in error()); after a failure the object answers
// nothing further. No exception leaves this interface.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/point.h"

namespace vexlam {

class ConstrainedTriangulation {
 public:
  ConstrainedTriangulation();
  ~ConstrainedTriangulation();
  ConstrainedTriangulation(const ConstrainedTriangulation&) = delete;
  ConstrainedTriangulation& operator=(const ConstrainedTriangulation&) = delete;

  // Inserts the vertices; vertex i keeps index i. Fails for a coordinate that
  // is not finite, for two vertices at exactly the same place (the library
  // would merge them silently), for more vertices than 32-bit indices hold,
  // or when called twice.
  bool insert_vertices(const std::vector<Point2>& vertices);

  // Constrains each edge, a pair of vertex indices. Edges may meet only at
  // vertices: a vertex lying on an edge splits it there and collinear edges
  // are accepted, but two edges that cross away from a vertex fail. Fails too
  // for an index out of range or an edge whose two ends are one vertex.
  bool conform_to_edges(const std::vector<std::pair<uint32_t, uint32_t>>& edges);

  // Keeps only the triangles inside the constrained boundary: nesting levels
  // are flood-filled from the unbounded outside, one more each time a
  // constrained edge is crossed, and the triangles of odd level are inside.
  bool remove_outer_triangles();

  // The inside triangles, three vertex indices each, counter-clockwise.
  const std::vector<std::array<uint32_t, 3>>& triangles() const { return triangles_; }
  // The vertex list the indices refer to (the input vertices).
  const std::vector<Point2>& vertices() const { return vertices_; }
  // What the last failed step found.
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<Point2> vertices_;
  std::vector<std::array<uint32_t, 3>> triangles_;
  std::string error_;
  int stage_ = 0;  // 0 new, 1 vertices in, 2 edges in, 3 finished, -1 failed
};

}  // namespace vexlam
