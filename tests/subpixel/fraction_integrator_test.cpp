#include "subpixel/fraction_integrator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fatal_test_support.h"
#include "frame_scene.h"
#include "integrator_test_support.h"
#include "model/simulation.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/integrator_set.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {
namespace {

// Matched as a regular expression against the child's error output, hence the escaped full stop.
// The spelling has to equal that of the printed message.
constexpr const char* INTERNAL_ERROR = "An internal error has occured\\. Please contact";

// Fields not set here keep their defaults. The result holds pointers to both arguments, so they
// must outlive it.
ElementArguments analytic_args(const Simulation& sim, const uint16_t* labels) {
  ElementArguments a;
  a.sim = &sim;
  a.labels = labels;
  a.sampled = false;
  return a;
}

// Share of the rectangle [x0, x1] x [y0, y1] where nx x + ny y <= c.
double exact_rectangle_share(double x0, double x1, double y0, double y1, double nx, double ny,
                             double c) {
  // The corners go round the rectangle in order, as a polygon clipper needs; swapping two
  // neighbours would make the outline cross itself.
  return test::exact_half_plane_share({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, nx, ny, c);
}

TEST(VolumeIntegrator, AnalyticElementMatchesExactClippingOfTheBipyramid) {
  const VolumeIntegrator integrator(30, 1, 8);
  Simulation sim;
  const uint16_t labels[11] = {};
  const ElementArguments args = analytic_args(sim, labels);
  // The fixed seed repeats the same sequence on each run, so a reported trial number can be
  // reproduced.
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> h(0.2, 1.5);
  for (int trial = 0; trial < 300; ++trial) {
    // Cycles the element's axis through 0, 1 and 2, giving each 100 of the 300 trials.
    const int a = trial % 3;
    const Point3 location{u(rng), u(rng), u(rng)};
    const auto positions = test::volume_element(location, a, h(rng), h(rng), h(rng));
    const Point3 n = test::random_unit(rng);
    // Since n has unit length, the plane passes within 0.6 of the element's centre. Small elements
    // can be missed entirely, so fractions of 0 and 1 can occur as well as partial cuts.
    const double c = dot(n, location) + 0.6 * u(rng);
    const auto faces = test::volume_element_faces(positions);
    const double exact = test::polyhedron_volume(test::clip_polyhedron(faces, n, c)) /
                         test::polyhedron_volume(faces);
    const auto points = test::planar_points(positions, n, c);
    // Negating both n and c keeps the plane but selects its other side, so the two fractions must
    // add up to one.
    const auto flipped = test::planar_points(positions, -n, -c);
    FractionNormal r, rf;
    integrator.evaluate_element(r, points.data(), args);
    integrator.evaluate_element(rf, flipped.data(), args);
    EXPECT_NEAR(r.fraction, exact, 1e-12) << "trial " << trial;
    EXPECT_NEAR(r.fraction + rf.fraction, 1.0, 1e-12);
    // The analytic simplices carry no normal; estimate_normal gives the plane's.
    EXPECT_EQ(r.normal, (Point3{0, 0, 0}));
    integrator.estimate_normal(points.data(), labels, 0, false, r);
    EXPECT_NEAR(r.normal.x, n.x, 1e-12);
    EXPECT_NEAR(r.normal.y, n.y, 1e-12);
    EXPECT_NEAR(r.normal.z, n.z, 1e-12);
  }
}

TEST(FaceIntegrators, AnalyticElementsMatchPolygonClipping) {
  const FaceIntegrator face(30, 1, 8);
  const ConformalFaceIntegrator conformal(30, 1, 8);
  const EdgeIntegrator edge(30, 1, 8);
  Simulation sim;
  const uint16_t labels[9] = {};
  const ElementArguments args = analytic_args(sim, labels);
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> h(0.2, 1.5);
  for (int trial = 0; trial < 200; ++trial) {
    const double cx = u(rng), cy = u(rng), hx = h(rng), hy = h(rng);
    const Point3 n = test::random_unit(rng);
    // With z = 0 only n.x and n.y matter. When both are small the plane is almost parallel to the
    // face, and rounding in c would shift the cut line too far for the 1e-12 comparison.
    if (std::hypot(n.x, n.y) < 0.1) continue;
    const double c = n.x * cx + n.y * cy + 0.8 * u(rng) * std::max(hx, hy);
    const double exact = exact_rectangle_share(cx - hx, cx + hx, cy - hy, cy + hy, n.x, n.y, c);
    // Maps i and j from -1 to 1 onto the rectangle: (0, 0) is its centre and (1, -1) its right
    // lower corner.
    auto at = [&](int i, int j) { return Point3{cx + i * hx, cy + j * hy, 0.0}; };
    // Face: centre and the four corners as a ring.
    const std::array<Point3, 5> fp = {at(0, 0), at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)};
    // Conformal face: centre, corners 1-4, then the side middles.
    const std::array<Point3, 9> cp = {at(0, 0),  at(-1, -1), at(1, -1), at(1, 1), at(-1, 1),
                                      at(0, -1), at(1, 0),   at(0, 1),  at(-1, 0)};
    FractionNormal r;
    face.evaluate_element(r, test::planar_points(fp, n, c).data(), args);
    EXPECT_NEAR(r.fraction, exact, 1e-12) << "trial " << trial;
    // Both point layouts cover the same rectangle, so the same exact share applies. Reusing r also
    // requires each call to overwrite the previous fraction.
    conformal.evaluate_element(r, test::planar_points(cp, n, c).data(), args);
    EXPECT_NEAR(r.fraction, exact, 1e-12) << "trial " << trial;
    EXPECT_EQ(r.normal, (Point3{0, 0, 0}));

    // Edge along x from cx - hx to cx + hx through the middle.
    const std::array<Point3, 3> ep = {at(0, 0), at(-1, 0), at(1, 0)};
    // Position of the cut along the edge, as a share of its length from the left end; clamping
    // handles a cut beyond either end. With cx = 0, hx = 1, n.x = 0.5, n.y = 0 and c = 0.25 the
    // cut is at x = 0.5 and t = 0.75.
    const double t = std::clamp(((c - n.y * cy) / n.x - (cx - hx)) / (2 * hx), 0.0, 1.0);
    // For positive n.x the kept side n.x x <= c lies left of the cut; for negative n.x it lies
    // right, so the remainder counts.
    const double exact_edge = n.x > 0 ? t : 1.0 - t;
    edge.evaluate_element(r, test::planar_points(ep, n, c).data(), args);
    EXPECT_NEAR(r.fraction, exact_edge, 1e-12) << "trial " << trial;
  }
}

TEST(FaceIntegrator, EstimateNormalUsesPointsLabelledLikeTheReference) {
  const FaceIntegrator face(30, 1, 8);
  SamplePoint p[5];
  const Point3 normals[5] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}};
  for (int i = 0; i < 5; ++i) p[i].normal = normals[i];
  const uint16_t labels[5] = {3, 3, 8, 8, 3};
  FractionNormal r{0.25, {}};
  // The third argument is an index into labels, not a label: index 1 selects label 3, which points
  // 0, 1 and 4 carry.
  face.estimate_normal(p, labels, 1, false, r);
  // (1, 0, 0) + (0, 1, 0) + (0, -1, 0): the reference label's points only.
  EXPECT_EQ(r.normal, (Point3{1, 0, 0}));
  EXPECT_EQ(r.fraction, 0.25);
  // Index 2 selects label 8, so points 2 and 3 contribute.
  face.estimate_normal(p, labels, 2, false, r);
  const double r2 = 1.0 / std::sqrt(2.0);  // (0, 0, 1) + (-1, 0, 0), normalised
  EXPECT_NEAR(r.normal.x, -r2, 1e-15);
  EXPECT_EQ(r.normal.y, 0.0);
  EXPECT_NEAR(r.normal.z, r2, 1e-15);
  FractionNormal kept{0.5, {0, 0, 1}};
  face.estimate_normal(p, labels, 0, true, kept);  // sampled: left alone
  EXPECT_EQ(kept.normal, (Point3{0, 0, 1}));
  // Normals summing to zero stay zero.
  const uint16_t pair[5] = {1, 2, 2, 1, 2};
  // Starts with a non-zero normal so that the zero expected below proves it was overwritten.
  FractionNormal z{0.5, {0, 0, 1}};
  // Points 0 and 3 share label 1 and their normals (1, 0, 0) and (-1, 0, 0) cancel; normalising
  // must not turn that into NaN.
  face.estimate_normal(p, pair, 0, false, z);
  EXPECT_EQ(z.normal, (Point3{0, 0, 0}));
}

TEST(VolumeIntegrator, ZeroVolumeTetrahedraAddNothing) {
  // A flat element (no extent along a): every tetrahedron has zero weight,
  // the mean is 0 / 0 and the run ends.
  const VolumeIntegrator integrator(30, 1, 8);
  Simulation sim;
  const uint16_t labels[11] = {};
  const auto positions = test::volume_element({0, 0, 0}, 2, 0.0, 0.5, 0.5);
  // The plane at x = 10 lies far outside the element, so no cut is involved and the failure comes
  // from the weights alone.
  const auto points = test::planar_points(positions, Point3{1, 0, 0}, 10.0);
  FractionNormal r;
  // The statement runs in a child process, so its exit with code 1 does not stop the test program.
  EXPECT_EXIT(integrator.evaluate_element(r, points.data(), analytic_args(sim, labels)),
              ::testing::ExitedWithCode(1), INTERNAL_ERROR);
}

TEST(VolumeIntegrator, MisorderedElementEndsTheRun) {
  const VolumeIntegrator integrator(30, 1, 8);
  Simulation sim;
  const uint16_t labels[11] = {};
  auto positions = test::volume_element({0, 0, 0}, 0, 0.5, 0.5, 0.5);
  std::swap(positions[1], positions[2]);  // apexes exchanged: negative weights
  const auto points = test::planar_points(positions, Point3{1, 0, 0}, 0.0);
  FractionNormal r;
  EXPECT_EXIT(integrator.evaluate_element(r, points.data(), analytic_args(sim, labels)),
              ::testing::ExitedWithCode(1), INTERNAL_ERROR);
}

TEST(EdgeIntegrators, DegenerateElementEndsTheRunInsteadOfReturningNaN) {
  const EdgeIntegrator edge(30, 1, 8);
  const ConformalFaceIntegrator conformal(30, 1, 8);
  Simulation sim;
  const uint16_t labels[9] = {};
  // Value-initialised points all sit at the origin, so the edge has no length and the face below
  // no area, leaving a total weight of zero.
  const std::array<Point3, 3> ep = {};
  const std::array<Point3, 9> cp = {};
  FractionNormal r;
  EXPECT_EXIT(edge.evaluate_element(r, test::planar_points(ep, Point3{1, 0, 0}, 0.5).data(),
                                    analytic_args(sim, labels)),
              ::testing::ExitedWithCode(1), INTERNAL_ERROR);
  EXPECT_EXIT(conformal.evaluate_element(r, test::planar_points(cp, Point3{1, 0, 0}, 0.5).data(),
                                         analytic_args(sim, labels)),
              ::testing::ExitedWithCode(1), INTERNAL_ERROR);
}

TEST(EdgeIntegrators, NonFiniteSimplexFractionEndsTheRun) {
  const EdgeIntegrator edge(30, 1, 8);
  Simulation sim;
  const uint16_t labels[3] = {};
  std::array<SamplePoint, 3> p = {SamplePoint{{0, 0, 0}, {1, 0, 0}, -1.0},
                                  SamplePoint{{-1, 0, 0}, {1, 0, 0}, 1.0},
                                  SamplePoint{{1, 0, 0}, {1, 0, 0}, 1.0}};
  FractionNormal r;
  edge.evaluate_element(r, p.data(), analytic_args(sim, labels));
  EXPECT_EQ(r.fraction, 0.5);
  p[0].normal = Point3{std::nan(""), 0, 0};
  ElementArguments args = analytic_args(sim, labels);
  args.component = 2;
  // The reason names the element by its first point and its component's axis.
  EXPECT_EXIT(edge.evaluate_element(r, p.data(), args), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason(
                  "the [a-z ]+ of the element at \\(0, 0, 0\\) um for the field component "
                  "along z is not finite \\(-?nan\\); the shapes or the grid there give no "
                  "measurable interface"));
}

TEST(IntegratorSet, BuildsTheFourIntegratorsAndReleasesThem) {
  SubpixelSettings settings;
  build_fraction_integrators(settings);
  EXPECT_EQ(volume_integrator(settings).sampler().vertices(), 4);
  EXPECT_EQ(face_integrator(settings).sampler().vertices(), 3);
  EXPECT_EQ(edge_integrator(settings).sampler().vertices(), 2);
  EXPECT_EQ(conformal_face_integrator(settings).sampler().vertices(), 3);
  for (const FractionIntegrator* p : settings.integrators) {
    EXPECT_EQ(p->sampler().count, 30u);
    EXPECT_EQ(p->sampler().spread_count, 8u);
  }
  // The vertex count cannot tell the face integrator from the conformal one, as both report 3, so
  // the concrete type is checked too. The slot order is volume, face, edge, conformal face.
  EXPECT_EQ(dynamic_cast<const VolumeIntegrator*>(settings.integrators[0]) != nullptr, true);
  EXPECT_EQ(dynamic_cast<const ConformalFaceIntegrator*>(settings.integrators[3]) != nullptr, true);
  release_fraction_integrators(settings);
  // Release must also clear the slots, so that no dangling pointer stays in the settings.
  for (const FractionIntegrator* p : settings.integrators) EXPECT_EQ(p, nullptr);
}

TEST(IntegratorSet, AnEmptySlotIsAnInvalidArgumentNamingIt) {
  struct Case {
    const FractionIntegrator& (*read)(const SubpixelSettings&);
    const char* named;
  };
  // Entry i reads slot i. The lambdas capture nothing, which lets them convert to the plain
  // function pointer in Case.
  const Case cases[4] = {
      {[](const SubpixelSettings& s) -> const FractionIntegrator& { return volume_integrator(s); },
       "no volume integrator"},
      {[](const SubpixelSettings& s) -> const FractionIntegrator& { return face_integrator(s); },
       "no face integrator"},
      {[](const SubpixelSettings& s) -> const FractionIntegrator& { return edge_integrator(s); },
       "no edge integrator"},
      {[](const SubpixelSettings& s) -> const FractionIntegrator& {
         return conformal_face_integrator(s);
       },
       "no conformal face integrator"},
  };
  SubpixelSettings settings;
  build_fraction_integrators(settings);
  // Empties one slot at a time and calls all four readers: the matching one must throw, while the
  // others must still return the very object in their slot.
  for (int slot = 0; slot < 4; ++slot) {
    FractionIntegrator* kept = settings.integrators[slot];
    settings.integrators[slot] = nullptr;
    for (int other = 0; other < 4; ++other) {
      if (other == slot) {
        try {
          cases[other].read(settings);
          // Reached only if the read returned normally.
          ADD_FAILURE() << "no std::invalid_argument for slot " << slot;
        } catch (const std::invalid_argument& e) {
          EXPECT_NE(std::string(e.what()).find(cases[slot].named), std::string::npos) << e.what();
        }
      } else {
        EXPECT_EQ(&cases[other].read(settings), settings.integrators[other]) << slot;
      }
    }
    // Without this the set would lose its pointer to the integrator, and the release below could
    // not free it.
    settings.integrators[slot] = kept;
  }
  release_fraction_integrators(settings);
}

// The cell pass reads the volume integrator inside its parallel region; the
// failure leaves the region and reaches the caller as the same exception, at
// any thread count.
TEST(IntegratorSet, AnEmptySlotReadInsideTheCellPassReachesTheCaller) {
  YeeGrid yee;
  for (int a = 0; a < 3; ++a) frame_test::set_axis(yee, a, frame_test::uniform_axis(0.0, 1.0, 6));
  const auto sim = frame_test::make_simulation(yee, {false, false, false});
  sim->structures.push_back(frame_test::box_at({1.3, 1.3, 1.3}, {4.6, 4.6, 4.6}));
  SubpixelSettings settings;
  build_fraction_integrators(settings);
  FractionIntegrator* kept = settings.integrators[0];
  settings.integrators[0] = nullptr;
  // An exception that escapes a worker thread would end the program, so the run with 4 threads
  // checks that it is carried back to the calling thread.
  for (const int64_t threads : {int64_t{1}, int64_t{4}}) {
    std::vector<FrequencyResult> results;
    try {
      compute_subdomain(&settings, &threads, yee, *sim, {0, 6, 0, 6, 0, 6}, {1e14f}, results);
      ADD_FAILURE() << "no std::invalid_argument at " << threads << " threads";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("no volume integrator"), std::string::npos) << e.what();
    }
  }
  // Restored only after both runs, so that each meets the empty slot and the release still frees
  // all four.
  settings.integrators[0] = kept;
  release_fraction_integrators(settings);
}

}  // namespace
}  // namespace vexlam
