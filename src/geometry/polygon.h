#pragma once

// Two-dimensional polygons of extrusion cross-sections: optional circular
// "bulge" arcs on the edges, clean-up, counter-clockwise orientation, the
// per-vertex directions that move every edge parallel to itself (dilation and
// the sections of slanted slabs), and the inside and signed-distance queries,
// by a scan over all edges or through a SegmentTree over the straight edges.
//
// Distances are signed: negative inside, positive outside. Every query reads
// only and may run on many threads at once. `unambiguous` is preset by the
// caller and only ever cleared here.

#include <cstdint>
#include <vector>

#include "common/constants.h"
#include "geometry/point.h"

namespace vexlam {

class SegmentTree;

// Two vertices closer than this are one.
inline constexpr double VERTEX_MERGE_DISTANCE = FLOAT_EPSILON;
// Angular slack of the on-arc test: 2^-20.
inline constexpr double ARC_ANGLE_SLACK = ANGLE_TOLERANCE;
// A bulge smaller than this in magnitude leaves its edge straight.
inline constexpr double MIN_BULGE = FLOAT_EPSILON;

// A part of an arc that is monotonic in y: a horizontal line meets it once at most.
struct ArcPiece {
  Point2 start{};           // the end met first when travelling along the arc
  Point2 end{};             // the other end
  bool right_side = false;  // on the half of the circle with x above the centre's
};

// One circular edge from vertex i to vertex i + 1. An empty slot (`present`
// false, every other field zero) is a straight edge.
struct PolygonArc {
  double radius = 0.0;
  Point2 centre{};
  double start_angle = 0.0;  // angle of the start vertex about the centre, [0, 2 pi)
  double end_angle = 0.0;    // angle of the end vertex, [0, 2 pi)
  double bulge = 0.0;        // tan(included angle / 4); > 0 counter-clockwise
  ArcPiece pieces[3]{};
  uint64_t piece_count = 0;  // 1 to 3 pieces used
  bool present = false;
};

struct Polygon {
  // Edge i runs from vertex i to vertex (i + 1) mod n. Counter-clockwise after
  // make_counter_clockwise, so the right-hand normal of an edge points outward.
  std::vector<Point2> vertices;
  // Empty (all edges straight) or exactly one slot per vertex.
  std::vector<PolygonArc> arcs;

  // Drops vertices closer than VERTEX_MERGE_DISTANCE to the last kept one
  // (the merged edge continues with the dropped vertex's arc), and a last
  // vertex that repeats the first.
  void remove_duplicates();

  // The signed area: that of the vertex outline plus, for every arc, the
  // segment between its chord and the circle (negative when it bulges
  // inward). Positive for a counter-clockwise outline.
  double signed_area() const;

  // Even-odd inside test with a ray towards +x; true within tol of an edge or
  // arc. An empty polygon contains nothing.
  bool contains(const Point2& p, double tol) const;

  // Signed distance to the nearest edge or arc by a scan of all edges, and
  // that edge's outward normal (not of unit length). At a vertex shared by
  // the two nearest edges the edge is chosen by the corner's bisector, as
  // nearest_edge does, so that the sign agrees with contains. An empty
  // polygon answers distance 1e20 and a zero normal.
  Point2 distance_2d(const Point2& p, double& distance, bool& unambiguous, double tol) const;

  // contains and distance_2d of the straight polygon whose vertex i is
  // vertices[i] + amount * directions[i] (as offset_points makes it), without
  // building it. Arcs are ignored: an offset polygon has none. directions
  // holds one entry per vertex.
  bool contains_offset(const Point2& p, const std::vector<Point2>& directions, double amount,
                       double tol) const;
  Point2 distance_2d_offset(const Point2& p, double& distance, bool& unambiguous,
                            const std::vector<Point2>& directions, double amount, double tol) const;

  // The nearest edge found by the tree (built on this polygon), moved to the
  // neighbouring edge when the point lies beyond a shared vertex on that
  // edge's side of the corner's bisector. distance receives the tree's
  // unsigned distance. Needs at least one vertex.
  uint32_t nearest_edge(const Point2& p, const SegmentTree& tree, double& distance) const;

  // distance_2d through the tree, for a polygon without arcs.
  Point2 distance_2d_tree(const Point2& p, double& distance, bool& unambiguous,
                          const SegmentTree& tree, double tol) const;

  // Signed distance to the polygon offset by amount along directions, with
  // the tree of this (unoffset) polygon; the normal has unit length.
  Point2 offset_distance_2d(const Point2& p, double& distance, bool& unambiguous,
                            const SegmentTree& tree, const std::vector<Point2>& directions,
                            double amount, double tol) const;

  // Whether walking the vertices never turns right (strictly); arcs are not
  // looked at. True for an empty polygon.
  bool is_convex() const;
};

// One slot per bulge; bulge i belongs to the edge from vertex i to vertex
// i + 1 (cyclic). bulges and vertices have the same length.
std::vector<PolygonArc> make_bulge_arcs(const std::vector<Point2>& vertices,
                                        const std::vector<double>& bulges);

// Reverses a clockwise polygon (its area counting the arc segments) in place
// and rebuilds its arcs for the reversed edges.
void make_counter_clockwise(Polygon& polygon);

// Per vertex, the direction along which it moves when every edge moves
// outward by one unit (a mitre join without limit).
std::vector<Point2> dilation_directions(const Polygon& polygon);

// The angle in [0, 2 pi) of the arc point nearest in angle to (x, y).
double angle_on_arc(const PolygonArc& arc, double x, double y);

}  // namespace vexlam
