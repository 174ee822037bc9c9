#include "geometry/constrained_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "boost_geometry.h"

namespace vexlam {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;  // counter-clockwise

using Edge = std::pair<uint32_t, uint32_t>;

std::vector<Edge> boundary_edges(std::size_t n) {
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < n; ++i) {
    // Edge i joins vertex i to the one before it, and edge 0 closes the ring: n = 4 gives (0, 3),
    // (0, 1), (1, 2), (2, 3). The smaller index comes first, so the direction is not kept.
    const auto p = static_cast<uint32_t>(i == 0 ? n - 1 : i - 1);
    const auto c = static_cast<uint32_t>(i);
    edges.emplace_back(std::min(p, c), std::max(p, c));
  }
  return edges;
}

// Runs the three steps; returns false at the first that fails.
bool triangulate(ConstrainedTriangulation& t, const std::vector<Point2>& v) {
  return t.insert_vertices(v) && t.conform_to_edges(boundary_edges(v.size())) &&
         t.remove_outer_triangles();
}

BgPolygon to_boost(const std::vector<Point2>& v) {
  BgPolygon poly;
  for (const Point2& p : v) bg::append(poly.outer(), BgPoint(p.x, p.y));
  // Boost's polygon is a closed ring by default, so the first vertex is repeated at the end; v
  // must not be empty.
  bg::append(poly.outer(), BgPoint(v[0].x, v[0].y));
  return poly;
}

// Twice the signed area of abc, positive when counter-clockwise: (0, 0), (1, 0), (0, 1) gives 1.
double cross2(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// A random star-shaped polygon: simple, counter-clockwise, n vertices.
std::vector<Point2> star_polygon(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> radius(0.3, 2.0);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  std::vector<Point2> v;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; ++i) {
    // The jitter stays within 0.4 of a step, so neighbouring angles remain at least 0.2 of a step
    // apart and the vertices keep their angular order.
    const double a = 2.0 * pi * (i + 0.5 + jitter(rng)) / n;
    const double r = radius(rng);
    v.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return v;
}

// Checks that the triangles tile the polygon exactly: they are
// counter-clockwise, every boundary edge is used once in the polygon's
// direction, every other edge twice in opposite directions, their area is the
// polygon's (Boost.Geometry), and their centroids lie inside it.
void expect_tiles_polygon(const ConstrainedTriangulation& t, const std::vector<Point2>& v) {
  const BgPolygon poly = to_boost(v);
  ASSERT_TRUE(bg::is_valid(poly));
  const auto& tris = t.triangles();
  ASSERT_EQ(t.vertices().size(), v.size());
  std::map<Edge, int> directed;
  double area = 0.0;
  for (const auto& tri : tris) {
    for (uint32_t k : tri) ASSERT_LT(k, v.size());
    const Point2 &a = v[tri[0]], &b = v[tri[1]], &c = v[tri[2]];
    const double twice = cross2(a, b, c);
    EXPECT_GT(twice, 0.0) << "triangle not counter-clockwise";
    area += 0.5 * twice;
    // Two counter-clockwise triangles on either side of an edge run along it in opposite
    // directions, so one direction counted twice means an overlap.
    for (int e = 0; e < 3; ++e) ++directed[{tri[e], tri[(e + 1) % 3]}];
    const BgPoint centroid((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
    EXPECT_TRUE(bg::within(centroid, poly));
  }
  EXPECT_NEAR(area, bg::area(poly), 1e-12 * std::max(1.0, bg::area(poly)));
  // A simple polygon split without added vertices gives n - 2 triangles, for example 4 for the
  // six-cornered L shape.
  EXPECT_EQ(tris.size(), v.size() - 2);
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<uint32_t>(i);
    const auto b = static_cast<uint32_t>((i + 1) % n);
    EXPECT_EQ(directed[Edge(a, b)], 1) << "boundary edge " << a << "-" << b;
    EXPECT_EQ(directed[Edge(b, a)], 0);
  }
  for (const auto& [edge, count] : directed) {
    EXPECT_LE(count, 1);
    // Looking up the reversed boundary edges above inserted entries with count 0; they belong to
    // no triangle and are skipped.
    if (count == 0) continue;
    const bool boundary = (edge.second == (edge.first + 1) % n);
    if (!boundary) {
      const auto twin = directed.find(Edge(edge.second, edge.first));
      EXPECT_TRUE(twin != directed.end() && twin->second == 1) << "open inner edge";
    }
  }
}

TEST(ConstrainedTriangulation, SquareAndLShape) {
  for (const std::vector<Point2>& v :
       {std::vector<Point2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        std::vector<Point2>{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}) {
    ConstrainedTriangulation t;
    ASSERT_TRUE(triangulate(t, v)) << t.error();
    expect_tiles_polygon(t, v);
  }
}

TEST(ConstrainedTriangulation, RandomStarPolygonsAreTiledExactly) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 3 + trial * 3;
    std::vector<Point2> v = star_polygon(rng, n);
    ConstrainedTriangulation t;
    ASSERT_TRUE(triangulate(t, v)) << t.error();
    expect_tiles_polygon(t, v);
  }
}

// A comb: long thin teeth whose edges a Delaunay triangulation alone would
// cut; every boundary edge must stay whole.
TEST(ConstrainedTriangulation, CombKeepsEveryBoundaryEdge) {
  std::vector<Point2> v{{0, 0}, {10, 0}};
  // Walks the top from right to left, tip (k + 1, 10) then notch (k + 0.5, 0.5). The last notch,
  // (0.5, 0.5), is removed again below, which leaves 22 vertices.
  for (int k = 9; k >= 0; --k) {
    v.push_back({k + 1.0, 10.0});
    v.push_back({k + 0.5, 0.5});
  }
  v.push_back({0, 10});
  // Drop the last notch so the outline ends at (0, 10).
  v.erase(v.end() - 2);
  ConstrainedTriangulation t;
  ASSERT_TRUE(triangulate(t, v)) << t.error();
  expect_tiles_polygon(t, v);
}

TEST(ConstrainedTriangulation, CollinearNeighboursAreKept) {
  const std::vector<Point2> v{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 1}};
  ConstrainedTriangulation t;
  ASSERT_TRUE(triangulate(t, v)) << t.error();
  expect_tiles_polygon(t, v);
}

// A vertex lying on a non-adjacent edge splits that edge; no vertex is added.
TEST(ConstrainedTriangulation, VertexOnAnotherEdgeIsAccepted) {
  // (2, 0) lies on the edge from (0, 0) to (4, 0) and pinches the outline into two triangles of
  // area 4, hence the total of 8 and 2 triangles instead of n - 2 = 3. Edge 0-1 does not stay
  // whole, so expect_tiles_polygon() does not apply.
  const std::vector<Point2> v{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}};
  ConstrainedTriangulation t;
  ASSERT_TRUE(triangulate(t, v)) << t.error();
  EXPECT_EQ(t.vertices().size(), 5u);
  double area = 0.0;
  for (const auto& tri : t.triangles()) {
    area += 0.5 * cross2(v[tri[0]], v[tri[1]], v[tri[2]]);
  }
  EXPECT_DOUBLE_EQ(area, 8.0);
  EXPECT_EQ(t.triangles().size(), 2u);
}

TEST(ConstrainedTriangulation, FewOrCollinearVerticesGiveNoTriangles) {
  // Too few or collinear points count as success with an empty result, not as an error. With two
  // vertices boundary_edges() yields (0, 1) twice, so a repeated edge has to be accepted.
  for (const std::vector<Point2>& v : {std::vector<Point2>{}, std::vector<Point2>{{0, 0}, {1, 1}},
                                       std::vector<Point2>{{0, 0}, {1, 0}, {2, 0}}}) {
    ConstrainedTriangulation t;
    ASSERT_TRUE(triangulate(t, v)) << t.error();
    EXPECT_TRUE(t.triangles().empty());
  }
}

struct FailureCase {
  const char* name;
  std::vector<Point2> vertices;
  const char* stage;  // "vertices" or "edges"
};

TEST(ConstrainedTriangulation, RejectsWhatIsNotASimplePolygon) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The crossing edges meet at (0.5, 0.5), where there is no vertex, so the fault shows once edges
  // are enforced; repeated or non-finite points are already refused on insertion.
  const std::vector<FailureCase> cases{
      {"crossing edges", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, "edges"},
      {"repeated vertex", {{0, 0}, {2, 0}, {2, 2}, {1, 1}, {1, 1.5}, {1, 1}, {0, 2}}, "vertices"},
      {"infinite coordinate", {{0, 0}, {inf, 0}, {1, 1}}, "vertices"},
      {"nan coordinate", {{0, 0}, {1, nan}, {1, 1}}, "vertices"},
  };
  for (const FailureCase& c : cases) {
    ConstrainedTriangulation t;
    const bool inserted = t.insert_vertices(c.vertices);
    if (std::string(c.stage) == "vertices") {
      EXPECT_FALSE(inserted) << c.name;
    } else {
      ASSERT_TRUE(inserted) << c.name;
      EXPECT_FALSE(t.conform_to_edges(boundary_edges(c.vertices.size()))) << c.name;
    }
    EXPECT_FALSE(t.error().empty()) << c.name;
    // Nothing works after a failure.
    EXPECT_FALSE(t.remove_outer_triangles()) << c.name;
    EXPECT_TRUE(t.triangles().empty()) << c.name;
  }
}

TEST(ConstrainedTriangulation, RejectsBadEdgesAndMisuse) {
  const std::vector<Point2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  {
    ConstrainedTriangulation t;
    ASSERT_TRUE(t.insert_vertices(square));
    // The square has indices 0 to 3, so 4 is out of range.
    EXPECT_FALSE(t.conform_to_edges({{0, 4}}));
  }
  {
    ConstrainedTriangulation t;
    ASSERT_TRUE(t.insert_vertices(square));
    EXPECT_FALSE(t.conform_to_edges({{2, 2}}));
  }
  {
    ConstrainedTriangulation t;
    EXPECT_FALSE(t.conform_to_edges({{0, 1}}));
  }
  {
    ConstrainedTriangulation t;
    ASSERT_TRUE(t.insert_vertices(square));
    // One object takes one set of vertices; a second insertion is refused even when the points are
    // the same.
    EXPECT_FALSE(t.insert_vertices(square));
  }
}

}  // namespace
}  // namespace vexlam
