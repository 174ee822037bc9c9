#include "subpixel/simplex_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "geometry/box.h"
#include "geometry/transform.h"
#include "integrator_test_support.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/simplex_sampler.h"

namespace vexlam {
namespace {

using test::CountingHalfSpace;
using test::make_structure;

SamplePoint sp(Point3 p, double value, Point3 normal) { return SamplePoint{p, normal, value}; }

TEST(ClampedRatio, Table) {
  const Point3 o{0, 0, 0};
  const Point3 x2{2, 0, 0};
  struct Case {
    Point3 p, q;
    double a, b, expected;
  };
  const Case cases[] = {
      {o, o, 0.0, 0.0, 1.0},    // coincident ends, a = 0
      {o, o, -1.0, 0.0, 0.0},   // coincident ends, a < 0
      {x2, o, 1.0, 0.0, 0.5},   // b = 0: a / |p - q|
      {o, o, -0.3, 1.0, 0.0},   // below 0
      {o, o, 7.0, 1.0, 1.0},    // above 1
      {o, o, 0.25, 1.0, 0.25},  // inside
      {o, o, 1.0, -4.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(clamped_ratio(c.p, c.q, c.a, c.b), c.expected);
  EXPECT_TRUE(std::isnan(clamped_ratio(o, o, 0.0, std::nan(""))));
  EXPECT_TRUE(std::isnan(clamped_ratio(o, o, std::nan(""), 2.0)));
}

TEST(EdgeRatio, PlaneParallelToTheEdge) {
  // Inside vertex I at the origin whose plane normal is perpendicular to the
  // edge towards O = (4, 0, 0).
  const SamplePoint in = sp({0, 0, 0}, -1.0, {0, 1, 0});
  const SamplePoint out = sp({4, 0, 0}, 1.0, {0, 1, 0});
  EXPECT_EQ(one_inside_ratio(in, out), 0.25);  // -s_I / |edge|
  EXPECT_EQ(two_inside_ratio(in, out), 0.0);   // s_I / |edge| clamps to 0
  const SamplePoint on = sp({0, 0, 0}, 0.0, {0, 1, 0});
  EXPECT_EQ(two_inside_ratio(on, out), 0.0);
  // Otherwise both forms give the crossing of I's plane.
  const SamplePoint tilted = sp({0, 0, 0}, -1.0, {1, 0, 0});
  EXPECT_EQ(one_inside_ratio(tilted, out), 0.25);
  EXPECT_EQ(two_inside_ratio(tilted, out), 0.25);
}

TEST(AnalyticCut, SmallCases) {
  const SamplePoint seg[2] = {sp({0, 0, 0}, -1, {1, 0, 0}), sp({2, 0, 0}, 1, {1, 0, 0})};
  EXPECT_EQ(segment_cut_fraction(seg), 0.5);
  const SamplePoint seg_rev[2] = {seg[1], seg[0]};
  EXPECT_EQ(segment_cut_fraction(seg_rev), 0.5);

  // x <= 0.5 on the unit right triangle: two inside vertices.
  const SamplePoint tri[3] = {sp({0, 0, 0}, -0.5, {1, 0, 0}), sp({1, 0, 0}, 0.5, {1, 0, 0}),
                              sp({0, 1, 0}, -0.5, {1, 0, 0})};
  double area = 0.0;
  EXPECT_DOUBLE_EQ(triangle_cut_fraction(tri, area), 0.75);
  EXPECT_DOUBLE_EQ(area, 0.5);

  // A vertex on the plane counts as inside, and gives nothing.
  const SamplePoint touch[3] = {sp({0, 0, 0}, 0.0, {1, 0, 0}), sp({1, 0, 0}, 1.0, {1, 0, 0}),
                                sp({0, 1, 0}, 1.0, {1, 0, 0})};
  EXPECT_EQ(triangle_cut_fraction(touch, area), 0.0);

  // y + z <= 0.5 on the unit corner tetrahedron: two inside, two outside.
  const double r = 1.0 / std::sqrt(2.0);
  const Point3 n{0, r, r};
  const Point3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SamplePoint tet[4];
  for (int i = 0; i < 4; ++i) tet[i] = sp(p[i], (p[i].y + p[i].z - 0.5) * r, n);
  EXPECT_NEAR(tetrahedron_cut_fraction(tet), 0.5, 1e-15);

  // NaN values count as outside.
  SamplePoint nan_tet[4] = {tet[0], tet[1], tet[2], tet[3]};
  for (auto& v : nan_tet) v.value = std::nan("");
  EXPECT_EQ(tetrahedron_cut_fraction(nan_tet), 0.0);
}

TEST(WedgeVolume, PrismAndSkewedPrism) {
  // The unit triangular prism, and one whose top is sheared and shrunk (non
  // planar side faces), against the clipper's volume of the same solid.
  const Point3 q[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  EXPECT_NEAR(std::fabs(wedge_volume(q[0], q[1], q[2], q[3], q[4], q[5])), 0.5, 1e-15);
  // Sheared top: a prism whose top is translated keeps its volume.
  const Point3 s[6] = {{0, 0, 0},     {1, 0, 0},     {0, 1, 0},
                       {0.3, 0.2, 1}, {1.3, 0.2, 1}, {0.3, 1.2, 1}};
  EXPECT_NEAR(std::fabs(wedge_volume(s[0], s[1], s[2], s[3], s[4], s[5])), 0.5, 1e-15);
}

// A random non-degenerate tetrahedron and a plane through it.
struct RandomCut {
  Point3 p[4];
  Point3 n;
  double c;
};

RandomCut random_cut(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> w(0.05, 1.0);
  RandomCut cut;
  for (;;) {
    for (auto& v : cut.p) v = Point3{u(rng), u(rng), u(rng)};
    const double vol = dot(cut.p[1] - cut.p[0], cross(cut.p[2] - cut.p[0], cut.p[3] - cut.p[0]));
    if (std::fabs(vol) > 0.05) break;
  }
  cut.n = test::random_unit(rng);
  // Through a random interior point, so that all inside counts occur.
  double b[4];
  double sum = 0.0;
  for (double& x : b) sum += (x = w(rng));
  Point3 inner;
  for (int i = 0; i < 4; ++i) inner = inner + cut.p[i] * (b[i] / sum);
  cut.c = dot(cut.n, inner);
  return cut;
}

TEST(TetrahedronCutFraction, MatchesExactClippingForEveryVertexOrder) {
  std::mt19937_64 rng(12345);
  int inside_counts[5] = {0, 0, 0, 0, 0};
  for (int trial = 0; trial < 300; ++trial) {
    const RandomCut cut = random_cut(rng);
    // Also planes that miss the tetrahedron or hold it whole.
    const double shift = trial % 10 == 0 ? 3.0 : (trial % 10 == 1 ? -3.0 : 0.0);
    const double c = cut.c + shift;
    const auto faces = test::tetrahedron_faces(cut.p);
    const double exact = test::polyhedron_volume(test::clip_polyhedron(faces, cut.n, c)) /
                         test::polyhedron_volume(faces);
    int order[4] = {0, 1, 2, 3};
    int inside = 0;
    for (const Point3& v : cut.p) inside += dot(cut.n, v) - c <= 0.0 ? 1 : 0;
    ++inside_counts[inside];
    do {
      SamplePoint v[4];
      SamplePoint flipped[4];
      for (int i = 0; i < 4; ++i) {
        const Point3& p = cut.p[order[i]];
        v[i] = sp(p, dot(cut.n, p) - c, cut.n);
        flipped[i] = sp(p, -(dot(cut.n, p) - c), -cut.n);
      }
      const double f = tetrahedron_cut_fraction(v);
      EXPECT_GE(f, 0.0);
      EXPECT_LE(f, 1.0);
      EXPECT_NEAR(f, exact, 1e-12) << "trial " << trial;
      EXPECT_NEAR(f + tetrahedron_cut_fraction(flipped), 1.0, 1e-12) << "trial " << trial;
    } while (std::next_permutation(order, order + 4));
  }
  for (int k = 0; k <= 4; ++k) EXPECT_GT(inside_counts[k], 0) << k << " inside vertices";
}

double exact_triangle_share(const Point3 p[3], const Point3& n, double c) {
  // The triangle lies in z = 0: only the plane's trace there matters.
  return test::exact_half_plane_share({{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}}, n.x,
                                      n.y, c);
}

TEST(TriangleCutFraction, MatchesPolygonClippingForEveryVertexOrder) {
  std::mt19937_64 rng(777);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    Point3 p[3];
    do {
      for (auto& v : p) v = Point3{u(rng), u(rng), 0.0};
    } while (std::fabs(cross(p[1] - p[0], p[2] - p[0]).z) < 0.05);
    // A tilted plane: only its trace in z = 0 matters.
    const Point3 n = test::random_unit(rng);
    if (std::hypot(n.x, n.y) < 0.1) continue;
    const double c = dot(n, (p[0] + p[1] + p[2]) * (1.0 / 3.0)) + 0.3 * u(rng);
    const double exact = exact_triangle_share(p, n, c);
    int order[3] = {0, 1, 2};
    do {
      SamplePoint v[3];
      for (int i = 0; i < 3; ++i) v[i] = sp(p[order[i]], dot(n, p[order[i]]) - c, n);
      double area = 0.0;
      EXPECT_NEAR(triangle_cut_fraction(v, area), exact, 1e-9) << "trial " << trial;
    } while (std::next_permutation(order, order + 3));
  }
}

// --- Sample classification -------------------------------------------------

class Classification : public ::testing::Test {
 protected:
  // Two abutting boxes A = [0, 1]^3 (structure 0) and B = [1, 2] x [0, 1]^2
  // (structure 1), media set per test; structure 2 a third box far away.
  void SetUp() override {
    sim.bounds_tolerance = 1e-6;
    box_a = std::make_shared<Box>(make_translation(0.5, 0.5, 0.5), Point3{0.5, 0.5, 0.5});
    box_b = std::make_shared<Box>(make_translation(1.5, 0.5, 0.5), Point3{0.5, 0.5, 0.5});
    sim.structures.push_back(make_structure(box_a, 7));
    sim.structures.push_back(make_structure(box_b, 7));
  }

  FractionNormal classify(const int32_t* cs, const uint16_t* cm, int n, Point3 p,
                          const SamplePoint* vertices, int k) {
    ElementArguments args;
    args.sim = &sim;
    args.candidate_structures = cs;
    args.candidate_media = cm;
    args.component = 0;
    ClassifierContext context;
    make_classifier_context(context, args, n, vertices, k);
    FractionNormal r;
    if (n == 5) {
      classify_face_sample(r, context, p);
    } else {
      classify_volume_sample(r, context, p);
    }
    return r;
  }

  Simulation sim;
  std::shared_ptr<Box> box_a, box_b;
};

TEST_F(Classification, MembershipRuleFollowsPriority) {
  // Candidates (-1, background), (A, 7), (B, 9): the top medium is 9.
  const int32_t cs[5] = {-1, 0, 1, 1, 1};
  const uint16_t cm[5] = {MEDIUM_INDEX_BACKGROUND, 7, 9, 9, 9};
  int32_t s = 99;
  EXPECT_TRUE(find_containing_candidate(sim, cs, cm, 5, {1.5, 0.5, 0.5}, s));
  EXPECT_EQ(s, 1);
  EXPECT_FALSE(find_containing_candidate(sim, cs, cm, 5, {0.5, 0.5, 0.5}, s));  // in A: medium 7
  EXPECT_FALSE(find_containing_candidate(sim, cs, cm, 5, {5, 5, 5}, s));  // reaches no structure
}

TEST_F(Classification, NegativeTopCandidateIsInsideExactlyForTheBackground) {
  const int32_t cs[3] = {-1, -1, -1};
  const uint16_t background[3] = {MEDIUM_INDEX_BACKGROUND, MEDIUM_INDEX_BACKGROUND,
                                  MEDIUM_INDEX_BACKGROUND};
  const uint16_t medium[3] = {3, 3, 3};
  int32_t s = 5;
  for (const Point3& p : {Point3{0.5, 0.5, 0.5}, Point3{9, 9, 9}}) {
    EXPECT_TRUE(find_containing_candidate(sim, cs, background, 3, p, s));
    EXPECT_EQ(s, -1);
    EXPECT_FALSE(find_containing_candidate(sim, cs, medium, 3, p, s));
  }
}

TEST_F(Classification, BackgroundBelowHigherStructuresCountsAsInsideWithoutNormal) {
  // Three structures meet and the top medium is the background code (a PMC
  // structure on top): a point in none of them is inside, and no surface is
  // asked for a normal.
  const int32_t cs[11] = {-1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  const uint16_t cm[11] = {MEDIUM_INDEX_BACKGROUND,
                           7,
                           7,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND,
                           MEDIUM_INDEX_BACKGROUND};
  const SamplePoint v[4] = {};
  const FractionNormal r = classify(cs, cm, 11, {5, 5, 5}, v, 4);
  EXPECT_EQ(r.fraction, 1.0);
  EXPECT_EQ(r.normal, (Point3{0, 0, 0}));
  // Inside the top structure next to A (medium 7) the face is an interface;
  // next to empty space (the background again) it is none.
  const FractionNormal next_to_a = classify(cs, cm, 11, {1.1, 0.5, 0.5}, v, 4);
  EXPECT_EQ(next_to_a.fraction, 1.0);
  EXPECT_NEAR(next_to_a.normal.x, -1.0, 1e-12);
  const FractionNormal next_to_space = classify(cs, cm, 11, {1.9, 0.5, 0.5}, v, 4);
  EXPECT_EQ(next_to_space.fraction, 1.0);
  EXPECT_EQ(next_to_space.normal, (Point3{0, 0, 0}));
}

TEST_F(Classification, InternalSurfaceBetweenStructuresOfTheTopMediumIsDropped) {
  // Both boxes in medium 7 with a third candidate of another structure below:
  // the face x = 1 of B borders A, which has the same medium.
  const int32_t cs[5] = {-1, 0, 1, 1, 1};
  const uint16_t cm[5] = {MEDIUM_INDEX_BACKGROUND, 7, 7, 7, 7};
  const SamplePoint v[3] = {sp({0.6, 0.5, 0.5}, 1, {}), sp({1.4, 0.4, 0.5}, 1, {}),
                            sp({1.4, 0.6, 0.5}, 1, {})};
  const FractionNormal buried = classify(cs, cm, 5, {1.1, 0.5, 0.5}, v, 3);
  EXPECT_EQ(buried.fraction, 1.0);
  EXPECT_EQ(buried.normal, (Point3{0, 0, 0}));

  // When A has another medium the face is a true interface.
  const uint16_t cm_other[5] = {MEDIUM_INDEX_BACKGROUND, 8, 7, 7, 7};
  const FractionNormal real = classify(cs, cm_other, 5, {1.1, 0.5, 0.5}, v, 3);
  EXPECT_EQ(real.fraction, 1.0);
  EXPECT_NEAR(real.normal.x, -1.0, 1e-12);

  // When the neighbour ends before the far end of the simplex, the face is
  // kept: A shrunk to [0.9, 1] along x, the simplex reaching x = 0.6.
  box_a->to_world = make_translation(0.95, 0.5, 0.5);
  box_a->to_local = Transform{box_a->to_world.inverse, box_a->to_world.forward};
  box_a->half_size = Point3{0.05, 0.5, 0.5};
  const FractionNormal thin = classify(cs, cm, 5, {1.1, 0.5, 0.5}, v, 3);
  EXPECT_NEAR(thin.normal.x, -1.0, 1e-12);
}

TEST_F(Classification, ClippedSampleIsClassifiedAtTheClampedPosition) {
  // Clipping at x <= 1.2: a sample at x = 3 lies beyond, is tested at x = 1.2
  // (inside B) and loses the x component of its normal.
  sim.extrusion_clipping.apply[1] = true;
  sim.extrusion_clipping.bounds[0][1] = 1.2;
  sim.extrusion_clipping.tolerance[1] = 1e-6;
  const int32_t cs[5] = {-1, 1, 1, 1, 1};
  const uint16_t cm[5] = {MEDIUM_INDEX_BACKGROUND, 7, 7, 7, 7};
  const SamplePoint v[3] = {};
  // Nearest face of B from (1.2, 0.5, 0.05): z = 0; from (1.2, 0.5, 0.5): x = 1.
  const FractionNormal r = classify(cs, cm, 5, {3.0, 0.5, 0.05}, v, 3);
  EXPECT_EQ(r.fraction, 1.0);
  EXPECT_NEAR(r.normal.z, -1.0, 1e-12);
  const FractionNormal dropped = classify(cs, cm, 5, {3.0, 0.5, 0.5}, v, 3);
  EXPECT_EQ(dropped.fraction, 1.0);
  EXPECT_EQ(dropped.normal, (Point3{0, 0, 0}));
}

// --- Sampled simplex evaluation ---------------------------------------------

TEST(SampledEvaluation, AgreeingSpreadPointsStopAfterEight) {
  Simulation sim;
  auto half = std::make_shared<CountingHalfSpace>(10.0);
  sim.structures.push_back(make_structure(half, 4));
  const SimplexSampler sampler(3, 30, 1, 8);
  const SamplePoint v[3] = {sp({0, 0, 0}, 0, {}), sp({1, 0, 0}, 0, {}), sp({0, 1, 0}, 0, {})};
  const uint64_t idx[3] = {0, 1, 2};
  const uint16_t labels[5] = {4, 4, 4, 4, 4};
  const int32_t cs[5] = {0, 0, 0, 0, 0};
  const uint16_t cm[5] = {4, 4, 4, 4, 4};
  ElementArguments args{&sim, labels, cs, cm, 2, true};
  FractionNormal r;
  EXPECT_EQ(sampled_fraction_normal(r, sampler, v, idx, 3, args, 5), 8u);
  EXPECT_EQ(r.fraction, 1.0);
  EXPECT_EQ(half->contains_calls.load(), 8);

  // A disagreeing point among the first eight makes all 30 count: with the
  // half-space at x <= 0.3 most points lie outside.
  half->offset = 0.3;
  half->contains_calls = 0;
  EXPECT_EQ(sampled_fraction_normal(r, sampler, v, idx, 3, args, 5), 30u);
  EXPECT_EQ(half->contains_calls.load(), 30);
  int inside = 0;
  for (uint64_t i = 0; i < 30; ++i) inside += map_sample(sampler, i, v, 3).x <= 0.3 ? 1 : 0;
  EXPECT_EQ(r.fraction, inside / 30.0);
  EXPECT_NEAR(r.normal.x, inside / 30.0, 1e-15);  // mean of unit normals of the inside points

  // Vertices with different labels classify all points.
  const uint16_t mixed[5] = {4, 9, 4, 4, 4};
  half->offset = 10.0;
  ElementArguments mixed_args{&sim, mixed, cs, cm, 2, true};
  EXPECT_EQ(sampled_fraction_normal(r, sampler, v, idx, 3, mixed_args, 5), 30u);
  EXPECT_EQ(r.fraction, 1.0);
}

TEST(SampledEvaluation, EdgeWithEqualLabelsNeedsNoQuery) {
  Simulation sim;
  auto half = std::make_shared<CountingHalfSpace>(0.5);
  sim.structures.push_back(make_structure(half, 4));
  const SimplexSampler sampler(2, 30, 1, 8);
  const SamplePoint v[2] = {sp({0, 0, 0}, 0, {}), sp({1, 0, 0}, 0, {})};
  const uint64_t idx[2] = {0, 1};
  const int32_t cs[3] = {-1, 0, 0};
  const uint16_t cm[3] = {MEDIUM_INDEX_BACKGROUND, 4, 4};
  const uint16_t other[3] = {MEDIUM_INDEX_BACKGROUND, MEDIUM_INDEX_BACKGROUND, 4};
  ElementArguments args{&sim, other, cs, cm, 0, true};
  EXPECT_EQ(sampled_fraction(sampler, v, idx, 2, args, 3), 0.0);
  const uint16_t top[3] = {4, 4, 9};
  args.labels = top;
  EXPECT_EQ(sampled_fraction(sampler, v, idx, 2, args, 3), 1.0);
  EXPECT_EQ(half->contains_calls.load(), 0);

  // Differing labels: the share of the 30 points with x <= 0.5.
  const uint16_t differ[3] = {4, MEDIUM_INDEX_BACKGROUND, 4};
  args.labels = differ;
  int inside = 0;
  for (uint64_t i = 0; i < 30; ++i) inside += map_sample(sampler, i, v, 2).x <= 0.5 ? 1 : 0;
  EXPECT_EQ(sampled_fraction(sampler, v, idx, 2, args, 3), inside / 30.0);
  EXPECT_EQ(half->contains_calls.load(), 30);
}

TEST(SampledEvaluation, MappedSamplesLieInsideTheSimplex) {
  const SimplexSampler sampler(4, 30, 1, 8);
  const SamplePoint v[4] = {sp({0, 0, 0}, 0, {}), sp({2, 0, 0}, 0, {}), sp({0, 3, 0}, 0, {}),
                            sp({0, 0, 4}, 0, {})};
  for (uint64_t i = 0; i < 30; ++i) {
    const Point3 p = map_sample(sampler, i, v, 4);
    EXPECT_GT(p.x, 0.0);
    EXPECT_GT(p.y, 0.0);
    EXPECT_GT(p.z, 0.0);
    EXPECT_LT(p.x / 2 + p.y / 3 + p.z / 4, 1.0 + 1e-15);
  }
}

}  // namespace
}  // namespace vexlam
