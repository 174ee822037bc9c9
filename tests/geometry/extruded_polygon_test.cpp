#include "geometry/extruded_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/fatal_test_support.h"
#include "polygon_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

// Counterclockwise, with vertex 0 at the origin, so a dilation of 0.1 must carry that corner to
// (-0.1, -0.1).
const std::vector<Point2> kSquare{Point2{0, 0}, Point2{1, 0}, Point2{1, 1}, Point2{0, 1}};

// Exact signed distance to a prism over a section, from the section's own
// signed distance d2 (negative inside) and the axial distance.
double prism_distance(double d2, double z, double h) {
  // Negative between the caps and zero on them: z = 1.75 with h = 1.5 gives |1.75 - 0.75| - 0.75 =
  // 0.25.
  const double dz = std::fabs(z - h / 2) - h / 2;
  // Inside, both values are negative and the nearer surface is the larger one, so -0.2 to the side
  // and -0.5 to the cap give -0.2.
  if (d2 <= 0 && dz <= 0) return std::max(d2, dz);
  // Clamping drops the direction in which the point is already within range; when both stay
  // positive the rim is nearest.
  return std::hypot(std::max(d2, 0.0), std::max(dz, 0.0));
}

TEST(ExtrudedPolygon, EdgesOfASquarePrism) {
  const ExtrudedPolygon g(Transform{}, kSquare, {}, 1.0, 0.0);
  ASSERT_TRUE(g.use_tree);
  EXPECT_TRUE(g.has_edges);
  struct Case {
    Point3 p;
    double tol;
    bool edge;
    int axis;
  };
  // (0.02, 0, 1) is on a cap edge but within its 0.05 tolerance of the corner (0, 0, 1), where
  // three edges meet, and no edge is expected. The others without an edge lie in the interior, on
  // one side face alone and 0.5 above the top.
  for (const Case& c :
       {Case{Point3{1, 1, 0.5}, 1e-6, true, 2}, Case{Point3{0.5, 0, 1}, 1e-6, true, 0},
        Case{Point3{0, 0.5, 0}, 1e-6, true, 1}, Case{Point3{0.02, 0, 1}, 0.05, false, 0},
        Case{Point3{0.5, 0.5, 0.5}, 1e-6, false, 0}, Case{Point3{0.5, 0, 0.5}, 1e-6, false, 0},
        Case{Point3{1, 1, 1.5}, 1e-6, false, 0}}) {
    double angle = -1;
    int axis = -1;
    EXPECT_EQ(g.edge_info(c.p, angle, axis, c.tol), c.edge)
        << c.p.x << " " << c.p.y << " " << c.p.z;
    if (c.edge) {
      EXPECT_DOUBLE_EQ(angle, kPi / 2);
      EXPECT_EQ(axis, c.axis);
    }
  }
}

TEST(ExtrudedPolygon, VertexAnglesAndStraightThroughVertices) {
  // An L with a reflex corner at (1, 1) and a collinear vertex at (1, 0).
  const std::vector<Point2> ell{Point2{0, 0}, Point2{1, 0}, Point2{2, 0}, Point2{2, 1},
                                Point2{1, 1}, Point2{1, 2}, Point2{0, 2}};
  const ExtrudedPolygon g(Transform{}, ell, {}, 1.0, 0.0);
  ASSERT_EQ(g.vertex_angles.size(), 7u);
  EXPECT_NEAR(g.vertex_angles[0], kPi / 2, 1e-12);
  EXPECT_NEAR(g.vertex_angles[1], kPi, 1e-12);
  EXPECT_NEAR(g.vertex_angles[4], 3 * kPi / 2, 1e-12);
  EXPECT_FALSE(g.is_convex());
  double angle = 0;
  int axis = 0;
  // The vertical line through a vertex of angle pi joins two coplanar faces, so it is no edge,
  // unlike the reflex corner below.
  EXPECT_FALSE(g.edge_info(Point3{1, 0, 0.5}, angle, axis, 1e-6));
  EXPECT_TRUE(g.edge_info(Point3{1, 1, 0.5}, angle, axis, 1e-6));
  EXPECT_NEAR(angle, 3 * kPi / 2, 1e-12);
  EXPECT_EQ(axis, 2);
}

TEST(ExtrudedPolygon, ArcsDisableTheTreeAndArcVertexEdges) {
  // A half disk: arc from (1, 0) over (0, 1) to (-1, 0), then the chord back.
  const ExtrudedPolygon g(Transform{}, {Point2{1, 0}, Point2{-1, 0}}, {1.0, 0.0}, 2.0, 0.0);
  EXPECT_FALSE(g.use_tree);
  EXPECT_FALSE(g.tree);
  EXPECT_FALSE(g.is_convex());
  BoundingBox b;
  g.bounds(b);
  EXPECT_NEAR(b.max.y, 1.0, 1e-15);
  EXPECT_NEAR(b.min.y, 0.0, 1e-15);
  EXPECT_NEAR(b.min.x, -1.0, 1e-15);
  EXPECT_NEAR(b.max.x, 1.0, 1e-15);
  double angle = 0;
  int axis = -1;
  EXPECT_FALSE(g.edge_info(Point3{1, 0, 1}, angle, axis, 1e-6));   // touches the arc
  EXPECT_TRUE(g.edge_info(Point3{0.5, 0, 2}, angle, axis, 1e-6));  // the chord on the top cap
  EXPECT_EQ(axis, 0);
  EXPECT_TRUE(g.contains(Point3{0, 0.9, 1}, true, 0.0));
  EXPECT_FALSE(g.contains(Point3{0, -0.1, 1}, true, 0.0));
  EXPECT_FALSE(g.contains(Point3{0.8, 0.8, 1}, true, 0.0));

  // Bulges below 2^-23 leave a plain polygon, which gets a tree and may be dilated.
  const ExtrudedPolygon plain(Transform{}, kSquare, {1e-9, 0, -1e-9, 0}, 1.0, 0.1);
  EXPECT_TRUE(plain.use_tree);
  EXPECT_TRUE(plain.polygon.arcs.empty());
  EXPECT_NEAR(plain.polygon.vertices[0].x, -0.1, 1e-15);
  EXPECT_NEAR(plain.polygon.vertices[0].y, -0.1, 1e-15);
}

TEST(ExtrudedPolygonDeathTest, DilatingArcsIsAnInternalError) {
  EXPECT_EXIT(ExtrudedPolygon(Transform{}, kSquare, {0.5, 0, 0, 0}, 1.0, 0.1),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "an unnamed geometry: a PolySlab with both a \"dilation\" (0.1) and bulge arcs "
                  "(\"bulges\") is not accepted; arcs cannot be dilated"));
  EXPECT_EXIT(ExtrudedPolygon(Transform{}, kSquare, {0.5, 0, 0, 0}, 1.0, 0.1, "struct_list[2]"),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "struct_list[2]: a PolySlab with both a \"dilation\" (0.1) and bulge arcs "
                  "(\"bulges\") is not accepted; arcs cannot be dilated"));
}

TEST(ExtrudedPolygon, ArcBoundsMatchTheDensifiedOutline) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> ub(-1.5, 1.5);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Point2> v;
    std::vector<double> b;
    const int n = 3 + trial % 4;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n + 0.37 * trial;
      v.push_back(Point2{std::cos(a), std::sin(a)});
      // Edges with an even index can bulge by up to 1.5, past the half circle at 1, so an arc may
      // reach further than both of its endpoints.
      b.push_back(ub(rng) * (i % 2 ? 0.3 : 1.0));
    }
    const ExtrudedPolygon g(make_translation(0.5, -1, 2), v, b, 0.5, 0.0);
    BoundingBox box;
    g.bounds(box);
    bg::model::box<BPoint> env;
    bg::envelope(to_boost(densify(g.polygon, 20000)), env);
    EXPECT_NEAR(box.min.x, env.min_corner().x() + 0.5, 1e-7) << trial;
    EXPECT_NEAR(box.max.x, env.max_corner().x() + 0.5, 1e-7) << trial;
    EXPECT_NEAR(box.min.y, env.min_corner().y() - 1, 1e-7) << trial;
    EXPECT_NEAR(box.max.y, env.max_corner().y() - 1, 1e-7) << trial;
    EXPECT_DOUBLE_EQ(box.min.z, 2.0);
    EXPECT_DOUBLE_EQ(box.max.z, 2.5);
  }
}

// Random non-convex prisms (tree) and prisms with arcs (scan) against the
// reference library's 2D distance combined with the axial one.
TEST(ExtrudedPolygon, SignedDistanceAgainstReference) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  std::uniform_real_distribution<double> ub(-0.3, 0.3);
  const double h = 1.5;
  for (int trial = 0; trial < 16; ++trial) {
    std::vector<Point2> v;
    std::vector<double> bulges;
    const bool arcs = trial % 2 == 1;
    if (arcs) {
      for (int i = 0; i < 7; ++i) {
        const double a = -2 * kPi * i / 7;  // clockwise input
        v.push_back(Point2{1.5 * std::cos(a), 1.5 * std::sin(a)});
        bulges.push_back(ub(rng));
      }
    } else {
      v = random_star(rng, 20 + trial, 2);
    }
    const ExtrudedPolygon g(Transform{}, v, bulges, h, 0.0);
    ASSERT_EQ(g.use_tree, !arcs);
    const std::vector<Point2> outline = arcs ? densify(g.polygon, 4000) : g.polygon.vertices;
    // The chords of the densified outline only approximate the arcs, so the comparison is looser
    // there. Points closer to the boundary than this are skipped below, because their side could
    // come out either way.
    const double slack = arcs ? 1e-6 : 1e-12;
    const BPolygon ref = to_boost(outline);
    const BLine line = boundary_of(outline);
    for (int i = 0; i < 300; ++i) {
      const Point3 p{u(rng), u(rng), u(rng) * 0.8 + 0.75};
      const double db = boundary_distance(line, Point2{p.x, p.y});
      const bool inside2 = covered(ref, Point2{p.x, p.y});
      const double expected = prism_distance(inside2 ? -db : db, p.z, h);
      Point3 n;
      double d = 0;
      bool unamb = true;
      g.signed_distance(n, p, d, unamb, false, 0.0);
      if (db > slack) {
        EXPECT_NEAR(d, expected, slack) << trial << " " << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(g.contains(p, true, 0.0), expected <= 0.0);
      }
      // The sign of the 2D query agrees with the inside test of the section.
      double d2 = 0;
      bool u2 = true;
      // p may lie above or below the prism here; the sign must still depend on the section alone.
      g.distance_2d(p, d2, u2, 0.0);
      if (db > slack) {
        EXPECT_EQ(d2 < 0, inside2) << trial << " " << p.x << " " << p.y;
        EXPECT_EQ(g.cross_section_contains(Point2{p.x, p.y}, 0.0), inside2);
      }
    }
  }
}

TEST(ExtrudedPolygon, OutlineAndSurface) {
  const std::vector<Point2> ell{Point2{0, 0}, Point2{2, 0}, Point2{2, 1},
                                Point2{1, 1}, Point2{1, 2}, Point2{0, 2}};
  const ExtrudedPolygon g(Transform{}, ell, {}, 0.5, 0.0);
  std::vector<Point2> outline{Point2{9, 9}};
  g.cross_section_outline(outline);
  EXPECT_EQ(outline, g.polygon.vertices);  // replaced
  std::vector<Point3> tris;
  // Two caps of 6 - 2 triangles and two triangles for each of the 6 sides: 8 + 12 = 20.
  EXPECT_EQ(g.surface_triangles(tris), 4 * 6 - 4);
  double volume = 0;
  // Sums signed tetrahedra from the origin; they add up to the enclosed volume when the surface is
  // closed and its triangles face outward.
  for (std::size_t i = 0; i < tris.size(); i += 3)
    volume += dot(tris[i], cross(tris[i + 1], tris[i + 2])) / 6;
  EXPECT_NEAR(volume, 3.0 * 0.5, 1e-12);  // the L's area is 3
}

}  // namespace
}  // namespace vexlam
