/*
 * Builds a quadtree over a polygon's edges and finds the edge nearest to a point by branch and
 * bound. build copies the vertices, puts all edges in one root node and calls split, which
 * recurses by quadrant and appends nodes to a flat vector, linked by index. A query starts at
 * nodes[0] and carries the best distance down through nearest_in_node, which passes over children
 * whose circles lie too far away. Until build has run, a query reports edge 0 at SEGMENT_TREE_FAR.
 */
#include "geometry/segment_tree.h"

#include <algorithm>
#include <cmath>

#include "geometry/polygon.h"

namespace vexlam {

// Projects p onto the line through a and b, with t the fraction of the way from a to b. For a =
// (0, 0), b = (4, 0) and p = (1, 3), t = 4/16 = 0.25 and the result is (1, 0).
Point2 closest_point_on_segment(const Point2& p, const Point2& a, const Point2& b) {
  const Point2 e = b - a;
  const double t = dot(p - a, e) / dot(e, e);
  if (t < 0.0) return a;
  if (t <= 1.0 && std::isfinite(t)) return a * (1.0 - t) + b * t;
  return b;  // t > 1, or a zero-length segment
}

SegmentTree::~SegmentTree() = default;

void SegmentTree::build(const Polygon& polygon) {
  vertices = polygon.vertices;
  const std::size_t n = vertices.size();
  edges.clear();
  edges.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    edges.push_back(SegmentEdge{static_cast<uint32_t>(i), static_cast<uint32_t>((i + 1) % n)});
  }
  nodes.clear();
  SegmentTreeNode root;
  double cx = 0.0;
  double cy = 0.0;
  for (const Point2& v : vertices) {
    cx += v.x / static_cast<double>(n);
    cy += v.y / static_cast<double>(n);
  }
  root.centre = Point2{cx, cy};
  double extent = 0.0;
  for (const Point2& v : vertices) {
    extent = std::max(extent, std::max(std::fabs(v.x - cx), std::fabs(v.y - cy)));
  }
  root.half_size = SEGMENT_TREE_ROOT_FACTOR * extent;
  root.depth = 0;
  root.items = edges;
  nodes.push_back(std::move(root));
  split(0);
}

void SegmentTree::split(std::size_t node) {
  {
    SegmentTreeNode& nd = nodes[node];
    // Must be measured before items shrinks to a sample. A disc that holds both ends of an edge
    // holds the whole edge, so the end points are enough.
    double r2 = 0.0;
    for (const SegmentEdge& e : nd.items) {
      const Point2 da = vertices[e.first] - nd.centre;
      const Point2 db = vertices[e.second] - nd.centre;
      r2 = std::max(r2, std::max(dot(da, da), dot(db, db)));
    }
    nd.radius = std::sqrt(r2);
    if (nd.items.size() <= SEGMENT_TREE_LEAF_CAPACITY || nd.depth > SEGMENT_TREE_MAX_DEPTH) return;
  }

  std::vector<SegmentEdge> quadrants[4];
  {
    const SegmentTreeNode& nd = nodes[node];
    for (const SegmentEdge& e : nd.items) {
      const Point2 mid = 0.5 * vertices[e.first] + 0.5 * vertices[e.second];
      // Bit 0 is the x side and bit 1 the y side: a midpoint with larger x and smaller y than the
      // centre gives 1. Equality counts as the lower side. Sorting by midpoint puts an edge in one
      // quadrant even when it spans several.
      const int q = (mid.x - nd.centre.x > 0.0 ? 1 : 0) + 2 * (mid.y - nd.centre.y > 0.0 ? 1 : 0);
      quadrants[q].push_back(e);
    }
    int used = 0;
    for (const auto& q : quadrants) used += q.empty() ? 0 : 1;
    if (used <= 1) return;  // the split would not separate the edges
  }

  const std::size_t first_child = nodes.size();
  {
    // Keep a sample of the edges (the first and the middle one, and the last
    // when the count is odd) for a quick upper bound before any child.
    SegmentTreeNode& nd = nodes[node];
    const std::size_t count = nd.items.size();
    // For example, 21 edges give k = 10 and samples 0, 10 and 20, while 22 give k = 11 and samples
    // 0 and 11.
    const std::size_t k = count <= 3 ? 1 : count / 2;
    std::vector<SegmentEdge> sample;
    for (std::size_t j = 0; j < count; j += k) sample.push_back(nd.items[j]);
    nd.items = std::move(sample);
  }
  for (int q = 0; q < 4; ++q) {
    if (quadrants[q].empty()) continue;
    const SegmentTreeNode& parent = nodes[node];
    SegmentTreeNode child;
    child.half_size = parent.half_size / 2.0;
    const double sx = (q == 1 || q == 3) ? 1.0 : -1.0;
    const double sy = (q == 2 || q == 3) ? 1.0 : -1.0;
    child.centre = Point2{parent.centre.x + sx * parent.half_size / 2.0,
                          parent.centre.y + sy * parent.half_size / 2.0};
    child.depth = parent.depth + 1;
    child.items = std::move(quadrants[q]);
    const std::size_t position = nodes.size();
    nodes.push_back(std::move(child));
    SegmentTreeNode& p = nodes[node];  // push_back may have moved the parent
    p.children[p.child_count++] = static_cast<int32_t>(position);
  }
  const std::size_t last_child = nodes.size();
  // Depth first: each child's whole subtree is built before the next child is
  // split, so that nodes are numbered in that order.
  std::size_t child_positions[4];
  std::size_t child_count = 0;
  for (std::size_t c = first_child; c < last_child; ++c) child_positions[child_count++] = c;
  for (std::size_t c = 0; c < child_count; ++c) split(child_positions[c]);
}

double SegmentTree::nearest_in_node(const Point2& p, std::size_t node, double best, Point2& closest,
                                    SegmentEdge& edge) const {
  const SegmentTreeNode& nd = nodes[node];
  for (const SegmentEdge& e : nd.items) {
    const Point2 c = closest_point_on_segment(p, vertices[e.first], vertices[e.second]);
    const Point2 pc = p - c;
    const double d2 = dot(pc, pc);
    // The strict test keeps the first edge met among equally near ones, so meeting a sample edge
    // again in a child changes nothing.
    if (d2 < best * best) {
      best = std::sqrt(d2);
      closest = c;
      edge = e;
    }
  }
  // Children whose bounding circle may hold a nearer edge, nearest bound first.
  double bounds[4];
  int32_t order[4];
  int count = 0;
  for (int c = 0; c < nd.child_count; ++c) {
    const SegmentTreeNode& child = nodes[static_cast<std::size_t>(nd.children[c])];
    // No edge below the child is nearer than this. With p at distance 3 from the centre of a
    // circle of radius 5 the bound is -2, so a circle around p is kept however small best is.
    const double bound = length(p - child.centre) - child.radius;
    if (!(bound < best)) continue;
    int j = count++;
    while (j > 0 &&
           (bounds[j - 1] > bound || (bounds[j - 1] == bound && order[j - 1] > nd.children[c]))) {
      bounds[j] = bounds[j - 1];
      order[j] = order[j - 1];
      --j;
    }
    bounds[j] = bound;
    order[j] = nd.children[c];
  }
  for (int j = 0; j < count; ++j) {
    // The bounds ascend and best can only shrink, so once one child fails, the later ones fail
    // too.
    if (!(bounds[j] < best)) break;
    best =
        std::min(best, nearest_in_node(p, static_cast<std::size_t>(order[j]), best, closest, edge));
  }
  return best;
}

uint32_t SegmentTree::nearest_segment(const Point2& p, double& distance) const {
  SegmentEdge edge{0, 0};
  Point2 closest{p.x, p.y};
  if (nodes.empty()) {
    distance = SEGMENT_TREE_FAR;
    return 0;
  }
  distance = nearest_in_node(p, 0, SEGMENT_TREE_FAR, closest, edge);
  return edge.first;
}

double SegmentTree::point_segment_distance(const Point2& p, const Point2& a,
                                           const Point2& b) const {
  return length(p - closest_point_on_segment(p, a, b));
}

}  // namespace vexlam
