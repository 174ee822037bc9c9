#include "subpixel/conformal_post_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "medium_builders.h"
#include "model/simulation.h"

namespace vexlam {
namespace {

const char* const FATAL = "An internal error has occured\\. Please contact Stelvanorix support\\.";

ConformalFaceRecord pec_record(float fraction, std::array<float, 4> sides,
                               std::array<float, 4> limits = {1, 1, 1, 1}) {
  ConformalFaceRecord r;
  r.fraction = fraction;
  r.medium = MEDIUM_INDEX_PEC;
  for (int k = 0; k < 4; ++k) {
    r.side_values[k] = sides[k];
    r.side_limits[k] = limits[k];
  }
  return r;
}

// Post-pass A on one record.
ConformalFaceRecord adjusted(const Simulation& sim, const ConformalFaceRecord& r) {
  ConformalMetalData d;
  d.records.push_back(r);
  d.has_records = true;
  adjust_conformal_fractions(sim, d);
  return d.records[0];
}

Simulation with_courant_scaling(float c) {
  Simulation sim;
  sim.courant_scaling = c;
  return sim;
}

TEST(AdjustConformalFractions, RaisesOpenFractionsToTheStabilityLimit) {
  // lim = r / (1.9 s^2), s = max(1, 1 / courant_scaling), r the most open
  // side relative to its limit; fractions below lim / 100 close.
  const std::array<float, 4> sides = {1.0f, 0.5f, 0.0f, 0.2f};
  struct Case {
    float courant, fraction;
    double expected;
  };
  const double lim1 = 1.0 / 1.9, lim2 = 0.25 / 1.9;
  const Case cases[] = {
      {1.0f, 0.3f, lim1},   {1.0f, 0.6f, 0.6},
      {1.0f, 0.004f, 0.0},  {0.5f, 0.1f, lim2},
      {0.5f, 0.3f, 0.3},    {0.5f, 0.001f, 0.0},
      {2.0f, 0.3f, lim1},   {std::numeric_limits<float>::quiet_NaN(), 0.3f, lim1},
      {1.0f, 0.0004f, 0.0},
  };
  for (const Case& c : cases) {
    const Simulation sim = with_courant_scaling(c.courant);
    const ConformalFaceRecord r = adjusted(sim, pec_record(c.fraction, sides));
    EXPECT_FLOAT_EQ(r.fraction, static_cast<float>(c.expected)) << c.courant << " " << c.fraction;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(r.side_values[k], c.expected == 0.0 ? 0.0f : sides[k]) << k;
    }
  }
}

TEST(AdjustConformalFractions, SidesCountRelativeToTheirPermittivityLimit) {
  const Simulation sim = with_courant_scaling(1.0f);
  // 0.9 / 3 = 0.3; a fully open side counts with a limit of at most 1.
  EXPECT_FLOAT_EQ(adjusted(sim, pec_record(0.1f, {0.9f, 0, 0, 0}, {3, 1, 1, 1})).fraction,
                  static_cast<float>(0.3 / 1.9));
  EXPECT_FLOAT_EQ(adjusted(sim, pec_record(0.1f, {1.0f, 0, 0, 0}, {3, 1, 1, 1})).fraction,
                  static_cast<float>(1.0 / 1.9));
  // Closed sides: no limit at all, the fraction stays (2^-11 itself is not
  // closed).
  EXPECT_EQ(adjusted(sim, pec_record(0.3f, {0, 0, 0, 0})).fraction, 0.3f);
  EXPECT_EQ(adjusted(sim, pec_record(0.00048828125f, {0, 0, 0, 0})).fraction, 0.00048828125f);
  EXPECT_EQ(adjusted(sim, pec_record(0.00048828f, {0, 0, 0, 0})).fraction, 0.0f);
}

TEST(AdjustConformalFractions, SurfaceImpedanceLowersTheLimit) {
  Simulation sim = with_courant_scaling(1.0f);
  auto metal = testing_media::uniform(LOSSY_METAL);
  metal->lossy_metal_scalar = 0.01f;
  sim.media.push_back(metal);
  const std::array<float, 4> sides = {1.0f, 0.5f, 0.0f, 0.2f};
  auto lossy = [&](float fraction, float weight) {
    ConformalFaceRecord r = pec_record(fraction, sides);
    r.medium = 0;
    r.lossy_weight = weight;
    return adjusted(sim, r);
  };
  // t = 0.01: the limit drops by t; a negligible fraction opens to it.
  ConformalFaceRecord r = lossy(0.0004f, 1.0f);
  EXPECT_FLOAT_EQ(r.fraction, static_cast<float>(1.0 / 1.9 - 0.01));
  EXPECT_EQ(r.lossy_weight, 1.0f);
  EXPECT_EQ(r.side_values[1], 0.5f);
  EXPECT_FLOAT_EQ(lossy(0.3f, 1.0f).fraction, static_cast<float>(1.0 / 1.9 - 0.01));
  EXPECT_EQ(lossy(0.6f, 1.0f).fraction, 0.6f);
  // t = 0.005 below lim / 100: closed completely.
  r = lossy(0.0004f, 0.5f);
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_EQ(r.lossy_weight, 0.0f);
  for (float v : r.side_values) EXPECT_EQ(v, 0.0f);
  // Without a lossy weight the record is a PEC-like one.
  r = lossy(0.0004f, 0.0f);
  EXPECT_EQ(r.fraction, 0.0f);
  for (float v : r.side_values) EXPECT_EQ(v, 0.0f);
}

// A 3 x 3 x 3 subdomain whose E_x at cell (1, 1, 1) has the faces of the
// four slots: (X, z) side 0, (X - e_z, y) side 1, (X - e_y, z) side 2,
// (X, y) side 3.
struct GroupScene {
  ConformalMetalData d;
  GroupScene() {
    d.cell_dims[0] = d.cell_dims[1] = d.cell_dims[2] = 3;
    d.index_words.assign(3, 3, 3);
    d.flag_bytes.assign(3, 3, 3);
    d.edge_words.assign(4, 4, 4);
  }
  static constexpr std::array<std::array<int64_t, 4>, 4> FACES = {
      {{1, 1, 1, 2}, {1, 1, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 1}}};
  // Gives slot q a face record whose side q is `value`; the other sides 0.7.
  void add(int q, float value) {
    const auto& f = FACES[q];
    ConformalFaceRecord r = pec_record(0.5f, {0.7f, 0.7f, 0.7f, 0.7f});
    r.side_values[q] = value;
    d.index_word(d.cell_position(f[0], f[1], f[2]), static_cast<int>(f[3])) =
        CONFORMAL_RECORD_BIT | static_cast<uint32_t>(d.records.size());
    d.records.push_back(r);
    d.has_records = true;
    d.flag_byte(d.cell_position(1, 1, 1), 0, q) = 1;
  }
  float side(int q) const {
    const auto& f = FACES[q];
    const uint32_t w = d.index_word(d.cell_position(f[0], f[1], f[2]), static_cast<int>(f[3]));
    return d.records[w & CONFORMAL_RECORD_POSITION_MASK].side_values[q];
  }
  void run() {
    const IndexRange box[3] = {{5, 8}, {2, 5}, {7, 10}};
    equalise_shared_sides(d, box, 5, 2, 7);
  }
};

TEST(EqualiseSharedSides, SidesMeetingAtAnEdgeAgree) {
  struct Case {
    std::vector<std::pair<int, float>> slots;
    float expected;
  };
  const Case cases[] = {
      {{{0, 0.3f}, {1, 0.6f}, {2, 1.0f}, {3, 0.8f}}, 1.0f},
      {{{0, 0.3f}, {1, 0.0004f}, {3, 1.0f}}, 0.0f},
      {{{1, 0.00048828125f}, {2, 0.4f}}, 0.4f},  // 2^-11 is not nearly closed
      {{{2, 0.0002f}}, 0.0f},
      {{{3, 0.25f}}, 0.25f},
  };
  for (const Case& c : cases) {
    GroupScene g;
    for (const auto& [q, v] : c.slots) g.add(q, v);
    g.run();
    for (const auto& [q, v] : c.slots) {
      EXPECT_EQ(g.side(q), c.expected) << q << " " << v;
    }
    // The records' other sides belong to groups without flags here.
    for (const ConformalFaceRecord& r : g.d.records) {
      int changed = 0;
      for (float v : r.side_values) changed += v != 0.7f;
      EXPECT_LE(changed, 1);
      EXPECT_EQ(r.fraction, 0.5f);
    }
  }
}

TEST(EqualiseSharedSidesDeath, AFlagWithoutARecordIsAnInternalError) {
  GroupScene g;
  g.add(0, 0.5f);
  g.d.flag_byte(g.d.cell_position(1, 1, 1), 0, 2) = 1;  // the face (X - e_y, z) has no record
  EXPECT_EXIT(g.run(), ::testing::ExitedWithCode(1), FATAL);
}

}  // namespace
}  // namespace vexlam
