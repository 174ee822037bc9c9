#include "geometry/mesh_octree.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/triangle_mesh.h"
#include "mesh_test_support.h"

namespace vexlam {
namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;

// CGAL's point-triangle distance, an independent reference.
double reference_squared_distance(const Point3& p, const Point3& a, const Point3& b,
                                  const Point3& c) {
  const K::Point_3 q(p.x, p.y, p.z);
  const K::Point_3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z), pc(c.x, c.y, c.z);
  if (K::Triangle_3(pa, pb, pc).is_degenerate()) {
    // Measured as its edges.
    return std::min({CGAL::to_double(CGAL::squared_distance(q, K::Segment_3(pa, pb))),
                     CGAL::to_double(CGAL::squared_distance(q, K::Segment_3(pb, pc))),
                     CGAL::to_double(CGAL::squared_distance(q, K::Segment_3(pc, pa)))});
  }
  return CGAL::to_double(CGAL::squared_distance(q, K::Triangle_3(pa, pb, pc)));
}

Point3 random_point(std::mt19937& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  const double x = u(rng), y = u(rng), z = u(rng);
  return Point3{x, y, z};
}

TEST(MeshOctree, PointTriangleDistanceMatchesReference) {
  std::mt19937 rng(1);
  for (int i = 0; i < 20000; ++i) {
    const Point3 a = random_point(rng, -1, 1);
    const Point3 b = random_point(rng, -1, 1);
    // Some slivers and some exact degenerates.
    Point3 c = random_point(rng, -1, 1);
    if (i % 10 == 0) c = a + (b - a) * 0.3;
    if (i % 37 == 0) c = b;
    const Point3 p = random_point(rng, -2, 2);
    Point3 closest;
    const double d2 = squared_distance_to_triangle(p, a, b, c, closest);
    const double ref = reference_squared_distance(p, a, b, c);
    EXPECT_NEAR(d2, ref, 1e-12 * std::max(1.0, ref)) << i;
    EXPECT_NEAR(dot(p - closest, p - closest), d2, 1e-12);
  }
}

TEST(MeshOctree, ClosestOnSegment) {
  Point3 off;
  // Before the start, beyond the end, in between, and a zero-length segment.
  EXPECT_DOUBLE_EQ(closest_on_segment({-1, 1, 0}, {2, 0, 0}, -2, off), 2.0);
  EXPECT_EQ(off, (Point3{0, 0, 0}));
  EXPECT_DOUBLE_EQ(closest_on_segment({3, 1, 0}, {2, 0, 0}, 6, off), 2.0);
  EXPECT_EQ(off, (Point3{2, 0, 0}));
  EXPECT_DOUBLE_EQ(closest_on_segment({1, 1, 0}, {2, 0, 0}, 2, off), 1.0);
  EXPECT_EQ(off, (Point3{1, 0, 0}));
  EXPECT_DOUBLE_EQ(closest_on_segment({1, 1, 0}, {0, 0, 0}, 0, off), 2.0);
}

// nearest_face through the octree against a scan of every face, on a soup
// big enough for several levels (and on an icosphere, whose faces are spread
// evenly).
TEST(MeshOctree, NearestFaceMatchesBruteForce) {
  std::mt19937 rng(2);
  std::vector<TriangleFace> soup;
  for (int i = 0; i < 3000; ++i) {
    const Point3 a = random_point(rng, -5, 5);
    const Point3 b = a + random_point(rng, -0.3, 0.3);
    const Point3 c = a + random_point(rng, -0.3, 0.3);
    soup.emplace_back(a, b, c);
  }
  const TriangleMesh soup_mesh(std::move(soup), Transform{});
  const TriangleMesh sphere(mesh_test::to_faces(mesh_test::icosphere(4)), Transform{});
  for (const TriangleMesh* mesh : {&soup_mesh, &sphere}) {
    ASSERT_GT(mesh->nodes.size(), 9u);
    for (int i = 0; i < 1000; ++i) {
      const Point3 p = random_point(rng, -7, 7);
      Point3 closest;
      FaceTriple face{0xFFFFFFFFu, 0, 0};
      const double d =
          MeshOctree::nearest_face(p, mesh->nodes, 0, mesh->vertices, closest, face, 1e20);
      double best = 1e300;
      for (const TriangleFace& f : mesh->faces) {
        best = std::min(best, reference_squared_distance(p, f.a, f.b, f.c));
      }
      EXPECT_NEAR(d, std::sqrt(best), 1e-12);
      ASSERT_NE(face[0], 0xFFFFFFFFu);
      EXPECT_EQ(face[1], face[0] + 1);
      const TriangleFace& f = mesh->faces[face[0] / 3];
      EXPECT_NEAR(std::sqrt(reference_squared_distance(p, f.a, f.b, f.c)), d, 1e-12);
      EXPECT_NEAR(length(closest - p), d, 1e-12);
    }
  }
}

TEST(MeshOctree, StartRadiusLimitsTheSearch) {
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::icosphere(2)), Transform{});
  Point3 closest{7, 7, 7};
  FaceTriple face{9, 9, 9};
  const double d =
      MeshOctree::nearest_face({5, 0, 0}, mesh.nodes, 0, mesh.vertices, closest, face, 1.0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(face[0], 9u);  // untouched
  EXPECT_EQ(closest, (Point3{7, 7, 7}));
}

// Every node's radius and padded box hold all faces below it, children are
// cubes of half the size, leaves hold at most 20 faces here, and every face
// sits in exactly one leaf.
TEST(MeshOctree, BuildInvariants) {
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::icosphere(4)), Transform{});
  std::vector<int> seen(mesh.face_count, 0);
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    const int32_t k = stack.back();
    stack.pop_back();
    const MeshOctreeNode& n = mesh.nodes[k];
    if (n.child_count == 0) {
      EXPECT_LE(n.faces.size(), MESH_OCTREE_LEAF_CAPACITY);
      for (const FaceTriple& f : n.faces) ++seen[f[0] / 3];
    } else {
      EXPECT_LE(n.faces.size(), 3u);
      EXPECT_GE(n.faces.size(), 2u);
    }
    for (int i = 0; i < n.child_count; ++i) {
      const MeshOctreeNode& c = mesh.nodes[n.children[i]];
      EXPECT_EQ(c.depth, n.depth + 1);
      EXPECT_EQ(c.half_size, n.half_size / 2);
      // A child's faces lie within the parent's bounds.
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(c.box_min[a], n.box_min[a]);
        EXPECT_LE(c.box_max[a], n.box_max[a]);
      }
      stack.push_back(n.children[i]);
    }
    for (const FaceTriple& f : n.faces) {
      for (uint32_t v : f) {
        EXPECT_LE(length(mesh.vertices[v] - n.centre), n.radius);
        for (int a = 0; a < 3; ++a) {
          EXPECT_LT(n.box_min[a], mesh.vertices[v][a]);
          EXPECT_GT(n.box_max[a], mesh.vertices[v][a]);
        }
      }
    }
  }
  for (int s : seen) EXPECT_EQ(s, 1);
}

// A face goes to the octant of its centroid a/3 + b/3 + c/3, a centroid on a
// dividing plane to the lower side. Faces at x = 7 have the centroid x 7
// exactly (7 * (1/3) summed thrice would be 6.999999999999999, the node's
// centre x here), so they lie above the plane and the node splits.
TEST(MeshOctree, FacesGoToTheOctantOfTheirCentroidAsDivided) {
  const double centre_x = 6.999999999999999;
  ASSERT_EQ(7.0 / 3.0 + 7.0 / 3.0 + 7.0 / 3.0, 7.0);
  ASSERT_EQ(7.0 * (1.0 / 3.0) + 7.0 * (1.0 / 3.0) + 7.0 * (1.0 / 3.0), centre_x);
  std::vector<Point3> vertices;
  std::vector<MeshOctreeNode> nodes(1);
  for (int f = 0; f < 22; ++f) {
    const double x = f < 11 ? 7.0 : -7.0;
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {Point3{x, 0, 0}, Point3{x, 1, 0}, Point3{x, 0, 1}});
    nodes[0].faces.push_back(FaceTriple{base, base + 1, base + 2});
  }
  nodes[0].centre = Point3{centre_x, 0, 0};
  nodes[0].half_size = 8.0;
  MeshOctree::build(nodes, 0, vertices);
  ASSERT_EQ(nodes[0].child_count, 2);
  // Octants in order: the lower x (faces 11 to 21) first, then the upper x.
  const MeshOctreeNode& lower = nodes[nodes[0].children[0]];
  const MeshOctreeNode& upper = nodes[nodes[0].children[1]];
  ASSERT_EQ(lower.faces.size(), 11u);
  ASSERT_EQ(upper.faces.size(), 11u);
  for (const FaceTriple& t : upper.faces) EXPECT_EQ(vertices[t[0]].x, 7.0);
  for (const FaceTriple& t : lower.faces) EXPECT_EQ(vertices[t[0]].x, -7.0);
}

// A ray reaches every leaf whose faces it crosses, with either bound.
TEST(MeshOctree, RayQueriesReachTheLeavesOfCrossedFaces) {
  const TriangleMesh mesh(mesh_test::to_faces(mesh_test::icosphere(4)), Transform{});
  std::mt19937 rng(4);
  std::vector<int32_t> leaf_of(mesh.face_count, -1);
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
    if (mesh.nodes[k].child_count != 0) continue;
    for (const FaceTriple& f : mesh.nodes[k].faces) leaf_of[f[0] / 3] = static_cast<int>(k);
  }
  for (int i = 0; i < 300; ++i) {
    const Point3 o = random_point(rng, -0.9, 0.9);
    Point3 d = random_point(rng, -1, 1);
    d = d * (1.0 / length(d));
    std::vector<int32_t> by_box, by_sphere;
    query_octree_ray_boxes(o, {1 / d.x, 1 / d.y, 1 / d.z}, mesh.nodes, 0, 0.0, by_box);
    query_octree_ray_spheres(o, d, mesh.nodes, 0, 0.0, by_sphere);
    for (std::size_t f = 0; f < mesh.face_count; ++f) {
      const TriangleFace& face = mesh.faces[f];
      // Möller-Trumbore with a margin: faces clearly crossed.
      const Point3 e1 = face.b - face.a, e2 = face.c - face.a;
      const Point3 pv = cross(d, e2);
      const double det = dot(e1, pv);
      if (std::fabs(det) < 1e-12) continue;
      const Point3 tv = o - face.a;
      const double u = dot(tv, pv) / det;
      const Point3 qv = cross(tv, e1);
      const double v = dot(d, qv) / det;
      const double t = dot(e2, qv) / det;
      if (u > 1e-9 && v > 1e-9 && u + v < 1 - 1e-9 && t > 1e-9) {
        const int32_t leaf = leaf_of[f];
        EXPECT_NE(std::find(by_box.begin(), by_box.end(), leaf), by_box.end());
        EXPECT_NE(std::find(by_sphere.begin(), by_sphere.end(), leaf), by_sphere.end());
      }
    }
  }
}

}  // namespace
}  // namespace vexlam
