/*
 * Checks that a group of shapes answers as their union: a point is inside when some member holds
 * it, and the distance is the smallest among the members. Groups of more than 20 members search an
 * octree, smaller ones go through the members in order, and both ways must agree exactly. The
 * members are shared pointers, so several groups can hold the same shapes, and building a group
 * fills the bounds cache kept on them. Further tests cover slice axes, empty groups, edges between
 * members and flat sheets.
 */
#include "geometry/geometry_group.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "composite_test_support.h"

namespace vexlam {
namespace {

using composite_test::ask;
using composite_test::box_at;
using composite_test::ProbeBall;
using composite_test::random_point;
using composite_test::sphere_at;

using Members = std::vector<std::shared_ptr<Geometry>>;

// Boxes and spheres scattered over a cube, some overlapping.
Members scattered(int count, unsigned seed) {
  // The seed fixes the scene. Members with an index divisible by 3 are spheres and the rest boxes,
  // an order the octree test counts on.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> size(0.1, 0.6);
  Members out;
  for (int i = 0; i < count; ++i) {
    const Point3 c = random_point(rng, -4, 4);
    if (i % 3 == 0) {
      out.push_back(sphere_at(c, size(rng)));
    } else {
      out.push_back(box_at(c, {size(rng), size(rng), size(rng)}));
    }
  }
  return out;
}

// The octree answers exactly as a linear scan of the members: containment,
// signed distance and edge detection, at random points and at points on the
// members' surfaces.
TEST(GeometryGroup, OctreeAnswersAsALinearScan) {
  for (int count : {21, 60, 300}) {
    const Members members = scattered(count, 10 + count);
    const GeometryGroup with_tree(members);
    ASSERT_NE(with_tree.octree, nullptr);
    // A single node would hold all the members and amount to a plain scan, so the tree must really
    // have split.
    ASSERT_GT(with_tree.octree->nodes.size(), 1u);
    GeometryGroup linear(members);
    linear.octree.reset();
    std::mt19937 rng(count);
    std::vector<Point3> points;
    for (int i = 0; i < 1500; ++i) points.push_back(random_point(rng, -5, 5));
    // Points on box faces and edges, where edge detection has answers.
    for (int i = 0; i < count; i += 2) {
      // These are spheres, and the cast below is valid for boxes only.
      if (i % 3 == 0) continue;
      const auto& b = static_cast<const Box&>(*members[i]);
      const Point3 c = transform_point({0, 0, 0}, b.to_world.forward);
      points.push_back(c + Point3{b.half_size.x, 0.1 * b.half_size.y, 0});
      points.push_back(c + Point3{b.half_size.x, b.half_size.y, 0});
    }
    int inside = 0, edges = 0;
    for (const Point3& p : points) {
      const double tol = 1e-7;
      // The reference: the members in order.
      bool expected = false;
      for (const auto& m : members) expected = expected || contains_world(*m, p, true, tol);
      ASSERT_EQ(with_tree.contains(p, true, tol), expected);
      ASSERT_EQ(linear.contains(p, true, tol), expected);
      inside += expected;
      double best = DBL_MAX;
      for (const auto& m : members) {
        Point3 n;
        double d = 0;
        bool u = true;
        surface_normal_world(n, *m, p, d, u, false, tol);
        best = std::min(best, d);
      }
      const auto a = ask(with_tree, p, tol);
      const auto b = ask(linear, p, tol);
      ASSERT_EQ(a.d, best);
      ASSERT_EQ(b.d, best);
      EXPECT_EQ(a.n, b.n);
      // Both sides start from 7, so the comparisons below also hold the outputs equal when no edge
      // is found.
      double angle_a = 7, angle_b = 7;
      int axis_a = 7, axis_b = 7;
      const bool ea = with_tree.edge_info(p, angle_a, axis_a, tol);
      const bool eb = linear.edge_info(p, angle_b, axis_b, tol);
      ASSERT_EQ(ea, eb);
      EXPECT_EQ(angle_a, angle_b);
      EXPECT_EQ(axis_a, axis_b);
      edges += ea;
    }
    // Guards against a scene where nearly all answers are "outside" and "no edge", in which
    // agreement would prove little.
    EXPECT_GT(inside, 10);
    EXPECT_GT(edges, 3);
  }
}

TEST(GeometryGroup, OctreeOnlyAboveTwentyMembersAndEveryCacheFilled) {
  for (int count : {1, 5, 20, 21}) {
    const Members members = scattered(count, 3);
    const GeometryGroup group(members);
    EXPECT_EQ(group.octree != nullptr, count > 20) << count;
    for (const auto& m : members) EXPECT_TRUE(m->bounds_cached) << count;
  }
}

TEST(GeometryGroup, EqualMembersStayInOneLeaf) {
  Members members;
  for (int i = 0; i < 21; ++i) members.push_back(box_at({1, 1, 1}, {0.5, 0.5, 0.5}));
  const GeometryGroup group(members);
  ASSERT_NE(group.octree, nullptr);
  // Subdivision cannot separate identical boxes, so the root stays a leaf with all 21 instead of
  // splitting on and on.
  ASSERT_EQ(group.octree->nodes.size(), 1u);
  EXPECT_EQ(group.octree->nodes[0].members.size(), 21u);
  EXPECT_TRUE(group.contains({1.2, 1.2, 0.8}, true, 0));
  EXPECT_FALSE(group.contains({1.7, 1.2, 0.8}, true, 0));
}

TEST(GeometryGroup, MembersAlongALineSplitTheRoot) {
  Members members;
  for (int i = 0; i < 25; ++i) members.push_back(box_at({2.0 * i, 0, 0}, {0.5, 0.5, 0.5}));
  const GeometryGroup group(members);
  ASSERT_NE(group.octree, nullptr);
  const GroupOctreeNode& root = group.octree->nodes[0];
  ASSERT_GT(root.child_count, 0);
  // The boxes span -0.5 to 48.5 in x. Member 12, centred at 24, straddles the middle and fits in
  // neither half; the two end members are expected at the root as well.
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0], 0u);
  EXPECT_EQ(root.members[1], 12u);
  EXPECT_EQ(root.members[2], 24u);
  EXPECT_TRUE(group.contains({24.2, 0.1, 0}, true, 0));
  EXPECT_FALSE(group.contains({25.0, 0, 0}, true, 0));
  EXPECT_NEAR(ask(group, {1.0, 0, 0}).d, 0.5, 1e-12);
}

TEST(GeometryGroup, SliceAxisConflict) {
  auto x1 = std::make_shared<ProbeBall>(Transform{}, 1.0, true, 0);
  auto plain = std::make_shared<ProbeBall>(Transform{}, 1.0, false, 1);
  auto y1 = std::make_shared<ProbeBall>(make_translation(3, 0, 0), 1.0, true, 1);
  {
    GeometryGroup group(Members{plain, x1, y1});
    // Two members need slices along different axes, so the group as a whole reports no need for
    // one. Its axis comes from the first member that needs a slice, not from plain, which is
    // listed first.
    EXPECT_TRUE(group.axis_conflict);
    EXPECT_FALSE(group.needs_slice());
    EXPECT_EQ(group.axis, 0);
    group.contains({3.1, 0, 0}, false, 1e-9);
    // The call passed false, yet under a conflict the member is asked to recompute.
    EXPECT_TRUE(y1->last_recompute);
    group.prepare_slice({3.5, 1, 2});
    EXPECT_EQ(x1->prepared, (Point3{3.5, 1, 2}));
    EXPECT_EQ(y1->prepared, (Point3{0.5, 1, 2}));  // in its own frame
    EXPECT_EQ(plain->prepare_calls, 0);
  }
  {
    const GeometryGroup group(Members{plain, x1});
    EXPECT_TRUE(group.needs_slice());
    EXPECT_EQ(group.axis, 0);
  }
  {
    const GeometryGroup group(Members{plain});
    EXPECT_FALSE(group.needs_slice());
    // With no member needing a slice the axis is 2, not the member's own 1.
    EXPECT_EQ(group.axis, 2);
  }
}

TEST(GeometryGroup, EmptyGroup) {
  GeometryGroup group(Members{});
  EXPECT_FALSE(group.contains({0, 0, 0}, true, 1));
  const auto a = ask(group, {0, 0, 0});
  EXPECT_EQ(a.d, DBL_MAX);
  EXPECT_EQ(a.n, (Point3{0, 0, 0}));
  EXPECT_FALSE(group.in_axial_range({0, 0, 0}, 1));
  double d = 0;
  bool u = false;
  const Point2 n = group.distance_2d({0, 0, 0}, d, u, 1e-9);
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_EQ(n, (Point2{0, 0}));
  BoundingBox b;
  group.bounds(b);
  EXPECT_TRUE(b.is_empty());
  double angle = 3;
  int axis = 3;
  EXPECT_FALSE(group.edge_info({0, 0, 0}, angle, axis, 1e-9));
  // Finding no edge leaves the caller's angle as it was.
  EXPECT_EQ(angle, 3);
}

TEST(GeometryGroup, AMissingMemberThrows) {
  EXPECT_THROW(GeometryGroup(Members{box_at({0, 0, 0}, {1, 1, 1}), nullptr}),
               std::invalid_argument);
}

TEST(GeometryGroup, BoundsAndFlags) {
  const GeometryGroup group(Members{box_at({0, 0, 0}, {1, 1, 1}), sphere_at({5, 0, 0}, 2)});
  BoundingBox b;
  group.bounds(b);
  EXPECT_DOUBLE_EQ(b.min.x, -1);
  EXPECT_DOUBLE_EQ(b.max.x, 7);
  EXPECT_DOUBLE_EQ(b.min.y, -2);
  EXPECT_TRUE(group.has_edges);
  EXPECT_FALSE(group.is_convex());
  EXPECT_FALSE(GeometryGroup(Members{sphere_at({0, 0, 0}, 1)}).has_edges);
}

// Two boxes sharing the plane x = 1: where their faces meet at a right angle
// the group reports an edge along the third axis.
TEST(GeometryGroup, EdgeWhereTwoMembersMeet) {
  const GeometryGroup group(
      Members{box_at({1, 0.5, 0.5}, {1, 0.5, 0.5}), box_at({0.5, 1, 0.5}, {0.5, 1, 0.5})});
  double angle = 0;
  int axis = -1;
  // The union is an L: the first box's face y = 1 and the second's face x = 1 cross here. The
  // point is in the middle of a face of each box, so neither has an edge here by itself.
  ASSERT_TRUE(group.edge_info({1, 1, 0.5}, angle, axis, 1e-7));
  EXPECT_DOUBLE_EQ(angle, 1.5707963267948966);
  EXPECT_EQ(axis, 2);
}

// A sheet group: members answer in their own frames and their normals come
// back on the group's in-plane axes (normal axis 1: x and z).
TEST(GeometryGroup, SheetQueriesWorkInEachMembersFrame) {
  auto a = box_at({3, 0, 0}, {1, 0.25, 1});
  auto b = box_at({-3, 0, 1}, {0.5, 0.25, 0.5});
  a->axis = 1;
  b->axis = 1;
  GeometryGroup group(Members{a, b});
  group.axis = 1;
  group.is_2d = true;
  // x = 0 lies between the two sheets; the axial test looks at y alone, against the half thickness
  // of 0.25.
  EXPECT_TRUE(group.in_axial_range({0, 0.2, 0}, 1e-9));
  EXPECT_FALSE(group.in_axial_range({0, 0.3, 0}, 1e-9));
  std::mt19937 rng(8);
  for (int i = 0; i < 2000; ++i) {
    const Point3 p = random_point(rng, -5, 5);
    auto rect = [](double x, double z, double cx, double cz, double hx, double hz) {
      const double qx = std::fabs(x - cx) - hx, qz = std::fabs(z - cz) - hz;
      // The first term is the negative depth inside the rectangle, the second the distance outside
      // it, and at least one of them is zero.
      return std::min(std::max(qx, qz), 0.0) + std::hypot(std::max(qx, 0.0), std::max(qz, 0.0));
    };
    const double da = rect(p.x, p.z, 3, 0, 1, 1);
    const double db = rect(p.x, p.z, -3, 1, 0.5, 0.5);
    double d = 0;
    bool u = true;
    const Point2 n = group.distance_2d(p, d, u, 1e-9);
    ASSERT_NEAR(d, std::min(da, db), 1e-12);
    // Far to the right of a and level with its centre: normal +x.
    if (p.x > 4.5 && std::fabs(p.z) < 0.5) {
      // Point2 carries world x and then z here, since y is the normal axis.
      EXPECT_NEAR(n.x, 1.0, 1e-12);
      EXPECT_NEAR(n.y, 0.0, 1e-12);
    }
  }
}

}  // namespace
}  // namespace vexlam
