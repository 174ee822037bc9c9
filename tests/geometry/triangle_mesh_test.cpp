#include "geometry/triangle_mesh.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "geometry/box.h"
#include "mesh_test_support.h"

namespace vexlam {
namespace {

using mesh_test::Tri;

constexpr double kPi = 3.14159265358979323846;

Point3 random_point(std::mt19937& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  const double x = u(rng), y = u(rng), z = u(rng);
  return Point3{x, y, z};
}

TEST(TriangleFace, FieldsAndPaddedBox) {
  const TriangleFace f({0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  EXPECT_EQ(f.ab, (Point3{2, 0, 0}));
  EXPECT_EQ(f.bc, (Point3{-2, 1, 0}));
  EXPECT_EQ(f.ca, (Point3{0, -1, 0}));
  EXPECT_EQ(f.normal, (Point3{0, 0, 2}));
  EXPECT_EQ(f.unit_normal, (Point3{0, 0, 1}));
  EXPECT_FALSE(f.degenerate);
  EXPECT_LT(f.box_min.x, 0.0);
  EXPECT_GT(f.box_max.x, 2.0);
  EXPECT_GT(f.box_max.z, 0.0);

  const TriangleFace d({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  EXPECT_TRUE(d.degenerate);
  EXPECT_EQ(d.unit_normal, (Point3{0, 0, 0}));
}

// The unit normal is the normal divided by its length, and the root of the
// octree sits at the mean of the 3F vertices with each vertex divided by 3F
// before the sum: bit for bit, since the ray signs, the returned normals and
// the octants of the faces all follow from these values.
TEST(TriangleFace, UnitNormalAndRootCentreAreDividedExactly) {
  std::mt19937 rng(17);
  int differs_from_reciprocal = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const TriangleFace f(random_point(rng, -3, 3), random_point(rng, -3, 3),
                         random_point(rng, -3, 3));
    const double len = length(f.normal);
    const Point3 expected{f.normal.x / len, f.normal.y / len, f.normal.z / len};
    EXPECT_EQ(f.unit_normal, expected);
    if (!(f.normal * (1.0 / len) == expected)) ++differs_from_reciprocal;
  }
  EXPECT_GT(differs_from_reciprocal, 0);  // the table does tell the two forms apart

  // One face with coordinates 7: 7 / 3 is not 7 * (1 / 3).
  const TriangleMesh mesh({TriangleFace({7, 0, 0}, {0, 7, 0}, {0, 0, 7})}, Transform{});
  const double third = 7.0 / 3.0 + 0.0 / 3.0 + 0.0 / 3.0;
  ASSERT_NE(third, 7.0 * (1.0 / 3.0));
  EXPECT_EQ(mesh.nodes[0].centre, (Point3{third, third, third}));
}

// The icosphere against the analytic unit sphere: every vertex lies on the
// sphere, so the mesh lies between the inscribed radius of its faces and 1.
TEST(TriangleMesh, IcosphereAgainstTheSphere) {
  const std::vector<Tri> tris = mesh_test::icosphere(3);  // 1280 faces
  double inner = 1.0;
  for (const Tri& t : tris) {
    const TriangleFace f(t[0], t[1], t[2]);
    inner = std::min(inner, std::fabs(dot(f.unit_normal, t[0])));
  }
  const TriangleMesh mesh(mesh_test::to_faces(tris), Transform{});
  EXPECT_TRUE(mesh.sampling_allowed);
  std::mt19937 rng(7);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    const Point3 p = random_point(rng, -1.5, 1.5);
    const double r = length(p);
    Point3 n;
    double d = 0;
    bool u = true;
    mesh.signed_distance(n, p, d, u, false, 1e-9);
    // The distance to the mesh lies between the distances to the two spheres.
    EXPECT_LE(d, r - inner + 1e-12);
    EXPECT_GE(d, r - 1.0 - 1e-12);
    if (r < inner - 1e-6 || r > 1.0 + 1e-6) {
      EXPECT_EQ(mesh.contains(p, true, 1e-9), r < 1.0) << p.x << " " << p.y << " " << p.z;
      ++checked;
    }
    EXPECT_NEAR(length(n), 1.0, 1e-12);
  }
  EXPECT_GT(checked, 2500);
}

// A closed box mesh against Box: the same inside answers and, since the
// mesh's faces lie in the box's faces, the same signed distances.
TEST(TriangleMesh, BoxMeshAgainstBox) {
  const Point3 h{1.0, 0.5, 2.0};
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::box_mesh(h)), Transform{});
  const Box box(Transform{}, h);
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    const Point3 p = random_point(rng, -2.5, 2.5);
    const double tol = 1e-9;
    EXPECT_EQ(mesh.contains(p, true, tol), box.contains(p, true, tol));
    Point3 nm, nb;
    double dm = 0, db = 0;
    bool um = true, ub = true;
    mesh.signed_distance(nm, p, dm, um, false, tol);
    box.signed_distance(nb, p, db, ub, false, tol);
    EXPECT_NEAR(dm, db, 1e-12) << p.x << " " << p.y << " " << p.z;
  }
}

// The generalised winding number as a second inside test, on a closed mesh
// that is not convex: two disjoint spheres and a box in one soup.
TEST(TriangleMesh, InsideTestAgreesWithWindingNumber) {
  std::vector<Tri> tris = mesh_test::icosphere(2, 1.0, {-1.2, 0, 0});
  const std::vector<Tri> second = mesh_test::icosphere(2, 0.7, {1.0, 0.3, 0});
  tris.insert(tris.end(), second.begin(), second.end());
  const std::vector<Tri> box = mesh_test::box_mesh({0.3, 0.3, 0.3}, {0, 0, 1.5});
  tris.insert(tris.end(), box.begin(), box.end());
  const TriangleMesh mesh(mesh_test::to_faces(tris), Transform{});
  std::mt19937 rng(3);
  int inside = 0, compared = 0;
  for (int i = 0; i < 4000; ++i) {
    const Point3 p = random_point(rng, -2.5, 2.5);
    Point3 n;
    double d = 0;
    bool u = true;
    mesh.signed_distance(n, p, d, u, false, 0);
    if (std::fabs(d) < 1e-6) continue;
    const double w = mesh_test::winding_number(tris, p);
    ASSERT_LT(std::min(std::fabs(w), std::fabs(w - 1)), 1e-6);
    const bool expected = w > 0.5;
    EXPECT_EQ(mesh.contains(p, true, 0.0), expected);
    EXPECT_EQ(d < 0, expected);
    inside += expected;
    ++compared;
  }
  EXPECT_GT(inside, 120);
  EXPECT_GT(compared, 3900);
}

TEST(TriangleMesh, BothNodeBoundsGiveTheSameAnswers) {
  const std::vector<Tri> tris = mesh_test::icosphere(3);
  TriangleMesh mesh(mesh_test::to_faces(tris), Transform{});
  ASSERT_TRUE(mesh.bound_mode == MESH_BOUND_BOXES || mesh.bound_mode == MESH_BOUND_SPHERES);
  std::mt19937 rng(5);
  std::vector<Point3> points;
  for (int i = 0; i < 2000; ++i) points.push_back(random_point(rng, -1.3, 1.3));
  std::vector<bool> first;
  for (const Point3& p : points) first.push_back(mesh.contains(p, true, 1e-7));
  mesh.bound_mode = (mesh.bound_mode == MESH_BOUND_BOXES) ? MESH_BOUND_SPHERES : MESH_BOUND_BOXES;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(mesh.contains(points[i], true, 1e-7), first[i]);
  }
}

TEST(TriangleMesh, OrientationDecidesInside) {
  const std::vector<Tri> cube = mesh_test::box_mesh({0.5, 0.5, 0.5});
  const TriangleMesh outward(mesh_test::to_faces(cube), Transform{});
  const TriangleMesh inward(mesh_test::to_faces(mesh_test::reversed(cube)), Transform{});
  std::mt19937 rng(9);
  EXPECT_TRUE(outward.contains({0, 0, 0}, true, 1e-9));
  EXPECT_FALSE(outward.contains({0.7, 0, 0}, true, 1e-9));
  for (int i = 0; i < 500; ++i) {
    const Point3 p = random_point(rng, -0.45, 0.45);
    EXPECT_TRUE(outward.contains(p, true, 1e-9));
    // Every crossing counts -1: no point is inside.
    EXPECT_FALSE(inward.contains(p, true, 1e-9));
  }
}

TEST(TriangleMesh, PointOnAFaceIsInsideWithinTolerance) {
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::box_mesh({0.5, 0.5, 0.5})), Transform{});
  const std::vector<Point3> on_surface{{0.5, 0.1, 0.2},
                                       {0.1, -0.5, -0.3},
                                       {0.5, 0.5, 0.5},
                                       {-0.5, 0.0, 0.0},
                                       {0.2, 0.3, 0.5 + 1e-8}};
  for (const Point3& p : on_surface) EXPECT_TRUE(mesh.contains(p, true, 1e-7));
  EXPECT_FALSE(mesh.contains({0.5 + 1e-6, 0.1, 0.2}, true, 1e-7));
}

// The answer for a point is the same on any thread, with any thread count,
// in any order of queries, even for a mesh with holes where the rays'
// directions decide.
TEST(TriangleMesh, InsideTestIsTheSameForAnyThreadCountAndOrder) {
  std::vector<Tri> tris = mesh_test::icosphere(2);
  tris.erase(tris.begin() + 10, tris.begin() + 30);  // open it
  const TriangleMesh mesh(mesh_test::to_faces(tris), Transform{});
  std::mt19937 rng(21);
  std::vector<Point3> points;
  for (int i = 0; i < 3000; ++i) points.push_back(random_point(rng, -1.2, 1.2));
  auto run = [&](int threads, bool reverse) {
    std::vector<char> out(points.size());
    const long long n = static_cast<long long>(points.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (long long i = 0; i < n; ++i) {
      const long long k = reverse ? n - 1 - i : i;
      out[k] = mesh.contains(points[k], true, 1e-9) ? 1 : 0;
    }
    return out;
  };
  const std::vector<char> reference = run(1, false);
  EXPECT_EQ(run(1, false), reference);
  EXPECT_EQ(run(1, true), reference);
  EXPECT_EQ(run(2, false), reference);
  EXPECT_EQ(run(8, true), reference);
  EXPECT_EQ(run(8, false), reference);
  // The seed depends on the point's bits alone (both zeros are one point).
  EXPECT_EQ(inside_test_seed({0.1, 0.2, 0.3}), inside_test_seed({0.1, 0.2, 0.3}));
  EXPECT_EQ(inside_test_seed({0.0, 0.0, 0.0}), inside_test_seed({-0.0, 0.0, -0.0}));
  EXPECT_NE(inside_test_seed({0.1, 0.2, 0.3}), inside_test_seed({0.1, 0.2, 0.30000000000000004}));
}

TEST(TriangleMesh, SamplingLimitAndSignRule) {
  // 49999 and 50000 faces: copies of the cube's faces, so the surface is
  // the cube's.
  const std::vector<Tri> cube = mesh_test::box_mesh({0.5, 0.5, 0.5});
  for (std::size_t count : {std::size_t{49999}, std::size_t{50000}}) {
    std::vector<TriangleFace> faces;
    faces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Tri& t = cube[i % cube.size()];
      faces.emplace_back(t[0], t[1], t[2]);
    }
    const TriangleMesh mesh(std::move(faces), Transform{});
    EXPECT_EQ(mesh.sampling_allowed, count < 50000) << count;
    Point3 n;
    double d = 0;
    bool u = true;
    mesh.signed_distance(n, {0.1, 0.0, 0.0}, d, u, false, 1e-9);
    EXPECT_NEAR(d, -0.4, 1e-12);
    mesh.signed_distance(n, {1.0, 0.0, 0.0}, d, u, false, 1e-9);
    EXPECT_NEAR(d, 0.5, 1e-12);
  }
  // The two sign rules differ where the nearest face's side disagrees with
  // the inside test: a point outside a lone inward-facing triangle pair.
  const std::vector<Tri> inward = mesh_test::reversed(cube);
  std::vector<TriangleFace> small_faces = mesh_test::to_faces(inward);
  const TriangleMesh mesh_small(std::move(small_faces), Transform{});
  Point3 n;
  double d = 0;
  bool u = true;
  mesh_small.signed_distance(n, {1.0, 0, 0}, d, u, false, 1e-9);
  EXPECT_NEAR(d, -0.5, 1e-12);  // behind the (reversed) nearest face
}

TEST(TriangleMesh, OctreeShapes) {
  // 30 copies of one triangle: all in one octant, the root stays a leaf.
  {
    std::vector<TriangleFace> faces;
    for (int i = 0; i < 30; ++i)
      faces.emplace_back(Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0});
    const TriangleMesh mesh(std::move(faces), Transform{});
    ASSERT_EQ(mesh.nodes.size(), 1u);
    EXPECT_EQ(mesh.nodes[0].child_count, 0);
    EXPECT_EQ(mesh.nodes[0].faces.size(), 30u);
  }
  // 21 small faces with distinct centroids over two octants: the root keeps
  // faces 0, 10 and 20 and gets two children holding all 21.
  {
    std::vector<TriangleFace> faces;
    for (int i = 0; i < 21; ++i) {
      const double x = (i % 2 == 0) ? -1.0 - 0.01 * i : 1.0 + 0.01 * i;
      faces.emplace_back(Point3{x, -0.5, -0.5}, Point3{x + 0.001, -0.5, -0.5},
                         Point3{x, -0.499, -0.5});
    }
    const TriangleMesh mesh(std::move(faces), Transform{});
    const MeshOctreeNode& root = mesh.nodes[0];
    ASSERT_EQ(root.child_count, 2);
    ASSERT_EQ(root.faces.size(), 3u);
    EXPECT_EQ(root.faces[0][0], 0u);
    EXPECT_EQ(root.faces[1][0], 30u);
    EXPECT_EQ(root.faces[2][0], 60u);
    const std::size_t held =
        mesh.nodes[root.children[0]].faces.size() + mesh.nodes[root.children[1]].faces.size();
    EXPECT_EQ(held, 21u);
  }
}

TEST(TriangleMesh, BoundsFollowTheTransform) {
  Transform t = make_translation(1, 2, 3);
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::box_mesh({0.5, 1, 1.5})), t);
  BoundingBox b;
  mesh.bounds(b);
  EXPECT_NEAR(b.min.x, 0.5, 1e-6);
  EXPECT_NEAR(b.max.x, 1.5, 1e-6);
  EXPECT_NEAR(b.min.y, 1.0, 1e-6);
  EXPECT_NEAR(b.max.z, 4.5, 1e-6);
  EXPECT_LE(b.min.x, 0.5);
  EXPECT_GE(b.max.z, 4.5);
  const TriangleMesh empty(std::vector<TriangleFace>{}, Transform{});
  BoundingBox e;
  empty.bounds(e);
  EXPECT_TRUE(e.is_empty());
}

// Degenerate faces never count, never make a point inside, and never divide
// by zero in the distance; a mesh without faces answers a finite distance.
TEST(TriangleMesh, DegenerateFacesAndEmptyMesh) {
  std::vector<Tri> tris = mesh_test::box_mesh({0.5, 0.5, 0.5});
  tris.push_back({Point3{0.6, 0, 0}, Point3{0.8, 0, 0}, Point3{1.0, 0, 0}});  // a segment
  tris.push_back({Point3{0.9, 0.9, 0.9}, Point3{0.9, 0.9, 0.9}, Point3{0.9, 0.9, 0.9}});
  const TriangleMesh mesh(mesh_test::to_faces(tris), Transform{});
  EXPECT_FALSE(mesh.contains({0.7, 0, 0}, true, 1e-6));  // on the degenerate face
  EXPECT_FALSE(mesh.contains({0.9, 0.9, 0.9}, true, 1e-6));
  EXPECT_TRUE(mesh.contains({0.2, 0, 0}, true, 1e-6));
  Point3 n;
  double d = 0;
  bool u = true;
  mesh.signed_distance(n, {0.7, 0.1, 0}, d, u, false, 1e-9);
  EXPECT_NEAR(d, 0.1, 1e-12);
  EXPECT_EQ(n, (Point3{0, 0, 0}));  // the nearest face has no normal
  EXPECT_TRUE(std::isfinite(d));

  const TriangleMesh empty(std::vector<TriangleFace>{}, Transform{});
  EXPECT_FALSE(empty.contains({0, 0, 0}, true, 1e-6));
  empty.signed_distance(n, {0, 0, 0}, d, u, false, 1e-9);
  EXPECT_EQ(d, 1e20);
  EXPECT_EQ(n, (Point3{0, 0, 0}));
}

TEST(TriangleMesh, ZeroTriesAnswerOutside) {
  TriangleMesh mesh(mesh_test::to_faces(mesh_test::box_mesh({0.5, 0.5, 0.5})), Transform{});
  mesh.ray_tries = 0;
  EXPECT_FALSE(mesh.contains({0, 0, 0}, true, 1e-9));
  mesh.ray_tries = 1;
  EXPECT_TRUE(mesh.contains({0, 0, 0}, true, 1e-9));
}

// Through the world wrappers: a rotated and scaled mesh of the unit cube.
TEST(TriangleMesh, WorldQueriesUnderATransform) {
  Transform scale;
  scale.forward[0][0] = scale.forward[1][1] = scale.forward[2][2] = 2.0;
  scale.inverse[0][0] = scale.inverse[1][1] = scale.inverse[2][2] = 0.5;
  Transform t;
  compose_transforms(t, make_translation(5, 0, 0), scale);
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::box_mesh({0.5, 0.5, 0.5})), t);
  EXPECT_TRUE(contains_world(mesh, {5.9, 0.9, -0.9}, true, 1e-9));
  EXPECT_FALSE(contains_world(mesh, {6.1, 0, 0}, true, 1e-9));
  Point3 n;
  double d = 0;
  bool u = true;
  surface_normal_world(n, mesh, {7.0, 0.0, 0.0}, d, u, false, 1e-9);
  EXPECT_NEAR(d, 1.0, 1e-12);
  EXPECT_NEAR(n.x, 1.0, 1e-12);
  (void)kPi;
}

}  // namespace
}  // namespace vexlam
