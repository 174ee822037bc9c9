#pragma once

// A quadtree over the straight edges of one polygon that answers
// nearest-edge queries in logarithmic time for well-spread polygons. Split
// nodes keep two or three sample edges (also stored in their children) so
// that a good upper bound is found before any child is entered; children are
// visited nearest bound first and the search stops at the first child whose
// bounding circle cannot hold a nearer edge.
//
// Queries only read and may run concurrently; build replaces everything and
// must not run concurrently with queries on the same tree.

#include <cstdint>
#include <vector>

#include "geometry/point.h"

namespace vexlam {

struct Polygon;

// A node with more edges than this is split.
inline constexpr std::size_t SEGMENT_TREE_LEAF_CAPACITY = 20;
// A node whose depth exceeds this is never split.
inline constexpr int SEGMENT_TREE_MAX_DEPTH = 29;
// The root's half size is this factor times the vertices' largest offset from their mean.
inline constexpr double SEGMENT_TREE_ROOT_FACTOR = 1.01;
// Start distance of the nearest-edge search.
inline constexpr double SEGMENT_TREE_FAR = 1e20;

// Edge (first, second) = (i, (i + 1) mod n); first is the edge's number.
struct SegmentEdge {
  uint32_t first = 0;
  uint32_t second = 0;
};

struct SegmentTreeNode {
  Point2 centre{};
  double half_size = 0.0;
  // Largest distance from centre to an end point of the node's edges before
  // the split: the circle of this radius holds every edge below the node.
  double radius = 0.0;
  std::vector<SegmentEdge> items;  // a leaf's edges, or a split node's sample
  int32_t children[4] = {0, 0, 0, 0};
  int32_t depth = 0;
  uint8_t child_count = 0;
};

class SegmentTree {
 public:
  std::vector<Point2> vertices;  // copy of the polygon's vertices
  std::vector<SegmentEdge> edges;
  std::vector<SegmentTreeNode> nodes;  // root first

  virtual ~SegmentTree();
  // Replaces all contents with the tree of the polygon's straight edges.
  virtual void build(const Polygon& polygon);
  // The number of the nearest edge and its distance; edge 0 at distance
  // SEGMENT_TREE_FAR when no node holds an edge.
  virtual uint32_t nearest_segment(const Point2& p, double& distance) const;
  // Distance from p to the closest point of segment (a, b).
  virtual double point_segment_distance(const Point2& p, const Point2& a, const Point2& b) const;

  // Internal steps, public for the owners that search from a node themselves.
  void split(std::size_t node);
  // Nearest edge below a node, given the best distance so far; writes the
  // edge and its closest point only when it finds one strictly nearer.
  double nearest_in_node(const Point2& p, std::size_t node, double best, Point2& closest,
                         SegmentEdge& edge) const;
};

// The closest point of segment (a, b) to p: a for t < 0, b for t > 1 or a
// zero-length segment (t not finite).
Point2 closest_point_on_segment(const Point2& p, const Point2& a, const Point2& b);

}  // namespace vexlam
