/*
 * Checks how the integrators turn the labelled points around a grid location into a fill fraction
 * and an interface normal, and when the adaptive scheme goes over from surface distances to
 * containment sampling. The Integration fixture holds a simulation with a half-space that counts
 * its queries; a test labels the points of an Element, evaluates it, then reads the fraction, the
 * point records or the counters, which tell the path taken. Structure indices and labels have to
 * be filled before a run, and a run writes the point records, so comparisons use a fresh or copied
 * element. The last tests measure against exact references: a clipped polyhedron and the volume of
 * a sphere.
 */
#include "subpixel/interface_integration.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"
#include "integrator_test_support.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {
namespace {

using test::CountingHalfSpace;
using test::make_structure;

// Background is a real label that takes part in the candidate lists, whereas a point labelled NONE
// is dropped from them.
constexpr uint16_t BG = MEDIUM_INDEX_BACKGROUND;
constexpr uint16_t NONE = MEDIUM_INDEX_NONE;

TEST(CandidateLists, Table) {
  struct Case {
    std::array<int32_t, 5> structures;
    std::array<uint16_t, 5> labels;
    int distinct;
    std::array<int32_t, 5> expected_structures;
    std::array<uint16_t, 5> expected_media;
  };
  // Rows with fewer than five labelled points show the padding. In the second, the pairs (4,9),
  // (4,2), (4,9), (4,2) remain once NONE is dropped; sorting gives labels 2, 2, 9, 9 with
  // duplicates kept, and the last pair fills the fifth place.
  const Case cases[] = {
      // Two structures: only the higher one with its highest label.
      {{-1, 3, 3, -1, 3}, {BG, 7, 9, BG, 7}, 2, {3, 3, 3, 3, 3}, {9, 9, 9, 9, 9}},
      // One structure, two labels: the sorted pairs, the last repeated.
      {{4, 4, 4, 4, 4}, {9, 2, 9, NONE, 2}, 1, {4, 4, 4, 4, 4}, {2, 2, 9, 9, 9}},
      // Three structures: sorted by structure (signed) then label.
      {{5, -1, 2, 5, 2}, {1, BG, 8, 1, NONE}, 3, {-1, 2, 5, 5, 5}, {BG, 8, 1, 1, 1}},
      // Nothing labelled: empty entries.
      {{1, 2, 3, 4, 5},
       {NONE, NONE, NONE, NONE, NONE},
       0,
       {-1, -1, -1, -1, -1},
       {NONE, NONE, NONE, NONE, NONE}},
  };
  for (const Case& c : cases) {
    int32_t cs[5];
    uint16_t cm[5];
    // The return value counts distinct structures among the labelled points, not distinct pairs:
    // the second row has two labels but returns 1.
    EXPECT_EQ(build_candidate_lists(5, c.structures.data(), c.labels.data(), cs, cm), c.distinct);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(cs[i], c.expected_structures[i]) << i;
      EXPECT_EQ(cm[i], c.expected_media[i]) << i;
    }
  }
}

// A volume element of a component along x at the origin, halves 0.5.
struct Element {
  std::array<Point3, 11> positions = test::volume_element({0, 0, 0}, 0, 0.5, 0.5, 0.5);
  std::array<int32_t, 11> structures{};
  std::array<uint16_t, 11> labels{};
  // Zeroed records let a test recognise a point that was not measured by its zero normal.
  std::array<SamplePoint, 11> points{};
};

class Integration : public ::testing::Test {
 protected:
  void SetUp() override {
    build_integrators();
    // The fixture and the structure share this object, so a test can change its normal field or
    // sheet flags and read its counters after the integrator has used it through the simulation.
    half = std::make_shared<CountingHalfSpace>(0.1);
    sim.structures.push_back(make_structure(half, 3));
  }
  void build_integrators() {
    volume = std::make_unique<VolumeIntegrator>(30, 1, 8);
    face = std::make_unique<FaceIntegrator>(30, 1, 8);
    edge = std::make_unique<EdgeIntegrator>(30, 1, 8);
    conformal = std::make_unique<ConformalFaceIntegrator>(30, 1, 8);
  }
  // Labels from the half-space x <= 0.1 (structure 0, medium 3).
  Element half_space_element() {
    Element e;
    // The ring lies at x = 0 and the first apex at x = -0.5, so ten points are inside; point 2,
    // the apex at x = 0.5, is the one left in the background.
    for (int i = 0; i < 11; ++i) {
      const bool in = e.positions[i].x <= 0.1;
      e.structures[i] = in ? 0 : -1;
      e.labels[i] = in ? 3 : BG;
    }
    return e;
  }
  // Takes the element by reference because the integrator fills its point records, which tests
  // inspect afterwards. `reference` is the index of the point within the element, not of a
  // structure, and `s` should be the structure labelled there.
  FractionNormal run(Element& e, int32_t scheme, int32_t reference, const Structure& s,
                     int32_t component = 0) {
    FractionNormal r;
    evaluate_integrator(r, *volume, sim, scheme, e.structures.data(), reference, e.labels.data(),
                        component, s, e.positions.data(), e.positions.data(), e.points.data());
    return r;
  }

  Simulation sim;
  std::shared_ptr<CountingHalfSpace> half;
  std::unique_ptr<VolumeIntegrator> volume;
  std::unique_ptr<FaceIntegrator> face;
  std::unique_ptr<EdgeIntegrator> edge;
  std::unique_ptr<ConformalFaceIntegrator> conformal;
};

TEST_F(Integration, AnalyticSchemeUsesTheLabelRuleAndNeverSamples) {
  Element e = half_space_element();
  // The part beyond x = 0.1 is the tip of one pyramid, scaled by 0.4 / 0.5 = 0.8. Each pyramid is
  // half the volume, so the tip takes 0.5 * 0.512 = 0.256 and the expected fraction is 0.744.
  const FractionNormal r = run(e, SCHEME_ANALYTIC, 0, *sim.structures[0]);
  // The bipyramid's share with x <= 0.1 (apexes at -/+0.5 along x).
  const double exact = 1.0 - 0.5 * std::pow(0.4 / 0.5, 3);
  EXPECT_NEAR(r.fraction, exact, 1e-12);
  EXPECT_NEAR(r.normal.x, 1.0, 1e-15);
  EXPECT_EQ(half->contains_calls.load(), 0);
  // Point 2 (x = 0.5) is labelled otherwise: value 1, no normal.
  EXPECT_EQ(e.points[2].value, 1.0);
  EXPECT_EQ(e.points[2].normal, (Point3{0, 0, 0}));
  EXPECT_EQ(e.points[0].value, -0.1);
  // Schemes outside 0..2 behave as the analytic one.
  Element again = half_space_element();
  // The first run has already written its records, so the unknown scheme gets a fresh element and
  // has to give the identical fraction, not merely a close one.
  const FractionNormal r7 = run(again, 7, 0, *sim.structures[0]);
  EXPECT_EQ(r7.fraction, r.fraction);
}

TEST_F(Integration, AdaptiveWithoutSamplingAllowedIsTheAnalyticResult) {
  // The fixture's half-space is structure 0, so this sphere becomes structure 1. Its centre is
  // about 0.37 from the origin, within the radius of 0.45, which makes point 0 an inside point and
  // a valid reference.
  auto sphere = std::make_shared<Sphere>(make_translation(0.3, -0.2, 0.1), 0.45);
  sphere->sampling_allowed = false;
  sim.structures.push_back(make_structure(sphere, 3));
  Element e;
  for (int i = 0; i < 11; ++i) {
    const bool in = contains_world(*sphere, e.positions[i], true, 0.0);
    e.structures[i] = in ? 1 : -1;
    e.labels[i] = in ? 3 : BG;
  }
  Element a = e;
  const FractionNormal adaptive = run(e, SCHEME_ADAPTIVE, 0, *sim.structures[1]);
  const FractionNormal analytic = run(a, SCHEME_ANALYTIC, 0, *sim.structures[1]);
  // Compares bytes, so the adaptive scheme must arrive at the very same numbers; the two bounds
  // below then rule out a match on a trivially empty or full element.
  EXPECT_EQ(std::memcmp(&adaptive, &analytic, sizeof adaptive), 0);
  EXPECT_GT(adaptive.fraction, 0.0);
  EXPECT_LT(adaptive.fraction, 1.0);
}

TEST_F(Integration, ThreeStructuresAreSampledWithoutSurfaceQueries) {
  auto other = std::make_shared<CountingHalfSpace>(-0.2);
  sim.structures.push_back(make_structure(other, 5));
  // With point 1 moved to structure 1, the labelled points belong to structures 0, 1 and the
  // background (-1). Three distinct structures must lead to sampling before a single distance is
  // asked for.
  Element e = half_space_element();
  e.structures[1] = 1;  // the far apex in a third structure
  e.labels[1] = 5;
  const FractionNormal r = run(e, SCHEME_ADAPTIVE, 0, *sim.structures[0]);
  EXPECT_EQ(half->distance_calls.load(), 0);
  EXPECT_GT(half->contains_calls.load(), 0);
  EXPECT_GE(r.fraction, 0.0);
  EXPECT_LE(r.fraction, 1.0);
}

TEST_F(Integration, NormalCheckTestsOnlyTheFirstSevenVolumePoints) {
  // A normal that turns by 0.2 near points 8 and 9 (u or v above 0.4) does
  // not make the element sampled; near point 5 (a tested corner) it does.
  half->normal_field = [](const Point3& p) {
    // With the component along x, u is y and v is z, so this region holds point 8 alone. The
    // turned normal is about 0.2 from (1, 0, 0), twice the agreement limit, and would cause
    // sampling at a tested point.
    return p.y > 0.4 && p.z > -0.1 && p.z < 0.1 ? Point3{0.98, 0.2, 0} : Point3{1, 0, 0};
  };
  Element e = half_space_element();
  run(e, SCHEME_ADAPTIVE, 0, *sim.structures[0]);
  EXPECT_EQ(half->contains_calls.load(), 0) << "point 8 only: analytic";

  half->normal_field = [](const Point3& p) {
    return p.y > 0.4 && p.z > 0.4 ? Point3{0.98, 0.2, 0} : Point3{1, 0, 0};
  };
  Element f = half_space_element();
  run(f, SCHEME_ADAPTIVE, 0, *sim.structures[0]);
  // The counter still stood at zero after the first run, so a positive count comes from this one.
  EXPECT_GT(half->contains_calls.load(), 0) << "point 5 disagrees: sampled";
  // The points after the failing one were not measured.
  for (int j = 6; j < 11; ++j) EXPECT_EQ(f.points[j].normal, (Point3{0, 0, 0}));
}

TEST_F(Integration, NormalsWithinTheAgreementLimitStayAnalytic) {
  // Unit normals at distance 0.09 agree; at 0.11 they do not.
  for (const double gap : {0.09, 0.11}) {
    // Two unit vectors at angle t are 2 sin(t / 2) apart, so this angle makes the normals differ
    // by exactly the gap. Point 2 is the one with x > 0.4; it is labelled background, so the test
    // also shows that the adaptive scheme measures points outside the structure.
    const double angle = 2.0 * std::asin(gap / 2.0);
    half->normal_field = [angle](const Point3& p) {
      return p.x > 0.4 ? Point3{std::cos(angle), std::sin(angle), 0} : Point3{1, 0, 0};
    };
    // Both gaps use the same half-space, so samples counted for one must not carry over to the
    // next.
    half->contains_calls = 0;
    Element e = half_space_element();
    run(e, SCHEME_ADAPTIVE, 0, *sim.structures[0]);
    EXPECT_EQ(half->contains_calls.load() > 0, gap > 0.1) << gap;
  }
}

TEST_F(Integration, AmbiguousNearestFeatureMakesTheLocationSampled) {
  // The normals stay equal everywhere, so the ambiguity flag alone has to bring about the
  // sampling.
  half->ambiguous_at = [](const Point3& p) { return p.y < -0.4 && p.z < -0.4; };  // point 3
  Element e = half_space_element();
  run(e, SCHEME_ADAPTIVE, 0, *sim.structures[0]);
  EXPECT_GT(half->contains_calls.load(), 0);
}

TEST_F(Integration, SheetTakesTheTwoDimensionalPathForInPlaneComponents) {
  half->is_2d = true;
  half->axis = 2;
  // The sheet's axis is z, so components 0 and 1 lie in its plane and must query distance_2d,
  // while component 2 must not. The conformal face below follows the opposite rule, since its
  // component names the face normal.
  for (const int32_t component : {0, 1, 2}) {
    half->distance_2d_calls = 0;
    Element e = half_space_element();
    run(e, SCHEME_ANALYTIC, 0, *sim.structures[0], component);
    EXPECT_EQ(half->distance_2d_calls.load() > 0, component != 2) << component;
  }
  // The conformal face takes it for faces normal to the sheet's axis only.
  for (const int32_t component : {0, 1, 2}) {
    half->distance_2d_calls = 0;
    std::array<Point3, 9> p{};
    for (int i = 0; i < 9; ++i) p[i] = Point3{-0.4 + 0.1 * i, 0.01 * i, 0.0};
    std::array<int32_t, 9> t{};
    std::array<uint16_t, 9> labels{};
    std::array<SamplePoint, 9> points{};
    evaluate_integrator(*conformal, sim, SCHEME_ANALYTIC, t.data(), 0, labels.data(), component,
                        *sim.structures[0], p.data(), p.data(), points.data());
    EXPECT_EQ(half->distance_2d_calls.load() > 0, component == 2) << component;
  }
}

TEST_F(Integration, ElementWithoutLabelsDoesNotReadOutsideTheLists) {
  Element e = half_space_element();
  e.labels.fill(NONE);
  // No entry survives in the candidate lists, so sampling has no structure to test against; the
  // fraction must come out as exactly 0.
  const FractionNormal r = run(e, SCHEME_SAMPLED, 0, *sim.structures[0]);
  EXPECT_EQ(r.fraction, 0.0);
}

// Reference points outside each class's element, a structure without
// geometry and point counts the candidate lists cannot hold are refused with a
// message naming the value, before any record is written.
TEST_F(Integration, ArgumentsOutsideTheElementAreInvalidArguments) {
  Element e = half_space_element();
  const Structure& s = *sim.structures[0];
  const Structure bare;
  const int32_t* t = e.structures.data();
  const uint16_t* l = e.labels.data();
  const Point3* p = e.positions.data();
  SamplePoint* r = e.points.data();
  FractionNormal out;
  int32_t cs[12];
  uint16_t cm[12];
  struct Case {
    std::function<void()> call;
    const char* named;
  };
  // For each integrator the bad reference is its own point count, the first index past the end,
  // which pins the limit to that class. The volume case also tries -1.
  const Case cases[] = {
      {[&] { evaluate_integrator(out, *volume, sim, 0, t, -1, l, 0, s, p, p, r); },
       "reference point -1 of an element of 11 points"},
      {[&] { evaluate_integrator(out, *volume, sim, 0, t, 11, l, 0, s, p, p, r); },
       "reference point 11 of an element of 11 points"},
      {[&] { evaluate_integrator(out, *face, sim, 0, t, 5, l, 0, s, p, p, r); },
       "reference point 5 of an element of 5 points"},
      {[&] { evaluate_integrator(*edge, sim, 0, t, 3, l, 0, s, p, p, r); },
       "reference point 3 of an element of 3 points"},
      {[&] { evaluate_integrator(*conformal, sim, 0, t, 9, l, 0, s, p, p, r); },
       "reference point 9 of an element of 9 points"},
      {[&] { evaluate_integrator(out, *volume, sim, 0, t, 0, l, 0, bare, p, p, r); },
       "a structure without geometry"},
      {[&] { build_candidate_lists(0, t, l, cs, cm); }, "0 points, not 1 to 11"},
      {[&] { build_candidate_lists(12, t, l, cs, cm); }, "12 points, not 1 to 11"},
  };
  for (const Case& c : cases) {
    // Marks every record with 7 before each call, so that a write made ahead of the argument check
    // shows up even if the call then throws.
    e.points.fill(SamplePoint{{7, 7, 7}, {7, 7, 7}, 7.0, true});
    try {
      c.call();
      ADD_FAILURE() << "no std::invalid_argument for " << c.named;
    } catch (const std::invalid_argument& x) {
      EXPECT_NE(std::string(x.what()).find(c.named), std::string::npos) << x.what();
    }
    for (const SamplePoint& point : e.points) EXPECT_EQ(point.value, 7.0) << c.named;
  }
}

// A rotation whose first row is n (row-vector convention: local x maps to n).
Transform rotation_with_translation(const Point3& n, std::mt19937_64& rng, const Point3& t) {
  Point3 u = cross(n, test::random_unit(rng));
  u = u * (1.0 / length(u));
  const Point3 w = cross(n, u);
  const Point3 rows[3] = {n, u, w};
  Transform tr;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      tr.forward[r][c] = rows[r][c];
      tr.inverse[c][r] = rows[r][c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    tr.forward[3][c] = t[c];
    tr.inverse[3][c] = -(t.x * rows[c].x + t.y * rows[c].y + t.z * rows[c].z);
  }
  return tr;
}

TEST_F(Integration, PlanarInterfaceGivesTheExactClippedVolumeAndItsNormal) {
  // A large rotated box whose face dot(x, n) = c passes through the element:
  // schemes 1 and 0 give the exact share of the bipyramid and the normal n.
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (int trial = 0; trial < 60; ++trial) {
    const int a = trial % 3;
    const auto positions = test::volume_element({0, 0, 0}, a, 0.5, 0.4, 0.6);
    const Point3 n = test::random_unit(rng);
    const Point3 c0{u(rng), u(rng), u(rng)};
    const double c = dot(n, c0);
    // The box is centred 50 behind c0 along n with half-size 50, which puts its local +x face
    // through c0. The other faces are so far away that the element sees a single plane.
    auto box =
        std::make_shared<Box>(rotation_with_translation(n, rng, c0 - n * 50.0), Point3{50, 50, 50});
    Simulation s;
    s.structures.push_back(make_structure(box, 3));
    Element e;
    e.positions = positions;
    int reference = -1;
    for (int i = 0; i < 11; ++i) {
      const bool in = dot(n, positions[i]) <= c;
      e.structures[i] = in ? 0 : -1;
      e.labels[i] = in ? 3 : BG;
      if (in && reference < 0) reference = i;
    }
    // If the plane leaves all eleven points outside, there is no inside point to serve as the
    // reference, so the trial is skipped.
    if (reference < 0) continue;
    const auto faces = test::volume_element_faces(positions);
    const double exact = test::polyhedron_volume(test::clip_polyhedron(faces, n, c)) /
                         test::polyhedron_volume(faces);
    for (const int32_t scheme : {SCHEME_ANALYTIC, SCHEME_ADAPTIVE}) {
      FractionNormal r;
      evaluate_integrator(r, *volume, s, scheme, e.structures.data(), reference, e.labels.data(), a,
                          *s.structures[0], e.positions.data(), e.positions.data(),
                          e.points.data());
      EXPECT_NEAR(r.fraction, exact, 1e-9) << "trial " << trial << " scheme " << scheme;
      EXPECT_NEAR(dot(r.normal, n), 1.0, 1e-9);
    }
  }
}

// Fill fractions of every electric-component element of a uniform lattice
// with spacing h around a sphere: per element the share of the sphere.
struct SphereScan {
  std::vector<double> fractions;
  double volume = 0.0;
};

SphereScan scan_sphere(const VolumeIntegrator& integrator, const Simulation& sim, int32_t scheme,
                       double h, int threads) {
  const Geometry& sphere = *sim.structures[0]->geometry;
  const double reach = 1.25;
  // Nodes start at -1.25 in each direction; h = 0.2 gives ceil(12.5) = 13 per axis and 3 * 13^3 =
  // 6591 elements. The sphere of radius 1 has to stay within this range, or part of its volume
  // would be lost.
  const int n = static_cast<int>(std::ceil(2 * reach / h));
  const int64_t total = 3LL * n * n * n;
  SphereScan scan;
  scan.fractions.assign(static_cast<size_t>(total), 0.0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int64_t flat = 0; flat < total; ++flat) {
    // Unpacks component, then i, j, k with k running fastest. For n = 13, flat = 2367 gives a = 1
    // and rest = 170, hence i = 1, j = 0, k = 1.
    const int a = static_cast<int>(flat / (int64_t(n) * n * n));
    const int64_t rest = flat % (int64_t(n) * n * n);
    const int i = static_cast<int>(rest / (n * n)), j = static_cast<int>((rest / n) % n),
              k = static_cast<int>(rest % n);
    Point3 location{-reach + i * h, -reach + j * h, -reach + k * h};
    location[a] += 0.5 * h;
    const auto positions = test::volume_element(location, a, 0.5 * h, 0.5 * h, 0.5 * h);
    int32_t t[11];
    uint16_t labels[11];
    int reference = -1;
    bool mixed = false;
    for (int s = 0; s < 11; ++s) {
      const bool in = contains_world(sphere, positions[s], true, point_tolerance(positions[s]));
      t[s] = in ? 0 : -1;
      labels[s] = in ? 3 : BG;
      if (in && reference < 0) reference = s;
      mixed = mixed || labels[s] != labels[0];
    }
    // Elements with equal labels are taken as full or empty without calling the integrator. A
    // fully outside element has no inside point, and its reference of -1 would be refused.
    double f = labels[0] == 3 ? 1.0 : 0.0;
    if (mixed) {
      SamplePoint points[11];
      FractionNormal r;
      evaluate_integrator(r, integrator, sim, scheme, t, reference, labels, a, *sim.structures[0],
                          positions.data(), positions.data(), points);
      f = r.fraction;
    }
    // Each iteration writes its own slot and keeps its other working data local, so the threads
    // need no lock.
    scan.fractions[static_cast<size_t>(flat)] = f;
  }
  // A bipyramid has base h * h and two heights of h / 2, so its volume is h^3 / 3, and the three
  // components together fill the space once. Summing after the parallel loop, in index order,
  // keeps rounding independent of the thread count.
  for (double f : scan.fractions) scan.volume += f * h * h * h / 3.0;
  return scan;
}

class SphereIntegration : public Integration {
 protected:
  void SetUp() override {
    // The base set-up has to run first to build the integrators. Its half-space is then removed,
    // because scan_sphere reads structure 0 and labels points with that index.
    Integration::SetUp();
    sim.structures.clear();
    sim.structures.push_back(
        make_structure(std::make_shared<Sphere>(make_translation(0.013, 0.021, -0.017), 1.0), 3));
  }
};

TEST_F(SphereIntegration, SchemesAgreeAndTheFilledVolumeConverges) {
  const double exact = 4.0 / 3.0 * std::numbers::pi;
  // The large start value lets the spacing 0.2 pass; 0.1 must then improve on it, and its error is
  // what the final check holds below 1e-3.
  double previous_error = 1e9;
  for (const double h : {0.2, 0.1}) {
    const SphereScan analytic = scan_sphere(*volume, sim, SCHEME_ANALYTIC, h, 4);
    const SphereScan sampled = scan_sphere(*volume, sim, SCHEME_SAMPLED, h, 4);
    const SphereScan adaptive = scan_sphere(*volume, sim, SCHEME_ADAPTIVE, h, 4);
    const double error = std::fabs(analytic.volume - exact) / exact;
    EXPECT_LT(error, previous_error) << h;
    previous_error = error;
    // Sampling with 30 points per tetrahedron: a per-element error of a few
    // percent that averages out over the surface.
    EXPECT_NEAR(sampled.volume, analytic.volume, 0.005 * exact) << h;
    EXPECT_NEAR(adaptive.volume, analytic.volume, 0.005 * exact) << h;
    // Single elements may differ by up to 0.2 in fraction although the totals agree within 0.5
    // percent, because the sampling errors largely cancel in the sum.
    double worst = 0.0;
    for (size_t i = 0; i < analytic.fractions.size(); ++i) {
      worst = std::max(worst, std::fabs(sampled.fractions[i] - analytic.fractions[i]));
    }
    EXPECT_LT(worst, 0.2) << h;
  }
  EXPECT_LT(previous_error, 1e-3);
}

TEST_F(SphereIntegration, SameBitsForAnyThreadCount) {
  for (const int32_t scheme : {SCHEME_ADAPTIVE, SCHEME_SAMPLED}) {
    const SphereScan one = scan_sphere(*volume, sim, scheme, 0.15, 1);
    for (const int threads : {2, 8}) {
      const SphereScan many = scan_sphere(*volume, sim, scheme, 0.15, threads);
      ASSERT_EQ(one.fractions.size(), many.fractions.size());
      // A bytewise match means an element's samples may not depend on which thread handles it or
      // on what that thread did before, as they would with a generator shared between elements.
      EXPECT_EQ(std::memcmp(one.fractions.data(), many.fractions.data(),
                            one.fractions.size() * sizeof(double)),
                0)
          << scheme << " " << threads;
    }
  }
}

}  // namespace
}  // namespace vexlam
