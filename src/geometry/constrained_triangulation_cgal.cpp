// The one translation unit that includes CGAL: it compiles slowly, and no
// CGAL type leaves this file.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <list>

#include "geometry/constrained_triangulation.h"

namespace vexlam {
namespace {

// Triangulates a polygon with CGAL in three steps that share one Impl. The first inserts the
// points and keeps a vertex handle per input index, the second forces the edges in through those
// handles, and the third floods nesting levels over the faces and copies out the odd ones. stage_
// holds the order: each step sets it to -1 before working and raises it only at its end, so an
// early return or an exception leaves the object failed for good.
struct FaceLevel {
  int nesting_level = -1;  // -1: not reached yet
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<uint32_t, Kernel>;
using FaceBase =
    CGAL::Triangulation_face_base_with_info_2<FaceLevel, Kernel,
                                              CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Constraints may meet only where no new point has to be constructed: at a
// vertex, or along a common line. A proper crossing throws.
using Triangulation = CGAL::Constrained_Delaunay_triangulation_2<
    Kernel, DataStructure, CGAL::No_constraint_intersection_requiring_constructions_tag>;
using TriPoint = Triangulation::Point;
using VertexHandle = Triangulation::Vertex_handle;
using FaceHandle = Triangulation::Face_handle;

// Floods one region of equal nesting level from start; the constrained edges
// met on its border are queued for the next level.
void flood_level(const Triangulation& tri, FaceHandle start, int level,
                 std::list<Triangulation::Edge>& border) {
  if (start->info().nesting_level != -1) return;
  std::list<FaceHandle> queue;
  queue.push_back(start);
  while (!queue.empty()) {
    FaceHandle face = queue.front();
    queue.pop_front();
    // A face gets its level when it leaves the queue, not when it enters, so two neighbours may
    // both have queued it. The second copy is dropped here.
    if (face->info().nesting_level != -1) continue;
    face->info().nesting_level = level;
    for (int i = 0; i < 3; ++i) {
      Triangulation::Edge edge(face, i);
      FaceHandle next = face->neighbor(i);
      if (next->info().nesting_level != -1) continue;
      // CGAL names an edge by a face and the index of the opposite vertex, so edge i is the one
      // shared with neighbor(i). The stored face is the one just levelled, and the caller reads
      // the level to increase from it.
      if (tri.is_constrained(edge)) {
        border.push_back(edge);
      } else {
        queue.push_back(next);
      }
    }
  }
}

}  // namespace

struct ConstrainedTriangulation::Impl {
  Triangulation tri;
  std::vector<VertexHandle> handles;  // input index -> vertex
};

// Defaulted here rather than in the header because unique_ptr can delete an Impl only where that
// type is complete.
ConstrainedTriangulation::ConstrainedTriangulation() = default;
ConstrainedTriangulation::~ConstrainedTriangulation() = default;

bool ConstrainedTriangulation::insert_vertices(const std::vector<Point2>& vertices) {
  // A call out of turn is final too: a second call fails the object even if the first one
  // succeeded.
  if (stage_ != 0) {
    error_ = stage_ < 0 ? "an earlier step failed" : "vertices were inserted already";
    stage_ = -1;
    return false;
  }
  stage_ = -1;
  try {
    const std::size_t n = vertices.size();
    if (n > std::numeric_limits<uint32_t>::max()) {
      error_ = "more vertices than 32-bit indices hold";
      return false;
    }
    // This has to come before the sort, since a NaN compares false with everything and would break
    // the strict ordering that std::sort requires.
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y)) {
        error_ = "vertex " + std::to_string(i) + " is not finite";
        return false;
      }
    }
    // The library merges coincident points into one vertex without a word;
    // a polygon that visits one point twice is not simple, so refuse it.
    std::vector<uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Orders by x, then y, then index, so equal points become neighbours and one pass over
    // adjacent pairs finds them. The index tie-break puts the lower index first: if vertices 5 and
    // 2 are equal, the message names 2 and 5.
    auto less = [&](uint32_t a, uint32_t b) {
      const Point2& p = vertices[a];
      const Point2& q = vertices[b];
      return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && a < b)));
    };
    std::sort(order.begin(), order.end(), less);
    for (std::size_t k = 1; k < n; ++k) {
      const Point2& p = vertices[order[k - 1]];
      const Point2& q = vertices[order[k]];
      if (p.x == q.x && p.y == q.y) {
        error_ = "vertices " + std::to_string(order[k - 1]) + " and " + std::to_string(order[k]) +
                 " coincide";
        return false;
      }
    }

    impl_ = std::make_unique<Impl>();
    std::vector<std::pair<TriPoint, uint32_t>> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      points.emplace_back(TriPoint(vertices[i].x, vertices[i].y), static_cast<uint32_t>(i));
    }
    // CGAL reorders a range of points spatially before inserting it, so the order of insertion
    // says nothing about the input. The index paired with each point travels along as the vertex's
    // info().
    impl_->tri.insert(points.begin(), points.end());
    impl_->handles.assign(n, VertexHandle());
    std::size_t found = 0;
    for (auto v = impl_->tri.finite_vertices_begin(); v != impl_->tri.finite_vertices_end(); ++v) {
      const uint32_t index = v->info();
      // An index out of range or met twice is refused. With repeats ruled out, found == n below
      // proves that every input index has its handle.
      if (index >= n || impl_->handles[index] != VertexHandle()) {
        error_ = "the triangulation lost track of its vertices";
        return false;
      }
      impl_->handles[index] = v;
      ++found;
    }
    if (found != n) {
      error_ = "the triangulation merged vertices";
      return false;
    }
    vertices_ = vertices;
  } catch (const std::exception& e) {
    error_ = std::string("vertex insertion failed: ") + e.what();
    return false;
  } catch (...) {
    error_ = "vertex insertion failed";
    return false;
  }
  stage_ = 1;
  return true;
}

bool ConstrainedTriangulation::conform_to_edges(
    const std::vector<std::pair<uint32_t, uint32_t>>& edges) {
  if (stage_ != 1) {
    error_ = stage_ < 0 ? "an earlier step failed" : "edges before vertices, or twice";
    stage_ = -1;
    return false;
  }
  stage_ = -1;
  try {
    const std::size_t n = impl_->handles.size();
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const auto [a, b] = edges[k];
      if (a >= n || b >= n) {
        error_ = "edge " + std::to_string(k) + " names a vertex out of range";
        return false;
      }
      if (a == b) {
        error_ = "edge " + std::to_string(k) + " has equal ends";
        return false;
      }
      // A proper crossing throws here because of the intersection tag, and the handlers below turn
      // that into a failure. Edges before k are constrained by then, but stage_ is still -1, so
      // the half-done state is never read.
      impl_->tri.insert_constraint(impl_->handles[a], impl_->handles[b]);
    }
  } catch (const std::exception& e) {
    error_ = std::string("constraining the edges failed (edges cross?): ") + e.what();
    return false;
  } catch (...) {
    error_ = "constraining the edges failed";
    return false;
  }
  stage_ = 2;
  return true;
}

bool ConstrainedTriangulation::remove_outer_triangles() {
  if (stage_ != 2) {
    error_ = stage_ < 0 ? "an earlier step failed" : "outer triangles before the edges, or twice";
    stage_ = -1;
    return false;
  }
  stage_ = -1;
  try {
    Triangulation& tri = impl_->tri;
    triangles_.clear();
    // Fewer than three vertices, or all of them on one line: no face at all.
    if (tri.dimension() < 2) {
      stage_ = 3;
      return true;
    }
    // Infinite faces are reset as well, since the flood starts from one of them.
    for (auto f = tri.all_faces_begin(); f != tri.all_faces_end(); ++f) {
      f->info().nesting_level = -1;
    }
    std::list<Triangulation::Edge> border;
    // The border queue is first in, first out, so regions are reached in order of level. For a
    // square with a square hole and an island in the hole, the outside gets 0, the ring 1, the
    // hole 2 and the island 3; the ring and the island are kept.
    flood_level(tri, tri.infinite_face(), 0, border);
    while (!border.empty()) {
      Triangulation::Edge edge = border.front();
      border.pop_front();
      FaceHandle next = edge.first->neighbor(edge.second);
      // Many border edges lead into the same region, and only the first one floods it. A
      // constrained edge with one region on both sides is skipped here too, so a dangling edge
      // changes no level.
      if (next->info().nesting_level == -1) {
        flood_level(tri, next, edge.first->info().nesting_level + 1, border);
      }
    }
    for (auto f = tri.finite_faces_begin(); f != tri.finite_faces_end(); ++f) {
      if (f->info().nesting_level % 2 != 1) continue;
      // Faces of the library are counter-clockwise.
      triangles_.push_back({f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()});
    }
  } catch (const std::exception& e) {
    error_ = std::string("removing the outer triangles failed: ") + e.what();
    return false;
  } catch (...) {
    error_ = "removing the outer triangles failed";
    return false;
  }
  stage_ = 3;
  return true;
}

}  // namespace vexlam
