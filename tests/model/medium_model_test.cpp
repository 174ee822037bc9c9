#include "model/medium_model.h"

#include <gtest/gtest.h>

#include "common/fatal_test_support.h"

#include <cmath>
#include <complex>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "model/medium_loader.h"
#include "model_test_support.h"

namespace vexlam {
namespace {

using cd = std::complex<double>;
using model_test::FATAL;
using nlohmann::json;

constexpr double PI = 3.14159265358979323846;

// The error is relative and computed in double, so the check adds no float rounding of its own. A
// want of zero would demand an exact match.
void expect_close(std::complex<float> got, cd want, double rel, const std::string& what) {
  const double err = std::abs(cd(got.real(), got.imag()) - want);
  EXPECT_LE(err, rel * std::abs(want)) << what << ": got " << got << " want " << want;
}

// A Drude metal and a Lorentz oscillator in the textbook forms of the
// exp(-i w t) convention (positive imaginary part for loss), written as
// pole-residue pairs for the loader:
//   Drude:   eps_inf - wp^2 / (w^2 + i g w)
//            = poles a = 0 and a = -g with residues +wp^2/(2g) and -wp^2/(2g)
//   Lorentz: eps_inf + de w0^2 / (w0^2 - w^2 - i g w)
//            = pole a = -g/2 + i wd, residue -i de w0^2 / (2 wd), wd^2 = w0^2 - g^2/4
struct Textbook {
  double eps_inf = 1.0, sigma = 0.0;
  double wp = 1.3e16, g_drude = 1.0e14;
  double de = 2.0, w0 = 2 * PI * 3e14, g_lorentz = 2 * PI * 1e13;

  cd drude(double w) const { return -wp * wp / cd(w * w, g_drude * w); }
  cd lorentz(double w) const { return de * w0 * w0 / cd(w0 * w0 - w * w, -g_lorentz * w); }
  // sigma and EPSILON_0 must use the same length unit, since only their ratio enters. The term is
  // purely imaginary and falls as 1 / w.
  cd conductivity(double w) const { return cd(0.0, sigma / (w * EPSILON_0)); }

  json drude_poles() const {
    // The 2 in the divisor is there because pole_sum adds every pole together with its conjugate,
    // so a real pole counts twice.
    const double r = wp * wp / (2 * g_drude);
    return json::array({{0.0, 0.0, r, 0.0}, {-g_drude, 0.0, -r, 0.0}});
  }
  json lorentz_poles() const {
    // Needs w0 above g_lorentz / 2, or the root is not real. With the defaults w0 is 30 times
    // g_lorentz.
    const double wd = std::sqrt(w0 * w0 - g_lorentz * g_lorentz / 4);
    return json::array({{-g_lorentz / 2, wd, 0.0, -de * w0 * w0 / (2 * wd)}});
  }
};

TEST(MediumEvaluation, DrudeAndLorentzMatchTheirClosedForms) {
  Textbook t;
  t.eps_inf = 2.25;
  t.sigma = 3e-6;  // siemens per micrometre
  const json entry = {{"type", "Medium"},
                      {"permittivity", {t.eps_inf, 1.0, t.eps_inf}},
                      {"conductivity", {t.sigma, 0.0, 0.0}},
                      {"poles", {t.drude_poles(), t.lorentz_poles(), json::array()}}};
  // The outer pole list has one entry per component: Drude on x, Lorentz on y and none on z, which
  // stays a real constant.
  auto medium = load_medium(entry);
  ASSERT_EQ(medium->poles[0].size(), 2u);
  ASSERT_EQ(medium->poles[1].size(), 1u);
  // 3e14 is the Lorentz resonance itself, where that term is purely imaginary, de * w0 / g_lorentz
  // = 60. 3.05e14 lies half a line width above it, where the response changes quickly.
  for (double f : {1e14, 2.5e14, 3e14, 3.05e14, 8e14}) {
    const double w = 2 * PI * f;
    const cd want_x = t.eps_inf + t.conductivity(w) + t.drude(w);
    const cd want_y = 1.0 + t.lorentz(w);
    const cd want_z = cd(t.eps_inf, 0.0);
    const auto ff = static_cast<float>(f);
    // The cell differs from call to call on purpose: a uniform medium must give the same value
    // everywhere, negative indices included.
    expect_close(medium->permittivity_at(ff, 0, 5, -3, 7), want_x, 1e-5, "Drude x");
    expect_close(medium->permittivity_at(ff, 1, 0, 0, 0), want_y, 1e-4, "Lorentz y");
    expect_close(medium->permittivity_at(ff, 2, 0, 0, 0), want_z, 1e-7, "z");
    const auto tensor = evaluate_medium_at_frequency(*medium, 1, 2, 3, ff);
    expect_close(tensor[0], want_x, 1e-4, "tensor x");
    expect_close(tensor[4], want_y, 1e-4, "tensor y");
    expect_close(tensor[8], want_z, 1e-7, "tensor z");
    // Off-diagonal entries must be exactly zero, not merely small.
    for (int n : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(tensor[n], std::complex<float>(0.0f, 0.0f));
  }
}

TEST(MediumEvaluation, PoleSumFollowsTheStatedOperationOrder) {
  std::vector<Pole> poles = {Pole{{{-2.0e14f, 5.0e14f}}, {{1.0e15f, -3.0e14f}}},
                             Pole{{{-1.0e13f, 0.0f}}, {{4.0e14f, 0.0f}}}};
  const float f = 1.7e14f;
  // f is widened before the multiplication, so the reference value carries no float rounding
  // beyond that of f itself.
  const double w = static_cast<double>(f) * TWO_PI;
  cd s(0.0, 0.0);
  for (const Pole& p : poles) {
    const cd a(p.a[0]);
    const cd r(p.c[0]);
    s -= r / (a + cd(0.0, w));
    // The conjugate takes the pole and the residue but not i w, so this term is not the conjugate
    // of the one before.
    s -= std::conj(r) / (std::conj(a) + cd(0.0, w));
  }
  const std::complex<float> got = pole_sum(poles, 0, f);
  EXPECT_NEAR(got.real(), s.real(), 1e-6 * std::abs(s));
  EXPECT_NEAR(got.imag(), s.imag(), 1e-6 * std::abs(s));
  EXPECT_EQ(pole_sum({}, 0, f), std::complex<float>(0.0f, 0.0f));

  // A single real pole a = -g: -(r / (-g + i w) + conj(r) / (-g + i w)).
  const float g = 3.0e13f;
  const std::complex<float> r(2.0e14f, 1.0e14f);
  // Both denominators are equal for a real pole, so the imaginary part of r cancels and the sum is
  // -2 Re(r) / (-g + i w), here 4e14 / (3e13 - i w).
  const cd want = -(cd(r) / cd(-g, w) + std::conj(cd(r)) / cd(-g, w));
  const std::complex<float> one = pole_sum({Pole{{{-g, 0.0f}}, {r}}}, 0, f);
  EXPECT_NEAR(one.real(), want.real(), 1e-6 * std::abs(want));
  EXPECT_NEAR(one.imag(), want.imag(), 1e-6 * std::abs(want));
}

TEST(MediumEvaluation, ZeroFrequencyGivesInfiniteOrNotANumberConductivityTerm) {
  UniformMedium lossy(3, MEDIUM);
  // At w = 0 the conductivity term is 1 / 0 on x, which is infinite, and 0 / 0 on y, which is not
  // a number. A finite result therefore needs a nonzero frequency, even for a lossless component.
  lossy.sigma = {1.0f, 0.0f, 0.0f};
  const auto x = lossy.permittivity_at(0.0f, 0, 0, 0, 0);
  EXPECT_EQ(x.real(), 1.0f);
  EXPECT_TRUE(std::isinf(x.imag()));
  EXPECT_TRUE(std::isnan(lossy.permittivity_at(0.0f, 1, 0, 0, 0).imag()));
}

TEST(MediumEvaluation, FullyAnisotropicTensorRowByRow) {
  // The two conductivity entries differ, 1e-5 at row 0, column 2 and 2e-5 at row 2, column 0, so a
  // transposed tensor would fail. The string under poles would break any attempt to convert it.
  const json entry = {{"type", "FullyAnisotropic"},
                      {"permittivity", {2, 0.5, 0, 0.5, 3, 0, 0, 0, 4}},
                      {"conductivity", {0, 0, 1e-5, 0, 0, 0, 2e-5, 0, 0}},
                      {"poles", "never read"}};
  auto m = load_medium(entry);
  ASSERT_TRUE(m->is_uniformly(FULLY_ANISOTROPIC));
  ASSERT_EQ(m->eps_inf.size(), 9u);
  const float f = 2e14f;
  // Rounded to float before being widened again; the sigma values below get the same rounding, so
  // the comparison can be as tight as EXPECT_FLOAT_EQ.
  const double w = static_cast<float>(TWO_PI * f);
  const auto t = evaluate_medium_at_frequency(*m, 0, 0, 0, f);
  const double eps[9] = {2, 0.5, 0, 0.5, 3, 0, 0, 0, 4};
  const double sig[9] = {0, 0, 1e-5, 0, 0, 0, 2e-5, 0, 0};
  for (int n = 0; n < 9; ++n) {
    EXPECT_FLOAT_EQ(t[n].real(), static_cast<float>(eps[n])) << n;
    EXPECT_FLOAT_EQ(t[n].imag(), static_cast<float>(static_cast<float>(sig[n]) / (w * EPSILON_0)))
        << n;
  }
}

// ---------------------------------------------------------------- load_medium

TEST(LoadMedium, EntryTable) {
  struct Case {
    json entry;
    std::array<ComponentKind, 3> kinds;
    std::array<float, 3> eps;
    std::array<float, 3> sigma;
    std::array<size_t, 3> poles;
  };
  const json no_poles = {nullptr, nullptr, nullptr};
  const Case cases[] = {
      {json::object(), {MEDIUM, MEDIUM, MEDIUM}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", 5}}, {MEDIUM, MEDIUM, MEDIUM}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", "Medium"}, {"permittivity", 2.5}, {"conductivity", 0.01}, {"poles", no_poles}},
       {MEDIUM, MEDIUM, MEDIUM},
       {2.5, 2.5, 2.5},
       {0.01f, 0.01f, 0.01f},
       {0, 0, 0}},
      {{{"type", "Medium"},
        {"permittivity", {2, 3, 4}},
        {"conductivity", {0, 0.5, true}},
        {"poles", {json::array(), {{1, 2, 3, 4}, {5, 6, 7, 8}}, nullptr}}},
       {MEDIUM, MEDIUM, MEDIUM},
       {2, 3, 4},
       {0, 0.5, 1},
       {0, 2, 0}},
      {{{"type", "PEC"}}, {PEC, PEC, PEC}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", "PMC"}}, {PMC, PMC, PMC}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", "Custom"}}, {CUSTOM, CUSTOM, CUSTOM}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", "LossyMetal"}, {"permittivity", 1}, {"conductivity", 5}, {"poles", no_poles}},
       {LOSSY_METAL, LOSSY_METAL, LOSSY_METAL},
       {1, 1, 1},
       {5, 5, 5},
       {0, 0, 0}},
      {{{"type", "LossyMetal"},
        {"penetrable", true},
        {"permittivity", 1},
        {"conductivity", 5},
        {"poles", no_poles}},
       {MEDIUM, MEDIUM, MEDIUM},
       {1, 1, 1},
       {5, 5, 5},
       {0, 0, 0}},
      {{{"type", "LossyMetal"},
        {"penetrable", nullptr},
        {"permittivity", 1},
        {"conductivity", 5},
        {"poles", no_poles}},
       {LOSSY_METAL, LOSSY_METAL, LOSSY_METAL},
       {1, 1, 1},
       {5, 5, 5},
       {0, 0, 0}},
      {{{"type", "Anisotropic"},
        {"comp_types", {"Medium", "PEC", "Medium"}},
        {"permittivity", {2, 3, 4}},
        {"conductivity", {0, 0, 0}},
        {"poles", no_poles}},
       {PEC, PEC, PEC},
       {2, 1, 1},
       {0, 0, 0},
       {0, 0, 0}},
      {{{"type", "Anisotropic"},
        {"comp_types", {"Medium", "Other"}},
        {"permittivity", {2, 3, 4}},
        {"conductivity", {0.5, 0, 0}},
        {"poles", {{{1, 2, 3, 4}}, nullptr, nullptr}}},
       {MEDIUM, MEDIUM, MEDIUM},
       {2, 1, 1},
       {0.5, 0, 0},
       {1, 0, 0}},
      {{{"type", "Anisotropic"}}, {MEDIUM, MEDIUM, MEDIUM}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {{{"type", "Anisotropic"},
        {"comp_types", {"Medium", "Medium", "PMC"}},
        {"permittivity", 3},
        {"conductivity", 0},
        {"poles", no_poles}},
       {PMC, PMC, PMC},
       {3, 3, 1},
       {0, 0, 0},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto m = load_medium(c.entry, "medium_list[3]");
    EXPECT_EQ(m->label, "medium_list[3]") << c.entry.dump();
    EXPECT_EQ(m->component_kind, c.kinds) << c.entry.dump();
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(m->eps_inf[k], c.eps[k]) << c.entry.dump();
      EXPECT_EQ(m->sigma[k], c.sigma[k]) << c.entry.dump();
      EXPECT_EQ(m->poles[k].size(), c.poles[k]) << c.entry.dump();
    }
    EXPECT_EQ(m->subpixel_identifier, 0u);
    EXPECT_EQ(m->subpixel, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(m->data_index(-100, 5, 1 << 30), 0);
  }
}

TEST(LoadMedium, PolesInEntryOrder) {
  // Each pole is four numbers: real and imaginary part of a, then real and imaginary part of c.
  const json entry = {{"type", "Medium"},
                      {"permittivity", 1},
                      {"conductivity", 0},
                      {"poles", {{{1, 2, 3, 4}, {5, 6, 7, 8}}, nullptr, nullptr}}};
  auto m = load_medium(entry);
  ASSERT_EQ(m->poles[0].size(), 2u);
  EXPECT_EQ(m->poles[0][0].a[0], std::complex<float>(1, 2));
  EXPECT_EQ(m->poles[0][0].c[0], std::complex<float>(3, 4));
  EXPECT_EQ(m->poles[0][1].a[0], std::complex<float>(5, 6));
  EXPECT_EQ(m->poles[0][1].c[0], std::complex<float>(7, 8));
}

TEST(LoadMedium, LossyMetalSurfaceData) {
  // The first list's last entry carries the scalar; the entries before it are
  // the lossy-metal poles; lists 2 and 3 are never converted.
  const json entry = {{"type", "LossyMetal"},
                      {"penetrable", true},
                      {"permittivity", 1},
                      {"conductivity", 0},
                      {"poles",
                       {{{1, 2, 3, 4}, {5, 6, 7, 8}, {42.5, 0, 0, 0}},
                        json::array({"not", "read"}),
                        {{9, 9, 9, 9}}}}};
  auto m = load_medium(entry);
  // Only the first number of the last entry is kept, so three entries give one scalar and two
  // poles.
  EXPECT_EQ(m->lossy_metal_scalar, 42.5f);
  ASSERT_EQ(m->lossy_metal_poles.size(), 2u);
  EXPECT_EQ(m->lossy_metal_poles[1].a[0], std::complex<float>(5, 6));
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(m->poles[c].empty());
  // Penetrable: kind MEDIUM, and no pole term in its permittivity.
  EXPECT_TRUE(m->is_uniformly(MEDIUM));
  EXPECT_EQ(m->permittivity_at(1e14f, 0, 0, 0, 0), std::complex<float>(1.0f, 0.0f));

  const json single = {{"type", "LossyMetal"},
                       {"permittivity", 1},
                       {"conductivity", 0},
                       {"poles", {{{7, 0, 0, 0}}, nullptr, nullptr}}};
  auto s = load_medium(single);
  // A sole entry is also the last one, so it supplies the scalar and leaves no poles.
  EXPECT_EQ(s->lossy_metal_scalar, 7.0f);
  EXPECT_TRUE(s->lossy_metal_poles.empty());
}

TEST(LoadMedium, NonlinearSpecInTableOrder) {
  json spec = json::object();
  const char* keys[14] = {"numiters", "freq0_set", "freq0", "n0_set", "n0",  "chi3", "n2",
                          "beta",     "tau",       "sigma", "e_e",    "e_h", "c_e",  "c_h"};
  // Each key gets its position plus one, so a field filled from the wrong key shows up as a wrong
  // number: sigma is the tenth key and must be 10.
  for (int n = 0; n < 14; ++n) spec[keys[n]] = n + 1;
  auto m = load_medium({{"type", "PEC"}, {"nonlinear_spec", spec}});
  const NonlinearSpec& s = m->nonlinear_spec;
  EXPECT_EQ(s.numiters, 1.0f);
  EXPECT_EQ(s.freq0, 3.0f);
  EXPECT_EQ(s.sigma, 10.0f);
  EXPECT_EQ(s.c_h, 14.0f);
  EXPECT_FALSE(is_vacuum_medium(*m));
  auto null_spec = load_medium({{"type", "Medium"},
                                {"permittivity", 1},
                                {"conductivity", 0},
                                {"poles", {nullptr, nullptr, nullptr}},
                                {"nonlinear_spec", nullptr}});
  // A null nonlinear_spec counts as none, so permittivity 1 without conductivity or poles is still
  // vacuum.
  EXPECT_TRUE(is_vacuum_medium(*null_spec));
}

// ---------------------------------------------------------------- kinds

TEST(ComponentKindsDeathTest, InvalidCombinationsTakeTheFatalExit) {
  // The checks made at construction name the medium by the label it is
  // given there.
  EXPECT_EXIT(UniformMedium(3, static_cast<ComponentKind>(6), "medium_list[2]"),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "medium_list[2] has the component kind code 6, which is no kind"));
  EXPECT_EXIT(UniformMedium(3, static_cast<ComponentKind>(7)), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "an unnamed medium has the component kind code 7, which is no kind"));
  EXPECT_EXIT(UniformMedium(3, FULLY_ANISOTROPIC, "medium_list[5]"), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text("medium_list[5] is fully anisotropic but was made "
                                                 "with 3 values instead of the 9 of its tensor"));
  UniformMedium custom(3, CUSTOM, "medium_list[6]");
  custom.component_kind[2] = MEDIUM;
  EXPECT_EXIT(check_component_kinds(custom), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "medium_list[6] has the component kinds 4, 4, 0; a custom or fully "
                  "anisotropic medium must be so along all three axes"));
  UniformMedium fa(9, FULLY_ANISOTROPIC);
  fa.component_kind[1] = PEC;
  EXPECT_EXIT(check_component_kinds(fa), ::testing::ExitedWithCode(1), FATAL);
  // Any other x kind may mix.
  UniformMedium mixed(3, MEDIUM);
  mixed.component_kind = {PEC, CUSTOM, FULLY_ANISOTROPIC};
  check_component_kinds(mixed);
}

// ---------------------------------------------------------------- CustomMedium::data_index

TEST(CustomMediumIndex, LayoutIsZFastest) {
  CustomMedium m({2, 3, 4}, {10, -5, 100});
  EXPECT_EQ(m.point_count(), 24);
  EXPECT_EQ(m.eps_inf.size(), 72u);
  EXPECT_TRUE(m.is_uniformly(CUSTOM));
  int32_t expected = 0;
  // The index is ((i - 10) * 3 + (j + 5)) * 4 + (k - 100), which runs from 0 to 23 in loop order.
  for (int i = 10; i < 12; ++i)
    for (int j = -5; j < -2; ++j)
      for (int k = 100; k < 104; ++k) EXPECT_EQ(m.data_index(i, j, k), expected++);
}

TEST(CustomMediumIndex, SinglePointServesEveryCell) {
  CustomMedium m({1, 1, 1}, {7, 7, 7});
  // Cell (0, 0, 0) lies outside the box at 7 and no side is clamped, yet it is served: with one
  // point the box is not consulted.
  EXPECT_EQ(m.data_index(0, 0, 0), 0);
  EXPECT_EQ(m.data_index(-1000, 1 << 30, 7), 0);
}

TEST(CustomMediumIndexDeathTest, ClampedSidesAndTheFatalExitOutsideTheBox) {
  CustomMedium m({3, 2, 2}, {0, 0, 0});
  // The order is low x, high x, low y, high y, low z, high z.
  m.clamp_sides = {true, true, false, false, false, false};
  // Along x, left and right of the box: the first and last layers.
  EXPECT_EQ(m.data_index(-5, 1, 1), m.data_index(0, 1, 1));
  EXPECT_EQ(m.data_index(99, 1, 0), m.data_index(2, 1, 0));
  EXPECT_EQ(m.data_index(1, 1, 1), (1 * 2 + 1) * 2 + 1);
  // y = 2, y = -1 and z = 2 each lie one step outside an unclamped side.
  EXPECT_EXIT(m.data_index(0, 2, 0), ::testing::ExitedWithCode(1), FATAL);
  EXPECT_EXIT(m.data_index(0, -1, 0), ::testing::ExitedWithCode(1), FATAL);
  EXPECT_EXIT(m.data_index(0, 0, 2), ::testing::ExitedWithCode(1), FATAL);
  // A high clamp alone does not help below the box.
  CustomMedium high({2, 2, 2}, {4, 4, 4});
  high.clamp_sides = {false, true, false, true, false, true};
  // All three indices clamp to the last layer, which is point (1 * 2 + 1) * 2 + 1 = 7.
  EXPECT_EQ(high.data_index(100, 100, 100), 7);
  EXPECT_EXIT(high.data_index(3, 4, 4), ::testing::ExitedWithCode(1), FATAL);
  // Near the end of the index range nothing wraps.
  CustomMedium edge({2, 1, 1}, {2147483645, 0, 0});
  edge.clamp_sides = {false, true, false, false, false, false};
  // The box ends at 2147483645 + 2 = 2147483647, the largest int32_t. The cell asked for equals
  // that exclusive end, so it clamps to the last point, and one step more would overflow.
  EXPECT_EQ(edge.data_index(2147483647, 0, 0), 1);
}

}  // namespace
}  // namespace vexlam
