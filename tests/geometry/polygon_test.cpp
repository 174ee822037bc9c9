/*
 * Tests polygons whose edges are straight lines or circular arcs: how arcs are built from bulges,
 * how vertices are merged and ordered, which way corners move in an offset, and what the inside
 * and distance queries answer. Most tests send raw vertices through make_polygon and then compare
 * the queries with a closed form, with Boost.Geometry, or with a second route through the same
 * class, such as tree against scan. A SegmentTree is built from the finished polygon, after
 * merging and reordering, because both change which edge has which index. Signed distances are
 * negative inside. Random tests use fixed seeds, so a failing trial can be repeated.
 */
#include "geometry/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/segment_tree.h"
#include "polygon_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

// Edge i runs from vertex i to vertex i + 1, wrapping at the end, and bulges[i] belongs to it. The
// order of steps matters: arcs are made while the bulges still match the raw vertices, then
// duplicates are dropped from both lists together, and orientation comes last. Without bulges the
// arc list stays empty and the polygon is purely straight.
Polygon make_polygon(const std::vector<Point2>& v, const std::vector<double>& bulges = {}) {
  Polygon p;
  p.vertices = v;
  if (!bulges.empty()) p.arcs = make_bulge_arcs(v, bulges);
  p.remove_duplicates();
  make_counter_clockwise(p);
  return p;
}

// Already counter-clockwise, so make_polygon keeps the order and tests may rely on vertex 1 being
// (1, 0).
std::vector<Point2> unit_square() {
  return {Point2{0, 0}, Point2{1, 0}, Point2{1, 1}, Point2{0, 1}};
}

// Moves vertex i by t * d[i], so d needs at least as many entries as v. The directions are not
// unit vectors at corners: the square's corner (1, 0) has direction (1, -1), and t = 0.1 takes it
// to (1.1, -0.1), which shifts both of its edges by 0.1.
std::vector<Point2> offset(const std::vector<Point2>& v, const std::vector<Point2>& d, double t) {
  std::vector<Point2> out;
  for (std::size_t i = 0; i < v.size(); ++i)
    out.push_back(Point2{v[i].x + t * d[i].x, v[i].y + t * d[i].y});
  return out;
}

TEST(BulgeArcs, HalfCircles) {
  const std::vector<Point2> v{Point2{1, 0}, Point2{-1, 0}};
  {
    // A bulge is the tangent of a quarter of the sweep, so 1.0 means 4 * atan(1) = pi:
    // counter-clockwise from (1, 0) over the top to (-1, 0). The closing edge has bulge 0 and gets
    // no arc.
    const auto arcs = make_bulge_arcs(v, {1.0, 0.0});
    const PolygonArc& a = arcs[0];
    ASSERT_TRUE(a.present);
    EXPECT_FALSE(arcs[1].present);
    EXPECT_NEAR(a.radius, 1.0, 1e-15);
    EXPECT_NEAR(a.centre.x, 0.0, 1e-15);
    EXPECT_NEAR(a.centre.y, 0.0, 1e-15);
    EXPECT_NEAR(a.start_angle, 0.0, 1e-15);
    EXPECT_NEAR(a.end_angle, kPi, 1e-15);
    // y rises to the top at (0, 1) and then falls, so the arc is cut there into a right and a left
    // piece.
    ASSERT_EQ(a.piece_count, 2u);
    EXPECT_TRUE(a.pieces[0].right_side);
    EXPECT_FALSE(a.pieces[1].right_side);
    EXPECT_NEAR(a.pieces[0].end.x, 0.0, 1e-15);
    EXPECT_NEAR(a.pieces[0].end.y, 1.0, 1e-15);
    // Compared exactly: the outer ends of the pieces are the vertices themselves, not points
    // recomputed from an angle, so neighbouring edges meet without a gap.
    EXPECT_EQ(a.pieces[0].start.x, 1.0);
    EXPECT_EQ(a.pieces[1].end.x, -1.0);
  }
  {
    // A negative bulge sweeps clockwise, here through the bottom of the circle.
    const auto arcs = make_bulge_arcs(v, {-1.0, 0.0});
    const PolygonArc& a = arcs[0];
    ASSERT_EQ(a.piece_count, 2u);
    EXPECT_NEAR(a.pieces[0].end.y, -1.0, 1e-15);  // split at 3 pi / 2
    EXPECT_TRUE(a.pieces[0].right_side);
    EXPECT_FALSE(a.pieces[1].right_side);
  }
  // Below 2^-23 the edge stays straight.
  EXPECT_FALSE(make_bulge_arcs(v, {1e-8, -1e-8})[0].present);
}

TEST(BulgeArcs, PiecesAreMonotoneInY) {
  // Arcs of many sweeps and directions: every piece is y-monotone, pieces
  // join end to start, and the split points lie on the circle.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 500; ++trial) {
    const std::vector<Point2> v{Point2{u(rng), u(rng)}, Point2{u(rng), u(rng)}};
    // Bulges reach 3 in size, a sweep of 4 * atan(3), about 286 degrees, so arcs longer than a
    // half circle are covered too.
    const double b = 3.0 * u(rng);
    const PolygonArc a = make_bulge_arcs(v, {b, 0.0})[0];
    if (!a.present) continue;
    ASSERT_GE(a.piece_count, 1u);
    // A sweep below a full turn passes the top and the bottom of the circle at most once each,
    // which gives at most two cuts and three pieces.
    ASSERT_LE(a.piece_count, 3u);
    EXPECT_EQ(a.pieces[0].start.x, v[0].x);
    EXPECT_EQ(a.pieces[a.piece_count - 1].end.y, v[1].y);
    for (uint64_t j = 0; j < a.piece_count; ++j) {
      const ArcPiece& p = a.pieces[j];
      if (j > 0) {
        EXPECT_EQ(p.start.x, a.pieces[j - 1].end.x);
      }
      // Sample the piece's arc: y monotone, and x on the right_side half.
      const double sweep = 4.0 * std::atan(b);
      // atan2 returns angles within -pi to pi, so the raw difference can point the wrong way
      // round. A counter-clockwise left half runs from pi/2 to 3 pi/2, but atan2 gives pi/2 and
      // -pi/2; the span of -pi becomes pi after adding a full turn. The 1e-12 slack stops a tiny
      // span of the wrong sign from growing into a whole circle.
      const double a0 = std::atan2(p.start.y - a.centre.y, p.start.x - a.centre.x);
      double a1 = std::atan2(p.end.y - a.centre.y, p.end.x - a.centre.x);
      double span = a1 - a0;
      if (sweep > 0 && span < -1e-12) span += 2 * kPi;
      if (sweep < 0 && span > 1e-12) span -= 2 * kPi;
      double last_y = p.start.y;
      const double dir = p.end.y - p.start.y;
      for (int s = 1; s <= 16; ++s) {
        const double ang = a0 + span * s / 16.0;
        const double y = a.centre.y + a.radius * std::sin(ang);
        const double x = a.centre.x + a.radius * std::cos(ang);
        // The slack grows with the radius because a shallow bulge gives a very large circle, and
        // the rounding error of the sampled points grows with it.
        EXPECT_GE((y - last_y) * (dir >= 0 ? 1 : -1), -1e-12 * (1 + a.radius));
        // The last sample is the piece's end, which may be a cut point where x equals the centre
        // up to rounding, so its side is not tested. Samples very near the centre line are left
        // out for the same reason.
        if (s < 16 && std::fabs(x - a.centre.x) > 1e-9 * a.radius) {
          EXPECT_EQ(x > a.centre.x, p.right_side);
        }
        last_y = y;
      }
    }
  }
}

TEST(AngleOnArc, OnAndOffTheArc) {
  const PolygonArc a = make_bulge_arcs({Point2{1, 0}, Point2{-1, 0}}, {1.0, 0.0})[0];
  // Only the direction from the centre counts: (0, 2) lies off the circle, yet its angle pi/2 is
  // within the arc.
  EXPECT_NEAR(angle_on_arc(a, 0.0, 2.0), kPi / 2, 1e-15);
  // Below the chord: nearer in angle to the start (angle 0) or end (pi).
  EXPECT_EQ(angle_on_arc(a, 1.0, -0.1), a.start_angle);
  // The direction of (-1, -0.1) is about 0.1 past pi, so the end is far nearer than the start.
  EXPECT_EQ(angle_on_arc(a, -1.0, -0.1), a.end_angle);
  // Straight below the centre: a tie, resolved to the start.
  EXPECT_EQ(angle_on_arc(a, 0.0, -1.0), a.start_angle);
  // At the centre: the arc's middle.
  EXPECT_NEAR(angle_on_arc(a, 0.0, 0.0), kPi / 2, 1e-15);
  // A clockwise arc through angle 0: from pi/2 down to 3 pi / 2 via 0.
  const PolygonArc c = make_bulge_arcs({Point2{0, 1}, Point2{0, -1}}, {-1.0, 0.0})[0];
  EXPECT_NEAR(angle_on_arc(c, 2.0, 0.0), 0.0, 1e-15);
  // The direction is -pi/4, and the expected answer is the same angle written as 7 pi / 4.
  EXPECT_NEAR(angle_on_arc(c, 1.0, -1.0), 7 * kPi / 4, 1e-15);
  // The direction is about 3.04, outside the arc: roughly 1.47 from the start at pi/2 and 1.67
  // from the end at 3 pi / 2, so the start wins.
  EXPECT_EQ(angle_on_arc(c, -1.0, 0.1), c.start_angle);
}

TEST(RemoveDuplicates, MergesNearAndClosingVertices) {
  Polygon p;
  p.vertices = {Point2{0, 0}, Point2{1e-8, 0}, Point2{1, 0},
                Point2{1, 1}, Point2{0, 1},    Point2{0, 0}};
  p.remove_duplicates();
  // Six points become four: (1e-8, 0) merges into the first vertex, and the last one repeats the
  // first across the closing edge. The exact checks below show that the earlier vertex is kept
  // unchanged rather than averaged.
  ASSERT_EQ(p.vertices.size(), 4u);
  EXPECT_EQ(p.vertices[0].x, 0.0);
  EXPECT_EQ(p.vertices[1].x, 1.0);
  EXPECT_EQ(p.vertices[3].y, 1.0);

  // With arcs the merged edge continues with the dropped vertex's arc.
  Polygon q;
  q.vertices = {Point2{1, 0}, Point2{1, 1e-9}, Point2{-1, 0}};
  // The half circle belongs to edge 1, which starts at the vertex about to be dropped. Edge 0 is
  // only 1e-9 long, so after the merge the half circle has to move to index 0; keeping edge 0's
  // own entry would turn it into a straight line.
  q.arcs = make_bulge_arcs(q.vertices, {0.0, 1.0, 0.0});
  q.remove_duplicates();
  ASSERT_EQ(q.vertices.size(), 2u);
  ASSERT_EQ(q.arcs.size(), 2u);
  EXPECT_TRUE(q.arcs[0].present);
  EXPECT_FALSE(q.arcs[1].present);
}

TEST(Orientation, ReversesClockwiseOnly) {
  Polygon cw;
  cw.vertices = {Point2{0, 0}, Point2{0, 1}, Point2{1, 1}, Point2{1, 0}};
  make_counter_clockwise(cw);
  EXPECT_GT(cw.signed_area(), 0.0);
  EXPECT_EQ(cw.vertices[0].x, 1.0);  // reversed order
  EXPECT_EQ(cw.vertices[0].y, 0.0);

  Polygon ccw;
  ccw.vertices = unit_square();
  make_counter_clockwise(ccw);
  EXPECT_EQ(ccw.vertices[1].x, 1.0);
  EXPECT_EQ(ccw.vertices[1].y, 0.0);

  Polygon flat;  // zero area keeps its order
  flat.vertices = {Point2{0, 0}, Point2{2, 0}, Point2{1, 0}};
  make_counter_clockwise(flat);
  EXPECT_EQ(flat.vertices[1].x, 2.0);
}

TEST(Orientation, CountsTheArcs) {
  // Two vertices with bulges -1, -1: a clockwise unit circle of zero vertex area.
  Polygon circle;
  circle.vertices = {Point2{1, 0}, Point2{-1, 0}};
  circle.arcs = make_bulge_arcs(circle.vertices, {-1.0, -1.0});
  EXPECT_NEAR(circle.signed_area(), -kPi, 1e-12);
  make_counter_clockwise(circle);
  EXPECT_NEAR(circle.signed_area(), kPi, 1e-12);
  ASSERT_EQ(circle.arcs.size(), 2u);
  // Walking an arc backwards flips its sweep, so reversal has to negate the bulges as well as
  // reorder the vertices.
  EXPECT_GT(circle.arcs[0].bulge, 0.0);
  bool unamb = true;
  double d = 0.0;
  circle.distance_2d(Point2{0.25, 0.0}, d, unamb, 1e-9);
  EXPECT_NEAR(d, -0.75, 1e-12);  // inside: negative
  circle.distance_2d(Point2{0.0, 1.5}, d, unamb, 1e-9);
  EXPECT_NEAR(d, 0.5, 1e-12);

  // A clockwise polygon with arcs: reversal keeps the same region.
  const std::vector<Point2> hex_cw{
      Point2{1, 0},  Point2{0.5, -0.8660254037844386}, Point2{-0.5, -0.8660254037844386},
      Point2{-1, 0}, Point2{-0.5, 0.8660254037844386}, Point2{0.5, 0.8660254037844386}};
  // Reversing six vertices turns edge i into edge 4 - i, while the closing edge 5 stays last: the
  // bulge -0.3 of edge 0 ends up as 0.3 on edge 4. The values differ from edge to edge, so a bulge
  // put on the wrong edge would change the region.
  const std::vector<double> bulges{-0.3, 0.2, 0.0, -0.25, 0.1, 0.0};
  Polygon raw;
  raw.vertices = hex_cw;
  raw.arcs = make_bulge_arcs(hex_cw, bulges);
  const Polygon fixed = make_polygon(hex_cw, bulges);
  EXPECT_GT(fixed.signed_area(), 0.0);
  EXPECT_NEAR(fixed.signed_area(), -raw.signed_area(), 1e-12);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.3, 1.3);
  for (int i = 0; i < 2000; ++i) {
    const Point2 q{u(rng), u(rng)};
    // The raw polygon is still clockwise, so this also requires that contains does not depend on
    // orientation.
    EXPECT_EQ(raw.contains(q, 0.0), fixed.contains(q, 0.0)) << q.x << " " << q.y;
  }
}

TEST(DilationDirections, MitreCorners) {
  Polygon sq = make_polygon(unit_square());
  const auto d = dilation_directions(sq);
  ASSERT_EQ(d.size(), 4u);
  // The corner direction (1, -1) has length sqrt(2): a step of t along it moves both adjoining
  // edges outward by exactly t.
  EXPECT_NEAR(d[1].x, 1.0, 1e-15);
  EXPECT_NEAR(d[1].y, -1.0, 1e-15);
  Polygon straight =
      make_polygon({Point2{0, 0}, Point2{1, 0}, Point2{2, 0}, Point2{2, 1}, Point2{0, 1}});
  const auto s = dilation_directions(straight);
  // Vertex 1 lies in the middle of a straight run, where the direction is simply the unit outward
  // normal of the bottom side.
  EXPECT_NEAR(s[1].x, 0.0, 1e-15);
  EXPECT_NEAR(s[1].y, -1.0, 1e-15);
}

TEST(DilationDirections, OffsetMatchesMitreBuffer) {
  // Every edge moves by exactly t: the offset polygon's area follows the
  // closed form A + P t + t^2 sum tan(turn / 2) of a mitre offset, and agrees
  // with the mitre-joined buffer of an independent library, outward and inward.
  namespace bs = bg::strategy::buffer;
  std::mt19937_64 rng(11);
  int compared = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const Polygon p = make_polygon(random_star(rng, 12, 0));
    const std::size_t n = p.vertices.size();
    const auto dirs = dilation_directions(p);
    double perimeter = 0.0, tan_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const Point2& a = p.vertices[(i + n - 1) % n];
      const Point2& b = p.vertices[i];
      const Point2& c = p.vertices[(i + 1) % n];
      perimeter += std::hypot(c.x - b.x, c.y - b.y);
      // Signed turning angle at b from the cross and dot products of the two edges, positive at a
      // convex corner. Neither edge needs normalising, since atan2 depends only on the ratio and
      // the signs. For the unit square all four turns are pi/2, so tan_sum is 4 and the closed
      // form gives 1 + 4t + 4t^2 = (1 + 2t)^2, the area of the grown square.
      const double turn = std::atan2((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x),
                                     (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
      tan_sum += std::tan(turn / 2);
    }
    for (double t : {0.01, -0.01}) {
      const auto moved = offset(p.vertices, dirs, t);
      // Only offsets that stay simple compare with a buffer.
      if (!bg::is_valid(to_boost(moved))) continue;
      const double area = bg::area(to_boost(moved));
      EXPECT_NEAR(area, bg::area(to_boost(p.vertices)) + perimeter * t + t * t * tan_sum, 1e-12);
      bg::model::multi_polygon<BPolygon> out;
      // The high mitre limit keeps the sharp star corners from being cut off, which would remove
      // area that the moved vertices include.
      bg::buffer(to_boost(p.vertices), out, bs::distance_symmetric<double>(t), bs::side_straight(),
                 bs::join_miter(1000.0), bs::end_flat(), bs::point_square());
      EXPECT_NEAR(area, bg::area(out), 1e-5 * area) << trial << " " << t;
      ++compared;
      // Each offset edge lies at distance t from the original edge's line.
      for (std::size_t i = 0; i < moved.size(); ++i) {
        const Point2 mid{(moved[i].x + moved[(i + 1) % n].x) / 2,
                         (moved[i].y + moved[(i + 1) % n].y) / 2};
        const Point2& a = p.vertices[i];
        const Point2& b = p.vertices[(i + 1) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        // For a counter-clockwise polygon (ey, -ex) points outward, so the value is positive
        // outside. On the square's bottom edge a midpoint at y = -0.01 gives +0.01, the same sign
        // as t.
        const double line = ((mid.x - a.x) * ey - (mid.y - a.y) * ex) / std::hypot(ex, ey);
        EXPECT_NEAR(line, t, 1e-12);
      }
    }
  }
  // Offsets that cross themselves are skipped above; of the 40 possible comparisons more than half
  // must remain, or the test would pass while proving little.
  EXPECT_GT(compared, 20);
}

// Inside tests and scan distances of random non-convex polygons with sharp
// spikes against the reference library.
TEST(PolygonQueries, RandomStarsAgainstReference) {
  std::mt19937_64 rng(1234);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 30; ++trial) {
    const Polygon p = make_polygon(random_star(rng, 5 + trial * 3, trial % 4));
    const BPolygon ref = to_boost(p.vertices);
    const BLine line = boundary_of(p.vertices);
    SegmentTree tree;
    tree.build(p);
    for (int i = 0; i < 400; ++i) {
      const Point2 q{u(rng), u(rng)};
      const double dref = boundary_distance(line, q);
      const bool in_ref = covered(ref, q);
      // Closer than this to the boundary, rounding alone may decide the side, so the inside
      // answers are not compared.
      if (dref > 1e-9) {
        ASSERT_EQ(p.contains(q, 0.0), in_ref) << trial << " " << q.x << " " << q.y;
      }
      bool unamb = true;
      double d = 0.0;
      p.distance_2d(q, d, unamb, 1e-12);
      EXPECT_NEAR(std::fabs(d), dref, 1e-12);
      if (dref > 1e-9) {
        EXPECT_EQ(d < 0.0, in_ref) << "sign at " << q.x << " " << q.y;
      }
      // Tolerance band: within tol of the boundary counts as inside.
      EXPECT_EQ(p.contains(q, dref * 1.000001 + 1e-12), true);
      // Tree and scan agree.
      bool unamb_tree = true;
      double dt = 0.0;
      const Point2 nt = p.distance_2d_tree(q, dt, unamb_tree, tree, 1e-12);
      bool unamb_scan = true;
      double ds = 0.0;
      const Point2 ns = p.distance_2d(q, ds, unamb_scan, 1e-12);
      // Exact equality is intended. A point nearest to a vertex is equally far from the two edges
      // meeting there, so equal normals and flags require tree and scan to settle such ties the
      // same way.
      EXPECT_EQ(dt, ds);
      EXPECT_EQ(nt.x, ns.x);
      EXPECT_EQ(nt.y, ns.y);
      EXPECT_EQ(unamb_tree, unamb_scan);
    }
  }
}

// Beside a sharp tip a point can be outside one edge's line and on the inner side of the other's,
// although both edges are equally near. The sign therefore cannot be taken from an arbitrary one
// of the two.
TEST(PolygonQueries, SignOutsideASharpSpike) {
  // Points in the thin exterior wedges beside a needle-sharp spike: the nearest
  // feature is the tip, shared by two edges; the distance must be positive.
  const Polygon p = make_polygon(spiked_polygon(0.01));
  SegmentTree tree;
  tree.build(p);
  const BLine line = boundary_of(p.vertices);
  for (int i = 0; i <= 200; ++i) {
    const double a = -kPi + 2.0 * kPi * i / 200.0;
    for (double r : {0.05, 0.5, 3.0}) {
      // Samples circles of three sizes around (3, 0), with 1.8 degrees between directions.
      const Point2 q{3.0 + r * std::cos(a), r * std::sin(a)};
      const double dref = boundary_distance(line, q);
      if (dref < 1e-9) continue;
      bool unamb = true;
      double ds = 0.0, dt = 0.0;
      p.distance_2d(q, ds, unamb, 0.0);
      p.distance_2d_tree(q, dt, unamb, tree, 0.0);
      const bool inside = p.contains(q, 0.0);
      EXPECT_EQ(ds < 0.0, inside) << q.x << " " << q.y;
      EXPECT_EQ(dt < 0.0, inside) << q.x << " " << q.y;
      EXPECT_NEAR(std::fabs(ds), dref, 1e-12);
    }
  }
}

TEST(PolygonQueries, ArcsAgainstDensifiedReference) {
  // Polygons whose edges bulge out and in (and a clockwise input), against
  // the same outline densified into many chords.
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> ub(-0.35, 0.35);
  std::uniform_real_distribution<double> u(-1.6, 1.6);
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 3 + trial % 5;
    std::vector<Point2> v;
    std::vector<double> b;
    for (int i = 0; i < n; ++i) {
      // Odd trials run clockwise, so make_polygon has to reverse vertices and arcs together.
      const double a = (trial % 2 ? -1.0 : 1.0) * 2.0 * kPi * i / n;
      v.push_back(Point2{std::cos(a), std::sin(a)});
      // Edges 2, 5 and so on stay straight, so one outline mixes both kinds of edge.
      b.push_back(i % 3 == 2 ? 0.0 : ub(rng));
    }
    const Polygon p = make_polygon(v, b);
    ASSERT_FALSE(p.arcs.empty());
    const std::vector<Point2> dense = densify(p, 4000);
    const BPolygon ref = to_boost(dense);
    const BLine line = boundary_of(dense);
    EXPECT_NEAR(p.signed_area(), bg::area(ref), 1e-6);
    for (int i = 0; i < 500; ++i) {
      const Point2 q{u(rng), u(rng)};
      const double dref = boundary_distance(line, q);
      bool unamb = true;
      double d = 0.0;
      p.distance_2d(q, d, unamb, 0.0);
      // The reference is made of chords that lie slightly off the true arcs, hence a tolerance of
      // 1e-6 where the straight polygons allow 1e-12. Signs are compared only beyond that same
      // margin.
      EXPECT_NEAR(std::fabs(d), dref, 1e-6) << trial << " " << q.x << " " << q.y;
      if (dref > 1e-6) {
        const bool in_ref = covered(ref, q);
        EXPECT_EQ(p.contains(q, 0.0), in_ref) << trial << " " << q.x << " " << q.y;
        EXPECT_EQ(d < 0.0, in_ref) << trial << " " << q.x << " " << q.y;
      }
    }
  }
}

TEST(PolygonQueries, HalfDiskWithRayThroughVertices) {
  // Points level with the arc's split point and with the vertices: the
  // vertex counts as below the ray.
  const Polygon p = make_polygon({Point2{1, 0}, Point2{-1, 0}}, {1.0, 0.0});
  EXPECT_TRUE(p.contains(Point2{0.0, 0.5}, 0.0));
  EXPECT_FALSE(p.contains(Point2{0.0, -0.5}, 0.0));
  EXPECT_FALSE(p.contains(Point2{-2.0, 1.0}, 0.0));  // level with the top split
  EXPECT_FALSE(p.contains(Point2{-2.0, 0.0}, 0.0));  // level with both vertices
  EXPECT_FALSE(p.contains(Point2{1.5, 0.0}, 0.0));
  // 1e-4 above the arc is inside a tolerance of 1e-3; the next point, 1e-2 above, is not.
  EXPECT_TRUE(p.contains(Point2{0.0, 1.0 + 1e-4}, 1e-3));  // within tol of the arc
  EXPECT_FALSE(p.contains(Point2{0.0, 1.0 + 1e-2}, 1e-3));
  EXPECT_TRUE(p.contains(Point2{0.3, 0.0}, 0.0));  // on the chord
  // Level with a vertex of a straight polygon.
  const Polygon diamond = make_polygon({Point2{0, -1}, Point2{1, 0}, Point2{0, 1}, Point2{-1, 0}});
  // A horizontal ray from the centre meets a side vertex. As that vertex counts as below the ray,
  // only the upper of its two edges is crossed, which makes one crossing: inside. A point to the
  // left at the same height passes both side vertices or neither, an even count. At y = 1 the top
  // vertex counts as below, so neither of its edges is crossed.
  EXPECT_TRUE(diamond.contains(Point2{0.0, 0.0}, 0.0));
  EXPECT_FALSE(diamond.contains(Point2{-2.0, 0.0}, 0.0));
  EXPECT_FALSE(diamond.contains(Point2{2.0, 0.0}, 0.0));
  EXPECT_FALSE(diamond.contains(Point2{-2.0, 1.0}, 0.0));
}

TEST(PolygonQueries, AmbiguityAtCorners) {
  const Polygon sq = make_polygon(unit_square());
  SegmentTree tree;
  tree.build(sq);
  struct Case {
    Point2 q;
    bool unambiguous;
  };
  // (0.2, 0.2) is 0.2 from both the left and the bottom side, and (-0.3, -0.3) is nearest to a
  // corner shared by two edges, so both are ambiguous. The other two points have the bottom side
  // as their single nearest edge.
  for (const Case& c : {Case{Point2{0.2, 0.2}, false}, Case{Point2{-0.3, -0.3}, false},
                        Case{Point2{0.5, 0.1}, true}, Case{Point2{0.5, -0.4}, true}}) {
    bool u1 = true, u2 = true;
    double d1 = 0, d2 = 0;
    sq.distance_2d(c.q, d1, u1, 1e-9);
    sq.distance_2d_tree(c.q, d2, u2, tree, 1e-9);
    EXPECT_EQ(u1, c.unambiguous) << c.q.x << " " << c.q.y;
    EXPECT_EQ(u2, c.unambiguous) << c.q.x << " " << c.q.y;
  }
  bool u = true;
  double d = 0;
  const Point2 n = sq.distance_2d(Point2{0.5, 0.1}, d, u, 1e-9);
  EXPECT_NEAR(d, -0.1, 1e-15);
  // The normal belongs to the edge and points out of the polygon even for a point inside. Its
  // length is not checked here, and the gradient test below divides by it.
  EXPECT_EQ(n.x, 0.0);
  EXPECT_LT(n.y, 0.0);
}

TEST(PolygonQueries, GradientOfDistanceIsUnitAwayFromMedialAxis) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const double h = 1e-5;
  int checked = 0;
  for (int trial = 0; trial < 10; ++trial) {
    const Polygon p = make_polygon(random_star(rng, 9 + trial, trial % 3));
    const std::size_t n = p.vertices.size();
    // Signed distance as a plain function of position, for the central differences below.
    auto d_at = [&](const Point2& q) {
      bool unamb = true;
      double d = 0;
      p.distance_2d(q, d, unamb, 0.0);
      return d;
    };
    for (int i = 0; i < 300; ++i) {
      const Point2 q{u(rng), u(rng)};
      // Away from the medial axis: the closest points on all edges other
      // than the nearest one (and those sharing its closest point) are
      // clearly farther.
      double best = 1e300;
      Point2 c_best{};
      for (std::size_t k = 0; k < n; ++k) {
        const Point2 c = closest_point_on_segment(q, p.vertices[k], p.vertices[(k + 1) % n]);
        const double dk = std::hypot(q.x - c.x, q.y - c.y);
        if (dk < best) {
          best = dk;
          c_best = c;
        }
      }
      double second = 1e300;
      for (std::size_t k = 0; k < n; ++k) {
        const Point2 c = closest_point_on_segment(q, p.vertices[k], p.vertices[(k + 1) % n]);
        // Two edges that meet at the nearest vertex share one closest point. That is no tie
        // between separate features, so such edges must not count as the runner-up.
        if (std::hypot(c.x - c_best.x, c.y - c_best.y) < 1e-12) continue;
        second = std::min(second, std::hypot(q.x - c.x, q.y - c.y));
      }
      // Moving by h changes a distance by at most h. A gap of 10h therefore means the nearest
      // feature cannot change between the probes, and staying 10h off the boundary means the sign
      // cannot flip.
      if (second < best + 10 * h || best < 10 * h) continue;
      const double gx = (d_at(Point2{q.x + h, q.y}) - d_at(Point2{q.x - h, q.y})) / (2 * h);
      const double gy = (d_at(Point2{q.x, q.y + h}) - d_at(Point2{q.x, q.y - h})) / (2 * h);
      EXPECT_NEAR(std::hypot(gx, gy), 1.0, 1e-5) << q.x << " " << q.y;
      // The returned normal points along the gradient.
      bool unamb = true;
      double d = 0;
      const Point2 nrm = p.distance_2d(q, d, unamb, 0.0);
      const double l = std::hypot(nrm.x, nrm.y);
      if (d > 0) {  // outside, the normal of the nearest edge; equal to the gradient on a face
        EXPECT_GE((gx * nrm.x + gy * nrm.y) / l, 0.0);
      }
      ++checked;
    }
  }
  // Of the 3000 points drawn, more than 1000 must pass the filter for the result to mean anything.
  EXPECT_GT(checked, 1000);
}

TEST(PolygonQueries, OffsetViewsMatchTheBuiltOffsetPolygon) {
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 10; ++trial) {
    const Polygon p = make_polygon(random_star(rng, 8 + trial, 1));
    const auto dirs = dilation_directions(p);
    for (double t : {-0.05, 0.0, 0.08}) {
      Polygon moved;
      // Built directly instead of through make_polygon: merging or reversing vertices would change
      // edge indices, and the exact comparison with the offset views relies on identical order.
      moved.vertices = offset(p.vertices, dirs, t);
      for (int i = 0; i < 200; ++i) {
        const Point2 q{u(rng), u(rng)};
        const double tol = (i % 3) * 1e-3;
        EXPECT_EQ(p.contains_offset(q, dirs, t, tol), moved.contains(q, tol));
        bool u1 = true, u2 = true;
        double d1 = 0, d2 = 0;
        const Point2 n1 = p.distance_2d_offset(q, d1, u1, dirs, t, tol);
        const Point2 n2 = moved.distance_2d(q, d2, u2, tol);
        // Exact, because the offset views should work from the very same moved vertices as
        // offset() produces; a formula that rounds differently would fail here.
        EXPECT_EQ(d1, d2);
        EXPECT_EQ(n1.x, n2.x);
        EXPECT_EQ(n1.y, n2.y);
        EXPECT_EQ(u1, u2);
      }
    }
  }
}

TEST(PolygonQueries, OffsetDistanceThroughTheUnoffsetTree) {
  // For a convex polygon the nearest edge of the unoffset polygon serves for
  // every offset: the tree answer equals the scan of the offset polygon.
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<Point2> v;
    const int n = 3 + trial * 5;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n + 0.3 * trial;
      // Points on a circle, or in odd trials on an ellipse of half-width 1.3. Stretching a regular
      // polygon keeps it convex, which the tree shortcut depends on.
      v.push_back(Point2{(1 + 0.3 * (trial % 2)) * std::cos(a), std::sin(a)});
    }
    const Polygon p = make_polygon(v);
    ASSERT_TRUE(p.is_convex());
    SegmentTree tree;
    tree.build(p);
    const auto dirs = dilation_directions(p);
    for (int i = 0; i < 300; ++i) {
      const Point2 q{u(rng), u(rng)};
      {
        bool u1 = true, u2 = true;
        double d1 = 0, d2 = 0;
        const Point2 n1 = p.offset_distance_2d(q, d1, u1, tree, dirs, 0.0, 1e-9);
        const Point2 n2 = p.distance_2d_tree(q, d2, u2, tree, 1e-9);
        EXPECT_EQ(d1, d2);
        // offset_distance_2d returns a unit normal, while the tree query's normal is not assumed
        // to be one, so the two are only checked to be parallel through a zero cross product.
        EXPECT_NEAR(std::hypot(n1.x, n1.y), 1.0, 1e-15);
        EXPECT_NEAR(n1.x * n2.y - n1.y * n2.x, 0.0, 1e-12);
        EXPECT_EQ(u1, u2);
      }
      // The inward step is small enough for the triangle of trial 0, whose sides lie 0.5 from the
      // centre.
      for (double t : {-0.2, 0.3}) {
        Polygon moved;
        moved.vertices = offset(p.vertices, dirs, t);
        bool u1 = true, u2 = true;
        double d1 = 0, d2 = 0;
        p.offset_distance_2d(q, d1, u1, tree, dirs, t, 1e-9);
        moved.distance_2d(q, d2, u2, 1e-9);
        EXPECT_NEAR(d1, d2, 1e-12) << trial << " " << t << " " << q.x << " " << q.y;
      }
    }
  }
}

TEST(PolygonQueries, EmptyPolygon) {
  Polygon empty;
  empty.remove_duplicates();
  make_counter_clockwise(empty);
  EXPECT_TRUE(dilation_directions(empty).empty());
  // With no edges there is no boundary to be near, so even a tolerance of 1.0 does not make a
  // point count as inside.
  EXPECT_FALSE(empty.contains(Point2{0, 0}, 1.0));
  bool u = true;
  double d = 0;
  empty.distance_2d(Point2{0, 0}, d, u, 1.0);
  // 1e20 is the answer when there is no edge to measure; d starts at 0, so the query must write
  // it.
  EXPECT_EQ(d, 1e20);
  EXPECT_TRUE(empty.is_convex());
}

}  // namespace
}  // namespace vexlam
