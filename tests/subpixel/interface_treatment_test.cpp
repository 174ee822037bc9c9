#include "subpixel/interface_treatment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/constants.h"
#include "common/fatal_test_support.h"
#include "subpixel/medium_builders.h"

namespace vexlam {
namespace {

using namespace testing_media;

// A lossy Lorentz pole a = -g + i w0, r = -i s w0: the real permittivity is
// above 1 below the resonance w0 and below 1 above it.
constexpr float LOW_F = 1e13f;
// The resonance is at 1e15 in the same unit (w0 = 2 pi 1e15), so LOW_F lies a hundred times below
// it and HIGH_F ten times above.
constexpr float HIGH_F = 1e16f;

struct Media {
  std::vector<std::shared_ptr<MediumModel>> list;
  static constexpr uint16_t EPS2 = 0;            // dielectric 2
  static constexpr uint16_t EPS4 = 1;            // dielectric 4
  static constexpr uint16_t LOW_INF = 2;         // eps_inf 0.5 (staircased as metal-like)
  static constexpr uint16_t RESONANT = 3;        // a pole: Re(eps) < 1 at HIGH_F, > 1 at LOW_F
  static constexpr uint16_t LOSSY = 4;           // uniformly LOSSY_METAL
  static constexpr uint16_t CUSTOM_Y_OFF = 5;    // custom, subpixel off on y
  static constexpr uint16_t CUSTOM_ON = 6;       // custom, subpixel on everywhere
  static constexpr uint16_t JUST_BELOW_ONE = 7;  // eps_inf exactly 0.99999988
  static constexpr uint16_t NAN_INF = 8;         // eps_inf NaN
  static constexpr uint16_t PENETRABLE = 9;      // LOSSY_METAL on x only (mixed kinds)
  static constexpr uint16_t BELOW_THAT = 10;     // eps_inf one float below JUST_BELOW_ONE

  // The push order must match the position constants above: the tests pass only positions, so an
  // entry inserted in the middle would silently shift the media of later ones. New media go at the
  // end.
  Media() {
    list.push_back(dielectric(2.0f));
    list.push_back(dielectric(4.0f));
    list.push_back(dielectric(0.5f));
    auto res = dielectric(1.0f);
    // Lorentz oscillator at w0 = 2 pi 1e15: above w0 the real part is below 1.
    const float w0 = static_cast<float>(TWO_PI * 1e15);
    for (int c = 0; c < 3; ++c) add_pole(*res, c, {-1e13f, w0}, {0.0f, -0.5f * w0});
    list.push_back(res);
    list.push_back(uniform(LOSSY_METAL));
    auto cy = uniform(CUSTOM);
    // Off for component 1 only, so the same pair gives 0 when the table asks for component 1 and 3
    // for component 0.
    cy->subpixel = {true, false, true};
    list.push_back(cy);
    list.push_back(uniform(CUSTOM));
    // This is 1 - 2^-23, two float steps below 1. The limit is strict: this value is still
    // averaged (3), while the next float down, pushed last, is staircased (0).
    list.push_back(dielectric(0.99999988079071044921875f));
    // An ordered comparison with NaN is false, so a test of the form eps_inf < limit does not
    // catch it; the table expects 3, not 0.
    list.push_back(dielectric(std::numeric_limits<float>::quiet_NaN()));
    auto mixed = dielectric(1.5f);
    mixed->component_kind = {LOSSY_METAL, MEDIUM, MEDIUM};
    list.push_back(mixed);
    list.push_back(dielectric(std::nextafter(0.99999988079071044921875f, 0.0f)));
  }
};

// The defaults give each class its own code: 3 for dielectrics, 1 for lossy metals and 0 for
// metal-like media, so a row that takes the wrong branch shows up in the result.
SubpixelMethods methods(SubpixelMethod dielectric_method = SUBPIXEL_POLARIZED_AVERAGING,
                        SubpixelMethod metal = SUBPIXEL_STAIRCASING,
                        SubpixelMethod lossy = SUBPIXEL_VOLUMETRIC_AVERAGING) {
  SubpixelMethods m;
  m.dielectric = dielectric_method;
  m.metal = metal;
  m.lossy_metal = lossy;
  return m;
}

TEST(SelectInterfaceTreatment, ResonantMediumCrossesOneBetweenTheTwoFrequencies) {
  // Guards the fixture: the pole medium must be metal-like at HIGH_F only.
  const Media m;
  EXPECT_GT(m.list[Media::RESONANT]->permittivity_at(LOW_F, 0, 0, 0, 0).real(), 1.0f);
  EXPECT_LT(m.list[Media::RESONANT]->permittivity_at(HIGH_F, 0, 0, 0, 0).real(), 0.999f);
}

struct Case {
  const char* what;
  SubpixelMethods methods;
  bool normal_dominant;
  int component;
  float frequency;
  uint16_t first;
  uint16_t second;
  // Codes as the rows pin them: 0 staircasing, 1 volumetric averaging, 3 polarized averaging, 4
  // contour path, 5 a PEC as second medium only.
  int32_t expected;
};

TEST(SelectInterfaceTreatment, DecisionTable) {
  const Media m;
  const SubpixelMethods def = methods();
  const uint16_t PEC = MEDIUM_INDEX_PEC;
  const uint16_t BG = MEDIUM_INDEX_BACKGROUND;
  // Some rows fix the order of the rules. LOW_INF is paired with a volumetric metal method, so
  // treating it by that method would give 1; the expected 0 shows that the eps_inf limit decides
  // first.
  const Case cases[] = {
      {"PEC first staircases", def, false, 0, LOW_F, PEC, Media::EPS2, 0},
      {"PEC first wins over PEC second", def, false, 0, LOW_F, PEC, PEC, 0},
      {"PEC second is the PEC-adjacent rule", def, false, 0, LOW_F, Media::EPS2, PEC, 5},
      {"PEC second even with a lossy first", def, false, 0, LOW_F, Media::LOSSY, PEC, 5},
      {"two dielectrics, polarized", def, false, 0, LOW_F, Media::EPS2, Media::EPS4, 3},
      {"dielectric and background", def, true, 2, LOW_F, BG, Media::EPS4, 3},
      {"dielectric staircasing", methods(SUBPIXEL_STAIRCASING), false, 1, LOW_F, Media::EPS2, BG,
       0},
      {"contour path", methods(SUBPIXEL_CONTOUR_PATH_AVERAGING), false, 1, LOW_F, Media::EPS2, BG,
       4},
      {"custom first, subpixel off on y", def, false, 1, LOW_F, Media::CUSTOM_Y_OFF, Media::EPS2,
       0},
      {"custom first, subpixel on on x", def, false, 0, LOW_F, Media::CUSTOM_Y_OFF, Media::EPS2, 3},
      {"custom second, subpixel off on y", def, false, 1, LOW_F, Media::EPS2, Media::CUSTOM_Y_OFF,
       0},
      {"custom first on: second custom not examined", def, false, 1, LOW_F, Media::CUSTOM_ON,
       Media::CUSTOM_Y_OFF, 3},
      {"lossy volumetric", def, true, 0, LOW_F, Media::LOSSY, Media::EPS2, 1},
      {"lossy second volumetric", def, false, 0, LOW_F, Media::EPS2, Media::LOSSY, 1},
      {"lossy staircase-normal, dominant",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_STAIRCASING,
               SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL),
       true, 0, LOW_F, Media::LOSSY, BG, 0},
      {"lossy staircase-normal, tangential",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_STAIRCASING,
               SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL),
       false, 0, LOW_F, Media::LOSSY, BG, 1},
      {"lossy staircasing",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_STAIRCASING, SUBPIXEL_STAIRCASING), false, 0,
       LOW_F, BG, Media::LOSSY, 0},
      {"lossy on one component only is no lossy metal", def, false, 0, LOW_F, Media::PENETRABLE,
       Media::EPS2, 3},
      {"eps_inf below one staircases before poles",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_VOLUMETRIC_AVERAGING), false, 0, HIGH_F,
       Media::EPS2, Media::LOW_INF, 0},
      {"eps_inf exactly 0.99999988 is not below it", def, false, 0, LOW_F, Media::JUST_BELOW_ONE,
       Media::EPS2, 3},
      {"eps_inf one step below 0.99999988 staircases", def, false, 0, LOW_F, Media::BELOW_THAT,
       Media::EPS2, 0},
      {"NaN eps_inf passes", def, false, 0, LOW_F, Media::NAN_INF, Media::EPS2, 3},
      {"pole medium above one: dielectric",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_VOLUMETRIC_AVERAGING), false, 0, LOW_F,
       Media::RESONANT, BG, 3},
      {"pole medium below one: metal volumetric",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_VOLUMETRIC_AVERAGING), false, 0, HIGH_F, BG,
       Media::RESONANT, 1},
      {"pole medium below one: metal staircase-normal dominant",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL), true, 2, HIGH_F,
       Media::RESONANT, Media::EPS2, 0},
      {"pole medium below one: metal staircase-normal tangential",
       methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL), false, 2,
       HIGH_F, Media::RESONANT, Media::EPS2, 1},
      {"pole medium below one: metal staircasing", def, false, 0, HIGH_F, Media::RESONANT,
       Media::EPS2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_interface_treatment(m.list, c.methods, c.normal_dominant, c.component, 0, 0, 0,
                                         c.frequency, c.first, c.second),
              c.expected)
        << c.what;
  }
}

// The reason names the cell, the component and the lossy metal first, the
// medium it meets second, whichever side of the interface the metal is on.
TEST(SelectInterfaceTreatmentDeath, SurfaceImpedanceMetalAtAnInterface) {
  Media m;
  m.list[Media::EPS2]->label = "medium_list[0]";
  m.list[Media::LOSSY]->label = "medium_list[4]";
  const SubpixelMethods s =
      methods(SUBPIXEL_POLARIZED_AVERAGING, SUBPIXEL_STAIRCASING, SUBPIXEL_SURFACE_IMPEDANCE);
  const std::string reason = fatal_test::fatal_with_reason_text(
      "cell (3, -1, 7), E y: the lossy metal medium_list[4] meets medium_list[0] at an interface "
      "while \"lossy_metal\" is \"SurfaceImpedance\", which represents a lossy metal only by "
      "its conformal surface data");
  EXPECT_EXIT(
      select_interface_treatment(m.list, s, false, 1, 3, -1, 7, LOW_F, Media::EPS2, Media::LOSSY),
      ::testing::ExitedWithCode(1), reason);
  EXPECT_EXIT(
      select_interface_treatment(m.list, s, false, 1, 3, -1, 7, LOW_F, Media::LOSSY, Media::EPS2),
      ::testing::ExitedWithCode(1), reason);
}

TEST(SelectInterfaceTreatmentDeath, MediumPositionPastTheListIsAnInternalError) {
  const Media m;
  EXPECT_EXIT(
      select_interface_treatment(m.list, methods(), false, 0, 0, 0, 0, LOW_F, Media::EPS2, 200),
      ::testing::ExitedWithCode(1),
      fatal_test::fatal_with_reason_text("the medium index 200 names none of the 11 loaded media"));
}

}  // namespace
}  // namespace vexlam
