#include "subpixel/subpixel_cell_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/fraction_integrator.h"
#include "subpixel/integrator_set.h"
#include "subpixel/interface_integration.h"
#include "subpixel/medium_builders.h"
#include "subpixel/subpixel_settings.h"
#include "subpixel/yee_grid.h"

namespace vexlam {
namespace {

using namespace testing_media;

const char* const FATAL = "An internal error has occured\\. Please contact Stelvanorix support\\.";
constexpr uint16_t BG = MEDIUM_INDEX_BACKGROUND;
constexpr uint16_t PEC_CODE = MEDIUM_INDEX_PEC;
constexpr uint16_t PMC_CODE = MEDIUM_INDEX_PMC;
constexpr uint16_t NONE = MEDIUM_INDEX_NONE;
constexpr int E = 0;
constexpr int H = 1;

// Keeps the record of every cell the pass hands over.
class RecordingSink : public CoefficientSink {
 public:
  void process_cell(int64_t i, int64_t j, int64_t k, const CellMaterialRecord& r) override {
    records[{i, j, k}] = r;
  }
  std::map<std::array<int64_t, 3>, CellMaterialRecord> records;
};

std::shared_ptr<Geometry> box_geometry(Point3 lo, Point3 hi) {
  const Point3 c = (lo + hi) * 0.5;
  return std::make_shared<Box>(make_translation(c.x, c.y, c.z), (hi - lo) * 0.5);
}

// The half space `axis` < at (or > at), as a box reaching far past the grid.
std::shared_ptr<Geometry> half_space(int axis, double at, bool below) {
  Point3 lo{-50, -50, -50}, hi{50, 50, 50};
  (below ? hi : lo)[axis] = at;
  return box_geometry(lo, hi);
}

// A 3 x 3 x 3 grid of unit cells (boundaries 0 .. 3) as one subdomain; the
// cell under test is (1, 1, 1) unless a test says otherwise.
class CellPassTest : public ::testing::Test {
 protected:
  CellPassTest() {
    for (int a = 0; a < 3; ++a) {
      yee.num_cells[a] = 3;
      yee.boundaries[a] = {0, 1, 2, 3};
      yee.centers[a] = {-0.5f, 0.5f, 1.5f, 2.5f};
    }
    coords = GridCoordinates::of(yee);
    for (int a = 0; a < 3; ++a) {
      grid.dims[a] = 10;
      grid.span[2 * a] = 0;
      grid.span[2 * a + 1] = 3;
      sim.simulation_bounds[a] = {0.0, 3.0};
      sim.simulation_size[a] = 3.0;
    }
    sim.bounds_tolerance = 2.384185791015625e-07;
    grid.samples.assign(1000, -1);
    build_fraction_integrators(settings);
    settings.scheme = SCHEME_ANALYTIC;
  }
  ~CellPassTest() override { release_fraction_integrators(settings); }

  int32_t add_structure(int32_t medium_index, std::shared_ptr<Geometry> g = nullptr) {
    auto s = std::make_shared<Structure>();
    s->geometry = g ? g : box_geometry({-9, -9, -9}, {-8, -8, -8});
    s->medium_index = medium_index;
    sim.structures.push_back(s);
    return static_cast<int32_t>(sim.structures.size() - 1);
  }
  uint16_t add_medium(std::shared_ptr<MediumModel> m) {
    sim.media.push_back(std::move(m));
    return static_cast<uint16_t>(sim.media.size() - 1);
  }

  // Sets samples of one component's element of cell (i, j, k).
  void paint(int pass, int c, std::initializer_list<int> samples, int32_t structure,
             std::array<int64_t, 3> cell = {1, 1, 1}) {
    for (int n : samples) {
      const int64_t at =
          stencil_sample_position(grid, cell[0], cell[1], cell[2], CELL_STENCIL[pass][c][n]);
      grid.samples[static_cast<size_t>(at)] = structure;
    }
  }
  void paint_all(int32_t structure) { grid.samples.assign(1000, structure); }

  // Paints every sample with the last structure that contains it.
  void rasterize() {
    for (int64_t sx = 0; sx < 8; ++sx)
      for (int64_t sy = 0; sy < 8; ++sy)
        for (int64_t sz = 0; sz < 8; ++sz) {
          const int64_t s[3] = {sx, sy, sz};
          Point3 p;
          for (int a = 0; a < 3; ++a) p[a] = coords.coordinate(a, s[a] / 2, int32_t(s[a] % 2));
          int32_t found = -1;
          for (size_t t = 0; t < sim.structures.size(); ++t) {
            if (contains_world(*sim.structures[t]->geometry, p, true, point_tolerance(p)))
              found = static_cast<int32_t>(t);
          }
          grid.samples[static_cast<size_t>(grid.flat_index(sx, sy, sz))] = found;
        }
  }

  void size_conformal() {
    conformal.cell_dims[0] = conformal.cell_dims[1] = conformal.cell_dims[2] = 3;
    conformal.index_words.assign(3, 3, 3);
    conformal.flag_bytes.assign(3, 3, 3);
    conformal.edge_words.assign(4, 4, 4);
    sim.has_conformal_metal = true;
  }
  // Appends a record for face (cell, axis) and sets its index word.
  ConformalFaceRecord& add_face_record(std::array<int64_t, 3> cell, int axis) {
    conformal.records.emplace_back();
    conformal.has_records = true;
    const int64_t p = conformal.cell_position(cell[0], cell[1], cell[2]);
    conformal.index_word(p, axis) =
        CONFORMAL_RECORD_BIT | static_cast<uint32_t>(conformal.records.size() - 1);
    ConformalFaceRecord& r = conformal.records.back();
    r.edge_angle = 3.1415927f;
    for (float& v : r.side_values) v = 1.0f;
    return r;
  }
  void flag(int component, int slot, std::array<int64_t, 3> cell = {1, 1, 1}) {
    conformal.flag_byte(conformal.cell_position(cell[0], cell[1], cell[2]), component, slot) = 1;
  }

  // Runs the pass over the cells [lo, hi) per axis and returns the record
  // of `cell`.
  CellMaterialRecord run(std::array<int64_t, 3> cell = {1, 1, 1}) {
    IndexRange box[3];
    for (int a = 0; a < 3; ++a) {
      box[a].lo = static_cast<uint64_t>(cell[a]);
      box[a].hi = static_cast<uint64_t>(cell[a]) + 1;
    }
    run_box(box);
    EXPECT_EQ(sink.records.size(), 1u);
    return sink.records[cell];
  }
  // Runs the pass over `box`; the records land in sink.records.
  void run_box(const IndexRange box[3]) {
    const CellPassJob job = make_cell_pass_job(&settings, sim, grid, sink, conformal, coords, box);
    sink.records.clear();
    subpixel_cell_pass(job);
  }

  Simulation sim;
  YeeGrid yee;
  GridCoordinates coords;
  StructureIndexGrid grid;
  ConformalMetalData conformal;
  SubpixelSettings settings;
  RecordingSink sink;
};

void expect_block(const ComponentMaterial& b, uint16_t first, uint16_t second, float fraction,
                  const char* what) {
  EXPECT_EQ(b.first_medium, first) << what;
  EXPECT_EQ(b.second_medium, second) << what;
  EXPECT_EQ(b.fraction, fraction) << what;
}

TEST_F(CellPassTest, EmptyGridIsBackgroundInBothPasses) {
  sim.has_pmc = true;
  const CellMaterialRecord r = run();
  for (int b = 0; b < 6; ++b) expect_block(r.blocks[b], BG, NONE, 0.0f, "empty");
}

TEST_F(CellPassTest, MagneticBlocksOnlyWithPmcOrConformalMetal) {
  paint_all(add_structure(PMC_CODE));
  const CellMaterialRecord without = run();
  for (int b = 3; b < 6; ++b) expect_block(without.blocks[b], BG, NONE, 0.0f, "no flag");
  // A PMC structure is background for the electric field.
  for (int b = 0; b < 3; ++b) expect_block(without.blocks[b], BG, NONE, 0.0f, "electric");
  sim.has_pmc = true;
  const CellMaterialRecord with = run();
  for (int b = 3; b < 6; ++b) expect_block(with.blocks[b], PMC_CODE, NONE, 0.0f, "with flag");
}

TEST_F(CellPassTest, OneStructureTakesItsMediumWithoutIntegration) {
  const uint16_t d = add_medium(dielectric(4.0f));
  // The structure's surface crosses the element, but every sample is inside.
  paint_all(add_structure(d, half_space(0, 1.5, true)));
  const CellMaterialRecord r = run();
  for (int c = 0; c < 3; ++c) expect_block(r.blocks[c], d, NONE, 0.0f, "uniform");
}

// A cell inside one structure except at a single sample: every component
// whose element holds that sample sees both media, every other component
// only the first, whichever sample of whichever element it is (the cell's
// elements are not judged by some of their samples alone).
TEST_F(CellPassTest, EverySampleOfAnElementReachesItsComponent) {
  sim.has_pmc = true;  // the magnetic elements are read too
  const uint16_t a = add_medium(dielectric(2.0f));
  const uint16_t b = add_medium(dielectric(3.0f));
  const int32_t sa = add_structure(a, half_space(0, 50.0, true));
  const int32_t sb = add_structure(b);
  for (int pass : {E, H}) {
    for (int c = 0; c < 3; ++c) {
      for (int n = 0; n < 11; ++n) {
        paint_all(sa);
        paint(pass, c, {n}, sb);
        const int64_t at = stencil_sample_position(grid, 1, 1, 1, CELL_STENCIL[pass][c][n]);
        const CellMaterialRecord r = run();
        for (int e = 0; e < 3; ++e) {
          bool holds = false;
          for (int m = 0; m < 11; ++m) {
            holds = holds || stencil_sample_position(grid, 1, 1, 1, CELL_STENCIL[E][e][m]) == at;
          }
          const ComponentMaterial& blk = r.blocks[RECORD_E + e];
          const bool both = (blk.first_medium == a && blk.second_medium == b) ||
                            (blk.first_medium == b && blk.second_medium == a);
          EXPECT_EQ(both, holds) << "pass " << pass << " component " << c << " sample " << n
                                 << ": E" << e;
          if (!holds) expect_block(blk, a, NONE, 0.0f, "untouched element");
        }
      }
    }
  }
}

TEST_F(CellPassTest, UniformRuleMetalCodes) {
  const uint16_t lossy = add_medium(uniform(LOSSY_METAL));
  auto pec_y = dielectric(2.0f);
  pec_y->component_kind = {MEDIUM, PEC, MEDIUM};
  const uint16_t half_pec = add_medium(pec_y);
  paint_all(add_structure(lossy));
  CellMaterialRecord r = run();  // default lossy method: surface impedance
  for (int c = 0; c < 3; ++c) EXPECT_EQ(r.blocks[c].first_medium, PEC_CODE);
  sim.subpixel_method.lossy_metal = SUBPIXEL_VOLUMETRIC_AVERAGING;
  r = run();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(r.blocks[c].first_medium, lossy);
  sim.structures[0]->medium_index = half_pec;
  r = run();
  EXPECT_EQ(r.blocks[0].first_medium, half_pec);
  EXPECT_EQ(r.blocks[1].first_medium, PEC_CODE);
  EXPECT_EQ(r.blocks[2].first_medium, half_pec);
}

TEST_F(CellPassTest, ThreeMediaAreStaircasedToTheLocation) {
  const uint16_t a = add_medium(dielectric(2.0f));
  const uint16_t b = add_medium(dielectric(3.0f));
  const int32_t sa = add_structure(a);
  const int32_t sb = add_structure(b);
  paint(E, 0, {0, 3, 4}, sa);
  paint(E, 0, {5, 6}, sb);
  const CellMaterialRecord r = run();
  expect_block(r.blocks[0], a, NONE, 0.0f, "three media");
}

TEST_F(CellPassTest, ConformalMetalSamplesAreRemoved) {
  // Default methods: PEC conformal, lossy metal surface impedance.
  const uint16_t d = add_medium(dielectric(2.0f));
  const uint16_t lossy = add_medium(uniform(LOSSY_METAL));
  const int32_t sd = add_structure(d);
  const int32_t sp = add_structure(PEC_CODE);
  const int32_t sl = add_structure(lossy);
  // Location in PEC: PEC.
  paint(E, 0, {0, 1}, sp);
  paint(E, 0, {2, 3}, sd);
  CellMaterialRecord r = run();
  expect_block(r.blocks[0], PEC_CODE, NONE, 0.0f, "location in PEC");
  // Location in the dielectric, element meets PEC, lossy metal and vacuum
  // elsewhere: the metal leaves, two media remain -> integrated ... unless
  // only one medium is left: staircased to its own code.
  grid.samples.assign(1000, -1);
  paint_all(sd);
  paint(E, 0, {1, 5}, sp);
  paint(E, 0, {7}, sl);
  r = run();
  expect_block(r.blocks[0], d, NONE, 0.0f, "one medium left");
  // Location in the lossy metal: PEC.
  paint(E, 0, {0}, sl);
  r = run();
  expect_block(r.blocks[0], PEC_CODE, NONE, 0.0f, "location in lossy metal");
}

TEST_F(CellPassTest, FaceCentreRuleOfStaircasedPec) {
  sim.subpixel_method.pec = SUBPIXEL_STAIRCASING;
  const uint16_t d = add_medium(dielectric(2.0f));
  const int32_t sd = add_structure(d);
  const int32_t sp = add_structure(PEC_CODE);
  // Inside PEC, samples 7 to 10 outside: the other medium.
  paint_all(sd);
  paint(E, 0, {0, 1, 2, 3, 4, 5, 6}, sp);
  CellMaterialRecord r = run();
  expect_block(r.blocks[0], d, NONE, 0.0f, "inside, sides outside");
  // Outside PEC, sample 7 inside: PEC.
  paint_all(sd);
  paint(E, 0, {7}, sp);
  r = run();
  expect_block(r.blocks[0], PEC_CODE, NONE, 0.0f, "outside, side inside");
  // Outside, PEC only at a corner: own medium.
  paint_all(sd);
  paint(E, 0, {3}, sp);
  r = run();
  expect_block(r.blocks[0], d, NONE, 0.0f, "outside, corner inside");
}

TEST_F(CellPassTest, NormalAxisRuleOfHeuristicPecStaircasing) {
  sim.subpixel_method.pec = SUBPIXEL_HEURISTIC_PEC_STAIRCASING;
  // PEC below x = 1.8: E_x of cell (1, 1, 1) at x = 1.5 is inside, its upper
  // end at x = 2 outside, and the surface normal is along x.
  add_structure(PEC_CODE, half_space(0, 1.8, true));
  rasterize();
  CellMaterialRecord r = run();
  expect_block(r.blocks[0], BG, NONE, 0.0f, "normal along the component");
  // PEC below y = 1.2: E_x at y = 1 is inside with a side sample outside,
  // the normal is along y: it stays PEC.
  sim.structures[0]->geometry = half_space(1, 1.2, true);
  rasterize();
  r = run();
  expect_block(r.blocks[0], PEC_CODE, NONE, 0.0f, "normal across the component");
}

TEST_F(CellPassTest, NormalAxisRuleWithAVanishingNormalUsesX) {
  // PEC below y = 1.8 with its surface normal along y, and the y maximum
  // clipping plane at 1.2. E_x of cell (1, 2, 1) lies at y = 2, beyond the
  // plane: its normal loses the y component and vanishes, so the dominant
  // axis is x and E_x takes the vacuum at its upper end (along y it would
  // have stayed PEC).
  sim.subpixel_method.pec = SUBPIXEL_HEURISTIC_PEC_STAIRCASING;
  add_structure(PEC_CODE, half_space(1, 1.8, true));
  const int32_t pec = 0;
  paint_all(pec);
  paint(E, 0, {2}, -1, {1, 2, 1});
  CellMaterialRecord r = run({1, 2, 1});
  expect_block(r.blocks[0], PEC_CODE, NONE, 0.0f, "unclipped: normal along y");
  sim.extrusion_clipping.apply[3] = true;
  sim.extrusion_clipping.bounds[1] = {-1e20, 1.2};
  sim.extrusion_clipping.tolerance[3] = 2.384185791015625e-07;
  r = run({1, 2, 1});
  expect_block(r.blocks[0], BG, NONE, 0.0f, "clipped: vanishing normal, axis x");
}

TEST_F(CellPassTest, NormalAxisRuleAsksTheSurfacesEvenOutsideTheMetal) {
  // E_x of cell (1, 1, 1) lies in a dielectric sphere marked as a sheet
  // normal to z, and its element meets PEC at one corner. The surface
  // normals of the structures at the samples are taken before the location's
  // medium is looked at, so the sphere's missing cross-section ends the run
  // although the component keeps its own medium.
  sim.subpixel_method.pec = SUBPIXEL_HEURISTIC_PEC_STAIRCASING;
  const uint16_t d = add_medium(dielectric(2.0f));
  auto sheet = std::make_shared<Sphere>(make_translation(1.5, 1.0, 1.0), 0.9);
  sheet->is_2d = true;
  sheet->axis = 2;
  const int32_t ss = add_structure(d, sheet);
  const int32_t sp = add_structure(PEC_CODE);
  paint_all(ss);
  paint(E, 0, {5}, sp);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), FATAL);
  // Not a sheet: the location outside the metal keeps its medium.
  sheet->is_2d = false;
  expect_block(run().blocks[0], d, NONE, 0.0f, "outside the metal");
}

TEST_F(CellPassTest, CustomMediaSharingAnIdentifierMerge) {
  auto ma = dielectric(2.0f);
  auto mb = dielectric(2.5f);
  ma->subpixel_identifier = 7;
  mb->subpixel_identifier = 7;
  const uint16_t a = add_medium(ma);
  const uint16_t b = add_medium(mb);
  const int32_t sa = add_structure(a);
  const int32_t sb = add_structure(b);
  // Staircasing everywhere keeps the geometry out of it.
  sim.subpixel_method.dielectric = SUBPIXEL_STAIRCASING;
  sim.subpixel_method.lossy_metal = SUBPIXEL_STAIRCASING;
  paint(E, 0, {0, 1, 2, 3, 4, 5}, sa);
  paint(E, 0, {6, 7, 8, 9, 10}, sb);
  CellMaterialRecord r = run();
  EXPECT_EQ(r.blocks[0].first_medium, a) << "without the flag no merge";
  sim.has_subpixel_identifiers = true;
  r = run();
  expect_block(r.blocks[0], b, NONE, 0.0f, "merged to the higher structure");
  // Different identifiers stay apart.
  mb->subpixel_identifier = 8;
  r = run();
  EXPECT_EQ(r.blocks[0].first_medium, a);
}

TEST_F(CellPassTest, FullyAnisotropicRule) {
  const uint16_t fa =
      add_medium(fully_anisotropic({2, 0, 0, 0, 3, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const uint16_t d = add_medium(dielectric(5.0f));
  const int32_t sfa = add_structure(fa);
  const int32_t sd = add_structure(d);
  paint_all(sd);
  paint(E, 0, {1}, sfa);
  CellMaterialRecord r = run();
  expect_block(r.blocks[0], fa, d, 0.5f, "anisotropic end");
  // Anisotropic only at the location: the lower end's medium.
  paint_all(sd);
  paint(E, 0, {0}, sfa);
  r = run();
  expect_block(r.blocks[0], d, NONE, 0.0f, "anisotropic location");
  // Anisotropic only at a corner: the location's medium.
  paint_all(sd);
  paint(E, 0, {5}, sfa);
  r = run();
  expect_block(r.blocks[0], d, NONE, 0.0f, "anisotropic corner");
}

TEST_F(CellPassTest, PlanarInterfaceFractionsAreTheExactClippedVolumes) {
  // Dielectric below x = 1.2 in a half space. Each electric element is a
  // bipyramid: a square cross-section (half width w = 1/2) through the
  // component's location and two apexes half a cell away along the axis.
  // Closed forms for the part beyond a plane at distance v0 from the
  // location: across the axis 1/2 - 3 v0 / (4 w) + v0^3 / (4 w^3), along the
  // axis (an apex tip of height h - v0) (1/2) ((h - v0) / h)^3.
  const uint16_t d = add_medium(dielectric(4.0f));
  add_structure(d, half_space(0, 1.2, true));
  rasterize();
  const double across = 0.5 - 3 * 0.2 / 2 + 0.008 / 0.5;  // v0 = 0.2: 0.216 is vacuum
  const double along = 0.5 * std::pow(0.2 / 0.5, 3);      // tip below x = 1.2: 0.032 dielectric
  for (int32_t scheme : {SCHEME_ADAPTIVE, SCHEME_ANALYTIC}) {
    settings.scheme = scheme;
    const CellMaterialRecord r = run();
    // E_x at x = 1.5 in vacuum; second medium the dielectric.
    EXPECT_EQ(r.blocks[0].first_medium, BG);
    EXPECT_EQ(r.blocks[0].second_medium, d);
    EXPECT_NEAR(r.blocks[0].fraction, along, 1e-6) << scheme;
    // E_y and E_z at x = 1 in the dielectric; second medium vacuum.
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(r.blocks[c].first_medium, d);
      EXPECT_EQ(r.blocks[c].second_medium, BG);
      EXPECT_NEAR(r.blocks[c].fraction, across, 1e-6) << scheme;
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(std::fabs(r.blocks[c].normal[0]), 1.0f, 1e-6f);
      EXPECT_EQ(r.blocks[c].normal[1], 0.0f);
      EXPECT_EQ(r.blocks[c].normal[2], 0.0f);
    }
  }
  // Sampled: within a Monte Carlo tolerance of the exact value. E_x's tip
  // (3 % of the element) is finer than the first eight points of a
  // tetrahedron resolve, so it may vanish entirely.
  settings.scheme = SCHEME_SAMPLED;
  const CellMaterialRecord r = run();
  EXPECT_NEAR(r.blocks[0].fraction, along, 0.035);
  EXPECT_NEAR(r.blocks[1].fraction, across, 0.05);
}

TEST_F(CellPassTest, ContourPathEdgeFraction) {
  sim.subpixel_method.dielectric = SUBPIXEL_CONTOUR_PATH_AVERAGING;
  const uint16_t d = add_medium(dielectric(4.0f));
  add_structure(d, half_space(0, 1.2, true));
  rasterize();
  const CellMaterialRecord r = run();
  // E_x's edge from x = 1 to 2: the dielectric covers 0.2 of it.
  EXPECT_NEAR(r.blocks[0].edge_fraction, 0.2, 1e-6);
  // E_y's edge at x = 1 lies wholly in the dielectric.
  EXPECT_EQ(r.blocks[1].edge_fraction, 0.0f);
}

TEST_F(CellPassTest, ContourPathEdgeIgnoresRemovedMetal) {
  // The lower end of E_x lies in conformal PEC (a later structure): it is
  // removed, and the edge fraction must come from the dielectric's surface,
  // not from the PEC box that holds the highest structure index there.
  sim.subpixel_method.dielectric = SUBPIXEL_CONTOUR_PATH_AVERAGING;
  settings.scheme = SCHEME_ADAPTIVE;
  const uint16_t d = add_medium(dielectric(4.0f));
  add_structure(d, half_space(0, 1.7, true));  // dielectric below x = 1.7
  add_structure(PEC_CODE, box_geometry({0.9, 0.9, 0.9}, {1.1, 1.1, 1.1}));
  rasterize();
  const CellMaterialRecord r = run();
  // Samples: 0 at x = 1.5 (dielectric), 1 at x = 1 (PEC, removed), 2 at
  // x = 2 (vacuum).
  int32_t t[3];
  uint16_t codes[3] = {d, NONE, BG};
  Point3 raw[3], query[3];
  SamplePoint points[3];
  for (int n = 0; n < 3; ++n) {
    double p[3];
    stencil_position(coords, 1, 1, 1, CELL_STENCIL[0][0][n], p);
    raw[n] = query[n] = Point3{p[0], p[1], p[2]};
    t[n] = stencil_structure(grid, 1, 1, 1, CELL_STENCIL[0][0][n]);
  }
  ASSERT_EQ(t[1], 1);
  expect_block(r.blocks[0], d, BG, r.blocks[0].fraction, "two media after the removal");
  const double g = evaluate_integrator(edge_integrator(settings), sim, SCHEME_ADAPTIVE, t, 0, codes,
                                       0, *sim.structures[0], raw, query, points);
  EXPECT_EQ(r.blocks[0].edge_fraction, static_cast<float>(1.0 - g));
  // The dielectric's plane x = 1.7 leaves the vacuum 0.3 of the edge.
  EXPECT_NEAR(r.blocks[0].edge_fraction, 0.3, 1e-6);
}

TEST_F(CellPassTest, SheetAcrossTheComponentUsesTheFaceElement) {
  const uint16_t d = add_medium(dielectric(4.0f));
  // A sheet in the plane z = 1 covering x < 1.2, normal axis z. For E_x the
  // five face points (samples 0, 1, 8, 2, 10) lie in that plane.
  auto sheet = box_geometry({-50, -50, 1}, {1.2, 50, 1});
  sheet->is_2d = true;
  sheet->axis = 2;
  const int32_t s = add_structure(d, sheet);
  // The sheet's medium only off the face: no interface.
  paint(E, 0, {3, 4, 7}, s);
  CellMaterialRecord r = run();
  expect_block(r.blocks[0], BG, NONE, 0.0f, "sheet medium off the face");
  // The same samples with the sheet's axis along the component: the volume
  // element sees them.
  sheet->axis = 0;
  r = run();
  EXPECT_EQ(r.blocks[0].second_medium, d);
  sheet->axis = 2;
  // Painted by geometry: the face is the diamond 1, 8, 2, 10 around the
  // location (half diagonals 1/2); the sheet covers its tip x < 1.2 around
  // sample 1, (0.2 / 0.5)^2 of the left half: 0.08 of the face.
  rasterize();
  r = run();
  EXPECT_EQ(r.blocks[0].first_medium, BG);
  EXPECT_EQ(r.blocks[0].second_medium, d);
  EXPECT_NEAR(r.blocks[0].fraction, 0.08, 1e-6);
  EXPECT_NEAR(std::fabs(r.blocks[0].normal[0]), 1.0f, 1e-6f);
}

// The settling face also names its metal in the block: slot 0's face is a
// lossy metal's, slot 3's a PEC's.
TEST_F(CellPassTest, ConformalSettlingOfAnElectricComponent) {
  size_conformal();
  const uint16_t d = add_medium(dielectric(3.0f));
  const uint16_t lossy = add_medium(uniform(LOSSY_METAL));
  struct Case {
    float slot0, slot3;
    uint16_t first, second;
    float fraction;
    uint16_t metal;
    const char* what;
  };
  const float just_open = 0.99999988079071044921875f;
  const Case cases[] = {
      {1.0f, just_open, d, PEC_CODE, 1.0f - just_open, PEC_CODE, "0.9999999 settles"},
      {1.0f, 1.0f, BG, NONE, 0.0f, NONE, "fully open faces leave it to the rules"},
      {0.00048828125f, 0.5f, d, PEC_CODE, 1.0f - 0.00048828125f, lossy, "2^-11 is a side"},
      {0.000244140625f, 0.5f, PEC_CODE, NONE, 0.0f, NONE, "below 2^-11 closed"},
      {0.25f, 0.5f, d, PEC_CODE, 0.75f, lossy, "the first flagged slot settles"},
  };
  for (const Case& c : cases) {
    conformal.records.clear();
    conformal.index_words.assign(3, 3, 3);
    conformal.flag_bytes.assign(3, 3, 3);
    ConformalFaceRecord& r0 = add_face_record({1, 1, 1}, 2);  // slot 0 of E_x: face z
    r0.side_values[0] = c.slot0;
    r0.side_media[0] = d;
    r0.medium = lossy;
    ConformalFaceRecord& r3 = add_face_record({1, 1, 1}, 1);  // slot 3 of E_x: face y
    r3.side_values[3] = c.slot3;
    r3.side_media[3] = d;
    r3.medium = PEC_CODE;
    flag(0, 0);
    flag(0, 3);
    const CellMaterialRecord r = run();
    expect_block(r.blocks[0], c.first, c.second, c.fraction, c.what);
    EXPECT_EQ(r.blocks[0].conformal_metal, c.metal) << c.what;
    EXPECT_EQ(r.blocks[0].wedge_value, 0.0f) << c.what;
  }
}

TEST_F(CellPassTest, ConformalWedgeValueOfAnElectricComponent) {
  size_conformal();
  struct Case {
    float angle[4];
    int axis[4];
    float expected;
    const char* what;
  };
  const float pi = 3.1415927f;
  const Case cases[] = {
      {{pi, pi, pi, pi}, {1, 1, 1, 1}, 0.0f, "no edge"},
      {{1.5707963f, pi, pi, 0.0f}, {1, 1, 1, 0}, 0.1f, "own-axis edge ignored"},
      {{0.0f, 0.0f, pi, pi}, {2, 1, 1, 1}, 0.1f, "tie: earlier slot"},
      {{pi, 0.5f, 1.0f, pi}, {2, 1, 1, 1}, 0.0f, "smallest angle not an edge angle"},
      {{pi, 0.0f, 1.5707963f, pi}, {2, 2, 2, 2}, 0.2f, "knife edge"},
  };
  // Slot q's face: 0 (cell, z), 1 (cell - e_z, y), 2 (cell - e_y, z), 3 (cell, y).
  const std::array<int64_t, 3> cells[4] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
  const int axes[4] = {2, 1, 2, 1};
  for (const Case& c : cases) {
    conformal.records.clear();
    conformal.index_words.assign(3, 3, 3);
    conformal.flag_bytes.assign(3, 3, 3);
    for (int q = 0; q < 4; ++q) {
      ConformalFaceRecord& r = add_face_record(cells[q], axes[q]);
      r.edge_angle = c.angle[q];
      r.edge_axis = c.axis[q];
      r.dielectric_weight = 0.1f * static_cast<float>(q + 1);
      flag(0, q);
    }
    const CellMaterialRecord r = run();
    EXPECT_FLOAT_EQ(r.blocks[0].wedge_value, c.expected) << c.what;
    expect_block(r.blocks[0], BG, NONE, 0.0f, c.what);
  }
}

// A cell inside one structure, between two such cells along z, still gets
// its own conformal reading: its record is not its neighbour's.
TEST_F(CellPassTest, ConformalDataIsReadAtEveryCellOfARow) {
  size_conformal();
  const uint16_t d = add_medium(dielectric(3.0f));
  ConformalFaceRecord& r0 = add_face_record({1, 1, 1}, 2);  // slot 0 of E_x: face z
  r0.side_values[0] = 0.25f;
  r0.side_media[0] = d;
  flag(0, 0);
  conformal.index_word(conformal.cell_position(1, 1, 1), 0) = CONFORMAL_CLOSED_BIT;
  const IndexRange row[3] = {{1, 2}, {1, 2}, {0, 3}};
  run_box(row);
  ASSERT_EQ(sink.records.size(), 3u);
  for (int64_t k : {0, 2}) {
    const CellMaterialRecord& r = sink.records[{1, 1, k}];
    for (int b = 0; b < 6; ++b) expect_block(r.blocks[b], BG, NONE, 0.0f, "plain neighbour");
  }
  const CellMaterialRecord& r = sink.records[{1, 1, 1}];
  expect_block(r.blocks[0], d, PEC_CODE, 0.75f, "settled by its face");
  expect_block(r.blocks[3], PMC_CODE, NONE, 0.0f, "closed face");
}

TEST_F(CellPassTest, ConformalMagneticComponents) {
  size_conformal();
  const uint16_t lossy = add_medium(uniform(LOSSY_METAL));
  // H_x: closed whatever the rest of the word; H_y: a record; H_z: none.
  const int64_t p = conformal.cell_position(1, 1, 1);
  ConformalFaceRecord& r = add_face_record({1, 1, 1}, 1);
  r.fraction = 0.375f;
  r.medium = lossy;
  r.lossy_weight = 2.5f;
  r.edge_angle = static_cast<float>(1.5707963267948966);
  r.geometric_weight = 0.125f;
  conformal.index_word(p, 0) = CONFORMAL_CLOSED_BIT | 12345u;
  const CellMaterialRecord out = run();
  expect_block(out.blocks[3], PMC_CODE, NONE, 0.0f, "closed");
  EXPECT_EQ(out.blocks[4].first_medium, lossy);
  EXPECT_EQ(out.blocks[4].fraction, 0.375f);
  EXPECT_EQ(out.blocks[4].lossy_weight, 2.5f);
  EXPECT_EQ(out.blocks[4].wedge_value, 0.125f);
  expect_block(out.blocks[5], BG, NONE, 0.0f, "no record");
}

TEST_F(CellPassTest, ConformalReadingSkippedBesideAnAnisotropicMedium) {
  size_conformal();
  const uint16_t fa =
      add_medium(fully_anisotropic({2, 0, 0, 0, 3, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const int32_t s = add_structure(fa);
  paint(E, 0, {5}, s);
  ConformalFaceRecord& r = add_face_record({1, 1, 1}, 2);
  r.side_values[0] = 0.0f;
  r.edge_angle = 0.0f;
  r.edge_axis = 2;
  r.dielectric_weight = 0.5f;
  flag(0, 0);
  CellMaterialRecord out = run();
  expect_block(out.blocks[0], BG, NONE, 0.0f, "anisotropic present");
  EXPECT_EQ(out.blocks[0].wedge_value, 0.0f);
  // Likewise when the whole cell lies in the anisotropic medium.
  paint_all(s);
  out = run();
  expect_block(out.blocks[0], fa, NONE, 0.0f, "anisotropic everywhere");
  EXPECT_EQ(out.blocks[0].wedge_value, 0.0f);
}

TEST_F(CellPassTest, FlaggedFaceWithoutARecordIsFatal) {
  size_conformal();
  flag(0, 1);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), FATAL);
}

TEST_F(CellPassTest, StaircasedPmcFaceCentreRule) {
  sim.has_pmc = true;
  const int32_t s = add_structure(PMC_CODE);
  paint(H, 0, {7}, s);
  paint(H, 1, {3}, s);
  const CellMaterialRecord r = run();
  expect_block(r.blocks[3], PMC_CODE, NONE, 0.0f, "side middle in PMC");
  expect_block(r.blocks[4], BG, NONE, 0.0f, "corner in PMC");
}

// The whole engine on a scene with a sphere and an overlapping box: the same
// bits for every thread count and for a 2 x 2 x 2 split into subdomains.
class CellPassInvariants : public ::testing::TestWithParam<int32_t> {};

Simulation sphere_scene() {
  Simulation sim;
  for (int a = 0; a < 3; ++a) {
    sim.simulation_bounds[a] = {-1.0, 1.0};
    sim.simulation_size[a] = 2.0;
  }
  sim.bounds_tolerance = 2.384185791015625e-07;
  sim.media.push_back(dielectric(4.0f, 3.0f, 2.5f, 1e-4f, 0.0f, 0.0f));
  sim.media.push_back(dielectric(2.25f));
  auto sphere = std::make_shared<Structure>();
  sphere->geometry = std::make_shared<Sphere>(make_translation(0.05, -0.02, 0.03), 0.61);
  sphere->medium_index = 0;
  auto box = std::make_shared<Structure>();
  box->geometry = box_geometry({0.1, -0.7, -0.3}, {0.83, 0.2, 0.45});
  box->medium_index = 1;
  sim.structures = {sphere, box};
  return sim;
}

YeeGrid grid_of(int n) {
  YeeGrid yee;
  for (int a = 0; a < 3; ++a) {
    yee.num_cells[a] = static_cast<uint64_t>(n);
    for (int i = 0; i <= n; ++i) {
      // Mildly non-uniform steps.
      const double s = -1.0 + 2.0 * i / n;
      yee.boundaries[a].push_back(static_cast<float>(s + 0.02 * std::sin(3.0 * s + a)));
    }
    const auto& b = yee.boundaries[a];
    yee.centers[a].push_back(b[0] - 0.5f * (b[n] - b[n - 1]));
    for (int i = 0; i < n; ++i) yee.centers[a].push_back(0.5f * (b[i] + b[i + 1]));
  }
  return yee;
}

std::vector<FrequencyResult> compute(const Simulation& sim, const YeeGrid& yee,
                                     const SubpixelSettings& settings, int64_t threads,
                                     std::array<int64_t, 6> span, const std::vector<float>& freqs) {
  std::vector<FrequencyResult> results;
  compute_subdomain(&settings, &threads, yee, sim, span, freqs, results);
  return results;
}

bool same_bits(const CellCoefficients& a, const CellCoefficients& b) {
  return std::memcmp(&a, &b, sizeof(CellCoefficients)) == 0;
}

TEST_P(CellPassInvariants, SameBitsForThreadCountsRunsAndSplits) {
  const Simulation sim = sphere_scene();
  const int n = 12;
  const YeeGrid yee = grid_of(n);
  SubpixelSettings settings;
  build_fraction_integrators(settings);
  settings.scheme = GetParam();
  const std::vector<float> freqs = {1e14f, 3e14f};
  const std::array<int64_t, 6> whole = {0, n, 0, n, 0, n};
  const auto reference = compute(sim, yee, settings, 1, whole, freqs);
  ASSERT_EQ(reference.size(), 2u);

  // Some cells are averaged at all.
  int averaged = 0;
  for (const auto& cell : reference[0].cells) {
    const float v = cell.eps[0].real();
    if (v != 1.0f && v != 4.0f && v != 2.25f) ++averaged;
  }
  EXPECT_GT(averaged, 50);

  for (int64_t threads : {2, 8, 1}) {
    const auto again = compute(sim, yee, settings, threads, whole, freqs);
    for (size_t f = 0; f < freqs.size(); ++f) {
      for (size_t p = 0; p < again[f].cells.size(); ++p) {
        ASSERT_TRUE(same_bits(again[f].cells[p], reference[f].cells[p]))
            << "threads " << threads << " cell " << p;
      }
    }
  }

  const int64_t h = n / 2;
  for (int64_t x0 : {int64_t{0}, h})
    for (int64_t y0 : {int64_t{0}, h})
      for (int64_t z0 : {int64_t{0}, h}) {
        const auto part =
            compute(sim, yee, settings, 2, {x0, x0 + h, y0, y0 + h, z0, z0 + h}, freqs);
        for (size_t f = 0; f < freqs.size(); ++f) {
          for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < h; ++j)
              for (int64_t k = 0; k < h; ++k) {
                const auto& a = part[f].cells[static_cast<size_t>((i * h + j) * h + k)];
                const auto& b =
                    reference[f]
                        .cells[static_cast<size_t>(((x0 + i) * n + (y0 + j)) * n + (z0 + k))];
                ASSERT_TRUE(same_bits(a, b)) << "split at " << x0 << y0 << z0;
              }
        }
      }
  release_fraction_integrators(settings);
}

INSTANTIATE_TEST_SUITE_P(Schemes, CellPassInvariants,
                         ::testing::Values(SCHEME_ADAPTIVE, SCHEME_ANALYTIC, SCHEME_SAMPLED));

}  // namespace
}  // namespace vexlam
