#include "geometry/polyslab_mesher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "boost_geometry.h"
#include "common/fatal_test_support.h"
#include "common/input_error.h"
#include "geometry/polyslab.h"
#include "geometry/transform.h"
#include "mesh_test_support.h"

namespace vexlam {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;  // counter-clockwise

std::vector<mesh_test::Tri> as_tris(const std::vector<TriangleFace>& faces) {
  std::vector<mesh_test::Tri> out;
  for (const TriangleFace& f : faces) out.push_back({f.a, f.b, f.c});
  return out;
}

// Enclosed volume by the divergence theorem: the sum of a . (b x c) / 6.
double enclosed_volume(const std::vector<TriangleFace>& faces) {
  double v = 0.0;
  for (const TriangleFace& f : faces) v += dot(f.a, cross(f.b, f.c)) / 6.0;
  return v;
}

// The section at distance d outside the polygon: every edge moved out by d
// along its normal, each vertex where the two moved lines of its edges meet
// (on the moved edge when they are parallel). Its area by Boost.Geometry.
double section_area(std::vector<Point2> v, double d) {
  double twice = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Point2& a = v[i];
    const Point2& b = v[(i + 1) % v.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  if (twice < 0) std::reverse(v.begin(), v.end());
  const std::size_t n = v.size();
  struct Line {
    double nx, ny, c;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2& a = v[i];
    const Point2& b = v[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double nx = (b.y - a.y) / len, ny = -(b.x - a.x) / len;
    lines.push_back({nx, ny, nx * a.x + ny * a.y + d});
  }
  BgPolygon poly;
  for (std::size_t i = 0; i < n; ++i) {
    const Line& l0 = lines[(i + n - 1) % n];
    const Line& l1 = lines[i];
    const double det = l0.nx * l1.ny - l0.ny * l1.nx;
    double x, y;
    if (std::fabs(det) < 1e-12) {
      x = v[i].x + d * l1.nx;
      y = v[i].y + d * l1.ny;
    } else {
      x = (l0.c * l1.ny - l0.ny * l1.c) / det;
      y = (l0.nx * l1.c - l0.c * l1.nx) / det;
    }
    bg::append(poly.outer(), BgPoint(x, y));
  }
  bg::append(poly.outer(), poly.outer().front());
  return bg::area(poly);
}

// The volume as the integral of the section area over the height: the area
// is quadratic in the offset, so Simpson's rule is exact.
double integrated_volume(const std::vector<Point2>& vertices, double h, double dilation,
                         double theta) {
  const double t = std::tan(theta);
  const double bottom = section_area(vertices, dilation + t * h / 2);
  const double middle = section_area(vertices, dilation);
  const double top = section_area(vertices, dilation - t * h / 2);
  return h / 6.0 * (bottom + 4.0 * middle + top);
}

// Every directed edge is used once and its reverse once: a closed, oriented
// surface without T-junctions.
void expect_two_faces_per_edge(const std::vector<TriangleFace>& faces) {
  using Key = std::tuple<double, double, double, double, double, double>;
  std::map<Key, int> directed;
  auto key = [](const Point3& a, const Point3& b) { return Key{a.x, a.y, a.z, b.x, b.y, b.z}; };
  for (const TriangleFace& f : faces) {
    ++directed[key(f.a, f.b)];
    ++directed[key(f.b, f.c)];
    ++directed[key(f.c, f.a)];
  }
  for (const auto& [k, count] : directed) {
    EXPECT_EQ(count, 1);
    const auto& [ax, ay, az, bx, by, bz] = k;
    const auto twin = directed.find(Key{bx, by, bz, ax, ay, az});
    EXPECT_TRUE(twin != directed.end() && twin->second == 1)
        << "open edge " << ax << "," << ay << "," << az << " -> " << bx << "," << by << "," << bz;
  }
}

// The winding number is 0 or 1 everywhere off the surface: the surface is
// closed and oriented outward (also where wall strips meet a cap edge).
void expect_closed(const std::vector<TriangleFace>& faces, unsigned seed) {
  const auto tris = as_tris(faces);
  BoundingBox box;
  for (const TriangleFace& f : faces) {
    for (const Point3& p : {f.a, f.b, f.c}) box.include(p);
  }
  std::mt19937 rng(seed);
  int inside = 0;
  for (int i = 0; i < 300; ++i) {
    Point3 p;
    for (int a = 0; a < 3; ++a) {
      const double pad = 0.1 * (box.max[a] - box.min[a]);
      p[a] = std::uniform_real_distribution<double>(box.min[a] - pad, box.max[a] + pad)(rng);
    }
    const double w = mesh_test::winding_number(tris, p);
    ASSERT_LT(std::min(std::fabs(w), std::fabs(w - 1.0)), 1e-6) << w;
    inside += w > 0.5;
  }
  EXPECT_GT(inside, 30);
}

struct SlabCase {
  const char* name;
  std::vector<Point2> vertices;
  double h, dilation, theta;
};

std::vector<Point2> star(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> r(0.7, 1.3);
  std::vector<Point2> v;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979323846 * i / n;
    const double radius = r(rng);
    v.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return v;
}

std::vector<SlabCase> slab_cases() {
  const std::vector<Point2> square{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const std::vector<Point2> l_shape{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  return {
      {"unit square", square, 1.0, 0.0, std::atan(0.2)},
      {"clockwise square, growing", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1.0, 0.0, -0.3},
      {"thin slab", square, 10.0, 0.0, 0.01},
      {"flat slab", {{0, 0}, {10, 0}, {10, 8}, {0, 8}}, 0.1, 0.0, 0.2},
      {"L shape", l_shape, 1.5, 0.0, 0.1},
      {"L shape dilated", l_shape, 0.7, 0.05, -0.2},
      {"star", star(17, 3), 0.8, 0.0, 0.15},
      {"star tall", star(9, 4), 6.0, -0.05, 0.05},
  };
}

TEST(MeshPolyslab, ClosedWithTheVolumeOfItsSections) {
  for (const SlabCase& c : slab_cases()) {
    std::vector<TriangleFace> faces;
    mesh_polyslab(faces, c.vertices, c.h, c.dilation, c.theta);
    ASSERT_GT(faces.size(), 4u) << c.name;
    const double expected = integrated_volume(c.vertices, c.h, c.dilation, c.theta);
    EXPECT_NEAR(enclosed_volume(faces), expected, 1e-9 * std::max(1.0, expected)) << c.name;
    expect_closed(faces, 17);
    for (const TriangleFace& f : faces) EXPECT_FALSE(f.degenerate) << c.name;
  }
}

// The mesh's inside test agrees with the untilted PolySlab in the same local
// frame.
TEST(MeshPolyslab, ContainsMatchesThePolySlab) {
  for (const SlabCase& c : slab_cases()) {
    std::vector<TriangleFace> faces;
    mesh_polyslab(faces, c.vertices, c.h, c.dilation, c.theta);
    const TriangleMesh mesh(std::move(faces), Transform{});
    const PolySlab slab(c.vertices, c.h, c.dilation, c.theta, Transform{});
    BoundingBox b;
    slab.bounds(b);
    std::mt19937 rng(5);
    int inside = 0, compared = 0;
    for (int i = 0; i < 1500; ++i) {
      Point3 p;
      for (int a = 0; a < 3; ++a) {
        const double lo = b.min[a], hi = b.max[a], pad = 0.2 * (hi - lo);
        p[a] = std::uniform_real_distribution<double>(lo - pad, hi + pad)(rng);
      }
      Point3 n;
      double d = 0;
      bool u = true;
      mesh.signed_distance(n, p, d, u, false, 0);
      if (std::fabs(d) < 1e-7) continue;
      const bool expected = slab.contains(p, true, 0.0);
      ASSERT_EQ(mesh.contains(p, true, 0.0), expected)
          << c.name << " " << p.x << " " << p.y << " " << p.z;
      inside += expected;
      ++compared;
    }
    EXPECT_GT(inside, 30) << c.name;
    EXPECT_GT(compared, 1400) << c.name;
  }
}

TEST(MeshPolyslab, UnitSquareGivesTwelveOutwardFaces) {
  std::vector<TriangleFace> faces;
  mesh_polyslab(faces, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}, 1.0, 0.0,
                std::atan(0.2));
  ASSERT_EQ(faces.size(), 12u);
  expect_two_faces_per_edge(faces);
  for (const TriangleFace& f : faces) {
    for (const Point3& p : {f.a, f.b, f.c}) {
      const double half = std::max(std::fabs(p.x), std::fabs(p.y));
      EXPECT_NEAR(half, p.z < 0 ? 0.6 : 0.4, 1e-15);
    }
    // Outward: the normal points away from the centre.
    EXPECT_GT(dot(f.normal, (f.a + f.b + f.c) * (1.0 / 3.0)), 0.0);
  }
  EXPECT_EQ(estimate_polyslab_faces({{-0.6, -0.6}, {0.6, -0.6}, {0.6, 0.6}, {-0.6, 0.6}}, 1.0,
                                    std::atan(0.2)),
            12.0);
}

// A tall slab: each wall's short bottom edge (about 1) and slant sides
// (about 10) are cut into strips parallel to the caps; the first strip
// advances by about 2 along each slant side. No strip splits a cap edge
// here, so the surface has no T-junction.
TEST(MeshPolyslab, ThinSlabWallsAreCutIntoStrips) {
  std::vector<TriangleFace> faces;
  mesh_polyslab(faces, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}, 10.0, 0.0, 1e-4);
  expect_two_faces_per_edge(faces);
  // The top edges are the shortest sides (the angle shrinks the top), so
  // the strips start there.
  double highest_below_top = -1e9;
  for (const TriangleFace& f : faces) {
    for (const Point3& p : {f.a, f.b, f.c}) {
      if (p.z < 5.0 - 1e-9) highest_below_top = std::max(highest_below_top, p.z);
    }
  }
  EXPECT_NEAR(5.0 - highest_below_top, 2.0, 0.01);
  // Every wall triangle is well shaped: its longest side at most about
  // three times its shortest.
  for (const TriangleFace& f : faces) {
    if (std::fabs(f.unit_normal.z) > 0.5) continue;
    const double a = length(f.ab), b = length(f.bc), c = length(f.ca);
    EXPECT_LT(std::max({a, b, c}) / std::min({a, b, c}), 3.5);
  }
}

// The strip points of a long wall: each step moves both ends along the
// long sides by the remaining length divided by k (f' = f + (G - f) / k),
// and the mesh has exactly those points as vertices.
TEST(MeshPolyslab, StripPointsAdvanceByTheRemainderDividedByK) {
  const std::vector<Point2> square{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const double h = 13.0, theta = 0.07;
  std::vector<TriangleFace> faces;
  mesh_polyslab(faces, square, h, 0.0, theta);
  Polygon section;
  section.vertices = square;
  const std::vector<Point2> dirs = dilation_directions(section);
  const double t = std::tan(theta);
  const std::vector<Point2> bottom = offset_points(square, dirs, t * h / 2.0);
  const std::vector<Point2> top = offset_points(square, dirs, -t * h / 2.0);
  // The wall of the closing edge 3 -> 0; its shortest side is the top edge
  // c2 -> c3, so E = c2, F = c3, G = c0, H = c1.
  const Point3 G{bottom[3].x, bottom[3].y, -h / 2}, H{bottom[0].x, bottom[0].y, -h / 2};
  const Point3 E{top[0].x, top[0].y, h / 2}, F{top[3].x, top[3].y, h / 2};
  auto has_vertex = [&faces](const Point3& q) {
    return std::any_of(faces.begin(), faces.end(),
                       [&q](const TriangleFace& f) { return f.a == q || f.b == q || f.c == q; });
  };
  Point3 e = E, f = F;
  int strips = 0, reciprocal_differs = 0;
  for (;;) {
    const double r = std::max(length(H - e), length(G - f)) / (2.0 * length(e - f));
    if (!(r > 1.0)) break;
    const double k = std::max(2.0, r);
    const Point3 f_next{f.x + (G.x - f.x) / k, f.y + (G.y - f.y) / k, f.z + (G.z - f.z) / k};
    const Point3 e_next{e.x + (H.x - e.x) / k, e.y + (H.y - e.y) / k, e.z + (H.z - e.z) / k};
    if (!(f + (G - f) * (1.0 / k) == f_next) || !(e + (H - e) * (1.0 / k) == e_next)) {
      ++reciprocal_differs;
    }
    EXPECT_TRUE(has_vertex(f_next)) << "strip " << strips;
    EXPECT_TRUE(has_vertex(e_next)) << "strip " << strips;
    e = e_next;
    f = f_next;
    ++strips;
  }
  EXPECT_GE(strips, 3);
  EXPECT_GT(reciprocal_differs, 0);  // the case tells the two forms apart
}

TEST(MeshPolyslab, AddQuadSplitsAlongTheShorterDiagonal) {
  std::vector<TriangleFace> out;
  // Equal diagonals: along p1-p3.
  add_quad({Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{1, 1, 0}, Point3{0, 1, 0}}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].a, (Point3{1, 0, 0}));
  EXPECT_EQ(out[0].c, (Point3{0, 1, 0}));
  // p0-p2 shorter: along it.
  out.clear();
  add_quad({Point3{0, 0, 0}, Point3{2, -1, 0}, Point3{1, 1, 0}, Point3{-1, 2, 0}}, out);
  EXPECT_EQ(out[0].a, (Point3{0, 0, 0}));
  EXPECT_EQ(out[0].c, (Point3{1, 1, 0}));
  for (const TriangleFace& f : out) EXPECT_GT(f.normal.z, 0.0);
}

// A triangle whose sidewall angle shrinks the top to a point: a tetrahedron,
// every wall the single triangle (c0, c1, c3), and no top cap.
TEST(MeshPolyslab, TopCollapsingToAPointMakesAPyramid) {
  const double s3 = std::sqrt(3.0);
  // Equilateral triangle with inradius 1 about the origin.
  const std::vector<Point2> tri{{-s3, -1.0}, {s3, -1.0}, {0.0, 2.0}};
  const double h = 2.0;
  // The top is the section offset by -tan(theta) h / 2 = -1 - inradius... so
  // that the reference's inradius 1 shrinks by 1 at the top.
  const double theta = std::atan(1.0);
  std::vector<TriangleFace> faces;
  mesh_polyslab(faces, tri, h, 0.0, theta);
  ASSERT_EQ(faces.size(), 4u);  // three walls and the bottom cap
  expect_two_faces_per_edge(faces);
  for (const TriangleFace& f : faces) {
    if (f.unit_normal.z > -0.99) {
      // A wall: its apex (the third corner, c3) is the collapsed top.
      EXPECT_NEAR(f.c.x, 0.0, 1e-12);
      EXPECT_NEAR(f.c.y, 0.0, 1e-12);
      EXPECT_EQ(f.c.z, 1.0);
    }
  }
  // Volume of the pyramid: base area times height over three; the base is
  // the triangle of inradius 2.
  const double base = 3.0 * s3 * 4.0;
  EXPECT_NEAR(enclosed_volume(faces), base * h / 3.0, 1e-9);
}

// A vertex between collinear edges stays a vertex of the cap and of the
// walls, so the caps meet the walls edge to edge.
TEST(MeshPolyslab, CollinearVerticesKeepTheSurfaceClosed) {
  std::vector<TriangleFace> faces;
  // Short enough walls that each is one quad: no wall puts a vertex on
  // another face's edge.
  mesh_polyslab(faces, {{0, 0}, {0.6, 0}, {1.2, 0}, {1.2, 1}, {0, 1}}, 1.0, 0.0, 0.02);
  expect_two_faces_per_edge(faces);
  EXPECT_NEAR(enclosed_volume(faces),
              integrated_volume({{0, 0}, {1.2, 0}, {1.2, 1}, {0, 1}}, 1.0, 0.0, 0.02), 1e-9);
}

// Snapping measures the gap between neighbours as the polygon clean-up does
// (the square root of the sum of squares): an edge just long enough for the
// clean-up to keep it is not snapped away, and stays an edge of both caps.
// The edge below is exactly 2^-23 long as a square root of squares, and a
// hair shorter by the correctly rounded hypotenuse.
TEST(MeshPolyslab, SnappingKeepsAnEdgeThatTheCleanUpKeeps) {
  const double ax = 5.9803030706480098e-08, ay = 1.0312348051497195e-07;
  ASSERT_EQ(std::sqrt(ax * ax + ay * ay), FLOAT_EPSILON);
  const std::vector<Point2> section{{0, 0}, {ax, ay}, {-1e-6, 1e-6}, {-1e-6, 0}};
  Polygon cleaned;
  cleaned.vertices = section;
  cleaned.remove_duplicates();
  ASSERT_EQ(cleaned.vertices.size(), 4u);
  // An angle so small that the sections are the reference itself.
  const double h = 1e-6;
  std::vector<TriangleFace> faces;
  mesh_polyslab(faces, section, h, 0.0, 1e-300);
  int bottom_corners = 0, top_corners = 0;
  for (const TriangleFace& f : faces) {
    for (const Point3& p : {f.a, f.b, f.c}) {
      if (p.x != ax || p.y != ay) continue;
      if (p.z == -h / 2) ++bottom_corners;
      if (p.z == h / 2) ++top_corners;
    }
  }
  EXPECT_GT(bottom_corners, 0);
  EXPECT_GT(top_corners, 0);
  expect_closed(faces, 23);
}

struct Rejection {
  const char* name;
  std::vector<Point2> vertices;
  double h, dilation, theta;
};

TEST(MeshPolyslab, RejectsWhatMakesNoBoundedSolid) {
  const std::vector<Point2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Rejection> cases{
      {"zero thickness", square, 0.0, 0.0, 0.1},
      {"negative thickness", square, -1.0, 0.0, 0.1},
      {"infinite thickness", square, 1e20, 0.0, 0.1},
      {"angle near pi/2", square, 1.0, 0.0, 1.5707963},
      {"two vertices", {{0, 0}, {1, 0}}, 1.0, 0.0, 0.1},
      {"one point repeated", {{1, 1}, {1, 1}, {1, 1 + 1e-9}}, 1.0, 0.0, 0.1},
      {"top reversed", square, 2.0, 0.0, std::atan(0.8)},
      {"dilation reverses", square, 1.0, -0.8, 0.1},
      {"walls too finely cut", square, 4e6, 0.0, 2e-7},
  };
  for (const Rejection& c : cases) {
    std::vector<TriangleFace> faces;
    try {
      mesh_polyslab(faces, c.vertices, c.h, c.dilation, c.theta);
      ADD_FAILURE() << c.name << ": accepted with " << faces.size() << " faces";
    } catch (const InputError& e) {
      EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
    }
    EXPECT_LE(faces.capacity(), 1000u) << c.name;  // nothing huge was reserved
  }
}

// A self-intersecting section fails in the cap triangulation: the
// internal-error exit.
TEST(MeshPolyslabDeathTest, SelfIntersectingSectionEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<TriangleFace> faces;
        mesh_polyslab(faces, {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 1.0, 0.0, 0.01);
      },
      testing::ExitedWithCode(1),
      fatal_test::fatal_with_reason("an unnamed geometry: the triangulation of a cap of the "
                                    "tilted slanted PolySlab failed while [^\n]+"));
}

}  // namespace
}  // namespace vexlam
