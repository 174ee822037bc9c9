/*
 * Checks a quadtree over polygon edges in two ways: by walking its nodes after a build, and by
 * comparing its nearest-edge answers with independent calculations. Point lists usually pass
 * through ccw into a Polygon, build turns that into nodes, and the queries then run on the result.
 * Edges hold vertex indices rather than coordinates, so every lookup here goes back to the polygon
 * the tree was built from.
 */
#include "geometry/segment_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "geometry/polygon.h"
#include "polygon_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

// Cleaning can drop or reorder points, so callers take counts and edge numbers from the returned
// polygon, not from the list they passed in.
Polygon ccw(const std::vector<Point2>& v) {
  Polygon p;
  p.vertices = v;
  p.remove_duplicates();
  make_counter_clockwise(p);
  return p;
}

// Linear scan used as the reference answer. Edge k runs from vertex k to k + 1, and the modulo
// closes the ring; an empty list would return 1e300.
double brute_nearest(const std::vector<Point2>& v, const Point2& q) {
  double best = 1e300;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Point2 c = closest_point_on_segment(q, v[k], v[(k + 1) % v.size()]);
    best = std::min(best, std::hypot(q.x - c.x, q.y - c.y));
  }
  return best;
}

TEST(SegmentTree, EdgesSharingOneMidpointStayInTheRoot) {
  std::vector<Point2> v;
  // The count must be even so that the closing edge, from (1, 1) back to (-1, -1), is also a
  // diagonal with midpoint (0, 0).
  for (int i = 0; i < 22; ++i) v.push_back(i % 2 ? Point2{1, 1} : Point2{-1, -1});
  Polygon p;
  p.vertices = v;  // not cleaned: 22 edges with the same midpoint
  SegmentTree tree;
  tree.build(p);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].items.size(), 22u);
  EXPECT_EQ(tree.nodes[0].child_count, 0);
  EXPECT_NEAR(tree.nodes[0].radius, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(tree.nodes[0].half_size, 1.01, 1e-15);
}

// An unbuilt tree and one built from an empty polygon answer alike. Index 0 names no edge here;
// only the distance 1e20 tells that nothing was found.
TEST(SegmentTree, EmptyTree) {
  SegmentTree tree;
  double d = 0;
  EXPECT_EQ(tree.nearest_segment(Point2{1, 2}, d), 0u);
  EXPECT_EQ(d, 1e20);
  tree.build(Polygon{});
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nearest_segment(Point2{1, 2}, d), 0u);
  EXPECT_EQ(d, 1e20);
}

TEST(SegmentTree, StructureOfALargeTree) {
  std::mt19937_64 rng(42);
  const Polygon p = ccw(random_star(rng, 3000, 30));
  SegmentTree tree;
  tree.build(p);
  const std::size_t n = p.vertices.size();
  ASSERT_EQ(tree.edges.size(), n);
  ASSERT_GT(tree.nodes.size(), 20u);
  std::vector<int> in_leaf(n, 0);
  // Positions: a node's children are appended together, then split one after
  // the other depth first, so the grandchildren below one child all come
  // before those below the next child.
  std::size_t visited = 0;
  // Widens [lo, hi] over the node positions strictly below i, excluding i itself. If the caller's
  // SIZE_MAX in lo survives, i is a leaf.
  std::function<void(std::size_t, std::size_t&, std::size_t&)> span =
      [&](std::size_t i, std::size_t& lo, std::size_t& hi) {
        const SegmentTreeNode& nd = tree.nodes[i];
        for (int c = 0; c < nd.child_count; ++c) {
          const std::size_t ci = static_cast<std::size_t>(nd.children[c]);
          lo = std::min(lo, ci);
          hi = std::max(hi, ci);
          span(ci, lo, hi);
        }
      };
  std::function<void(std::size_t)> walk = [&](std::size_t i) {
    ++visited;
    const SegmentTreeNode& nd = tree.nodes[i];
    // Highest position below the earlier siblings; a leaf child leaves it unchanged.
    std::size_t previous_hi = 0;
    for (int c = 0; c < nd.child_count; ++c) {
      const std::size_t ci = static_cast<std::size_t>(nd.children[c]);
      EXPECT_GT(ci, i);
      if (c > 0) {
        EXPECT_EQ(ci, static_cast<std::size_t>(nd.children[c - 1]) + 1);
      }
      std::size_t lo = SIZE_MAX, hi = 0;
      span(ci, lo, hi);
      if (lo != SIZE_MAX) {
        EXPECT_GT(lo, previous_hi);
        previous_hi = hi;
      }
    }
    if (nd.child_count == 0) {
      // A leaf is small, too deep, or its edges would all go to one quadrant.
      if (nd.items.size() > SEGMENT_TREE_LEAF_CAPACITY && nd.depth <= SEGMENT_TREE_MAX_DEPTH) {
        int first_quadrant = -1;
        for (const SegmentEdge& e : nd.items) {
          const Point2& a = p.vertices[e.first];
          const Point2& b = p.vertices[e.second];
          // Quadrant number 0 to 3: right adds 1, above adds 2, so a midpoint up and to the right
          // gives 3. A midpoint exactly on a dividing line counts as left or below.
          const int q = (0.5 * a.x + 0.5 * b.x - nd.centre.x > 0) +
                        2 * (0.5 * a.y + 0.5 * b.y - nd.centre.y > 0);
          if (first_quadrant < 0) first_quadrant = q;
          EXPECT_EQ(q, first_quadrant);
        }
      }
      // Only leaves are counted. Inner nodes keep two or three edges that also appear in a leaf,
      // so counting them would break the exactly-once check below.
      for (const SegmentEdge& e : nd.items) ++in_leaf[e.first];
    } else {
      EXPECT_TRUE(nd.items.size() == 2u || nd.items.size() == 3u);
    }
    for (int c = 0; c < nd.child_count; ++c) {
      const SegmentTreeNode& child = tree.nodes[static_cast<std::size_t>(nd.children[c])];
      EXPECT_EQ(child.depth, nd.depth + 1);
      // Exact comparison works because halving a double only changes its exponent.
      EXPECT_EQ(child.half_size, nd.half_size / 2);
      walk(static_cast<std::size_t>(nd.children[c]));
    }
  };
  walk(0);
  EXPECT_EQ(visited, tree.nodes.size());
  for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(in_leaf[k], 1) << k;
  // The circle of every node holds every edge stored below it.
  std::function<void(std::size_t, std::size_t)> check = [&](std::size_t anc, std::size_t i) {
    // The ancestor stays fixed while i descends, so its circle is tested against the whole
    // subtree.
    const SegmentTreeNode& a = tree.nodes[anc];
    for (const SegmentEdge& e : tree.nodes[i].items) {
      for (uint32_t vi : {e.first, e.second}) {
        const Point2& v = p.vertices[vi];
        EXPECT_LE(std::hypot(v.x - a.centre.x, v.y - a.centre.y), a.radius * (1 + 1e-15));
      }
    }
    for (int c = 0; c < tree.nodes[i].child_count; ++c)
      check(anc, static_cast<std::size_t>(tree.nodes[i].children[c]));
  };
  for (std::size_t i = 0; i < tree.nodes.size(); i += 7) check(i, i);
}

TEST(SegmentTree, NearestSegmentMatchesBruteForce) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int size : {3, 25, 200, 2000}) {
    const Polygon p = ccw(random_star(rng, size, size / 20));
    SegmentTree tree;
    tree.build(p);
    const BLine line = boundary_of(p.vertices);
    for (int i = 0; i < 300; ++i) {
      const Point2 q{u(rng), u(rng)};
      double d = 0;
      const uint32_t k = tree.nearest_segment(q, d);
      // Must stop the test on failure, since k indexes the vertices below.
      ASSERT_LT(k, p.vertices.size());
      EXPECT_DOUBLE_EQ(d, brute_nearest(p.vertices, q));
      EXPECT_NEAR(d, boundary_distance(line, q), 1e-12);
      // The index and distance must belong together: measuring to edge k again has to reproduce d
      // exactly.
      EXPECT_EQ(
          tree.point_segment_distance(q, p.vertices[k], p.vertices[(k + 1) % p.vertices.size()]),
          d);
    }
  }
}

// Past a corner both edges have the corner as their closest point, so distance alone cannot
// choose. From (1.3, -0.1) both are sqrt(0.1) away; the point lies 0.3 beyond in x but 0.1 in y,
// on edge 1's side of the bisector.
TEST(SegmentTree, VertexRuleSplitsTheCornerAlongItsBisector) {
  const Polygon sq = ccw({Point2{0, 0}, Point2{1, 0}, Point2{1, 1}, Point2{0, 1}});
  SegmentTree tree;
  tree.build(sq);
  struct Case {
    Point2 q;
    uint32_t edge;
  };
  // Beyond corner (1, 0), between edge 0 (incoming, along x) and edge 1.
  for (const Case& c :
       {Case{Point2{1.3, -0.1}, 1u}, Case{Point2{1.1, -0.3}, 0u}, Case{Point2{0.5, -0.2}, 0u},
        Case{Point2{1.2, 0.5}, 1u}, Case{Point2{-0.1, 1.3}, 2u}, Case{Point2{-0.3, 1.1}, 3u}}) {
    double d = 0;
    EXPECT_EQ(sq.nearest_edge(c.q, tree, d), c.edge) << c.q.x << " " << c.q.y;
  }
  // A reflex corner: inside the notch of an L, the point goes to the edge
  // whose sign is correct.
  const Polygon ell =
      ccw({Point2{0, 0}, Point2{2, 0}, Point2{2, 1}, Point2{1, 1}, Point2{1, 2}, Point2{0, 2}});
  SegmentTree t2;
  t2.build(ell);
  // The first and last points are equally far from both notch edges, while the other two are
  // clearly nearer one. All lie outside the L, so the signed distance must be positive.
  for (const Point2& q :
       {Point2{1.5, 1.5}, Point2{1.2, 1.7}, Point2{1.7, 1.2}, Point2{1.01, 1.01}}) {
    bool u = true;
    double d = 0;
    ell.distance_2d_tree(q, d, u, t2, 0.0);
    EXPECT_GT(d, 0.0) << q.x << " " << q.y;
  }
}

}  // namespace
}  // namespace vexlam
