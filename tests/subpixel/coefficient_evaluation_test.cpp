#include "subpixel/coefficient_evaluation.h"

#include <gtest/gtest.h>

#include "common/fatal_test_support.h"

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "common/constants.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/medium_builders.h"

namespace vexlam {
namespace {

using namespace testing_media;
using C = std::complex<float>;
using CD = std::complex<double>;

// EXPECT_EXIT matches this as a regular expression against stderr, hence the escaped full stops.
// The rest must agree with the printed message letter by letter.
const char* const FATAL = "An internal error has occured\\. Please contact Stelvanorix support\\.";
constexpr float F0 = 2e14f;
// -1e8 is exactly representable in single precision, so the tests can ask for equality instead of
// closeness.
const C PEC_VALUE(-1e8f, 0.0f);

// Media: 0 a lossy dielectric, 1 a second dielectric, 2 a lossy metal with
// surface-impedance data, 3 and 4 fully anisotropic tensors.
Simulation make_sim() {
  Simulation sim;
  sim.media.push_back(dielectric(2.0f, 2.0f, 2.0f, 1e-6f, 1e-6f, 1e-6f));
  sim.media.push_back(dielectric(5.0f, 6.0f, 7.0f));
  auto lossy = uniform(LOSSY_METAL);
  lossy->lossy_metal_scalar = 0.25f;
  lossy->lossy_metal_poles.push_back(Pole{{C(-3e13f, 1e12f)}, {C(2e13f, -5e12f)}});
  sim.media.push_back(lossy);
  sim.media.push_back(
      fully_anisotropic({4, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  sim.media.push_back(
      fully_anisotropic({2, 0.5f, 0, 0.5f, 2, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (size_t n = 0; n < sim.media.size(); ++n) {
    sim.media[n]->label = "medium_list[" + std::to_string(n) + "]";
  }
  return sim;
}

// Widens the medium's own single-precision value, so a reference starts from the same rounded
// input as the code under test and differs only by the rounding of the averaging.
CD value(const Simulation& sim, int m, int c) {
  return CD(sim.media[m]->permittivity_at(F0, c, 0, 0, 0));
}

// Relative closeness of a single-precision result to a double reference.
void expect_close(C got, CD want, double rel = 2e-6, const char* what = "") {
  // The bound scales with the size of the reference: the default 2e-6 is about 17 float epsilons.
  // A reference of 0 would leave no tolerance at all.
  EXPECT_LE(std::abs(CD(got) - want), rel * std::abs(want))
      << what << ": got " << got << " want " << want;
}

// The fraction f is the share of the second medium. The wedge value is not set here and keeps its
// default, so a test that needs a wedge sets it afterwards.
ComponentMaterial interface_block(uint16_t first, uint16_t second, float f, std::array<float, 3> n,
                                  float edge = 0.0f) {
  ComponentMaterial b;
  b.first_medium = first;
  b.second_medium = second;
  b.fraction = f;
  b.normal[0] = n[0];
  b.normal[1] = n[1];
  b.normal[2] = n[2];
  b.edge_fraction = edge;
  return b;
}

// A record nobody has touched must give the same tensors as a default CellCoefficients, whether or
// not the permeability is asked for. Cells without material therefore need no special handling by
// the caller.
TEST(EvaluateCellCoefficients, DefaultRecordIsVacuum) {
  const Simulation sim = make_sim();
  const CellMaterialRecord record;
  for (bool with_mu : {false, true}) {
    const CellCoefficients out = evaluate_cell_coefficients(record, sim, 0, 0, 0, F0, with_mu);
    const CellCoefficients identity;
    for (int n = 0; n < 9; ++n) {
      EXPECT_EQ(out.eps[n], identity.eps[n]);
      EXPECT_EQ(out.mu[n], identity.mu[n]);
    }
  }
}

// Puts a real medium, a non-medium code and PEC side by side in one record, so it also shows that
// each diagonal element depends on its own block. The y value is 1 * (1 - 0.25) = 0.75, while the
// PEC value is not scaled by its wedge of 0.5.
TEST(EvaluateCellCoefficients, SingleMediumCodesAndWedge) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[0].first_medium = 1;                  // medium 1, x value 5
  r.blocks[1].first_medium = MEDIUM_INDEX_NONE;  // any non-medium code: 1
  r.blocks[1].wedge_value = 0.25f;               // times 0.75
  r.blocks[2].first_medium = MEDIUM_INDEX_PEC;   // exactly -1e8
  r.blocks[2].wedge_value = 0.5f;                // ... whatever the wedge
  r.blocks[2].fraction = 0.4f;                   // ... and the fraction
  r.blocks[2].second_medium = 0;
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  EXPECT_EQ(out.eps[0], sim.media[1]->permittivity_at(F0, 0, 0, 0, 0));
  EXPECT_EQ(out.eps[4], C(0.75f, 0.0f));
  EXPECT_EQ(out.eps[8], PEC_VALUE);
  // Without a fully anisotropic medium in the record, the off-diagonal elements must be exactly
  // zero.
  for (int n : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(out.eps[n], C(0, 0));
}

TEST(EvaluateCellCoefficients, PlanarInterfaceTensorIsThePolarizedAverage) {
  // A planar interface with unit normal n: the component along axis c sees
  // (1 - n_c^2) <eps> + n_c^2 <1/eps>^-1, the arithmetic and harmonic means
  // over the fill fraction f of the second medium.
  const Simulation sim = make_sim();
  // The normal has unit length, so the weights n_c^2 are 0.36, 0 and 0.64. For x, taking medium 0
  // as a plain 2 without its loss, the arithmetic mean is 0.7 * 2 + 0.3 * 5 = 2.9 and the harmonic
  // mean 1 / (0.7 / 2 + 0.3 / 5) = 2.439, which gives 0.64 * 2.9 + 0.36 * 2.439 = 2.734.
  const float f = 0.3f;
  const std::array<float, 3> n = {0.6f, 0.0f, 0.8f};
  CellMaterialRecord r;
  for (int c = 0; c < 3; ++c) r.blocks[c] = interface_block(0, 1, f, n);
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  for (int c = 0; c < 3; ++c) {
    // The media differ per axis, 5, 6 and 7 for medium 1, so a result that used the value of the
    // wrong axis would miss the reference.
    const CD e1 = value(sim, 0, c);
    const CD e2 = value(sim, 1, c);
    const double nn = double(n[c]) * n[c];
    const CD arithmetic = (1.0 - f) * e1 + double(f) * e2;
    const CD harmonic = 1.0 / ((1.0 - f) / e1 + double(f) / e2);
    expect_close(out.eps[4 * c], (1.0 - nn) * arithmetic + nn * harmonic, 2e-6, "component");
  }
}

// The ends of the polarized formula, where one of the two means drops out. At f = 1 the second
// medium must come back bit for bit, not as a rounded average.
TEST(EvaluateCellCoefficients, PolarizedAveragingLimits) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[0] = interface_block(0, 1, 1.0f, {1, 0, 0});  // f = 1: eps2 exactly
  r.blocks[1] = interface_block(0, 1, 0.4f, {1, 0, 0});  // nn = 0: volume average
  r.blocks[2] = interface_block(0, 1, 0.4f, {0, 0, 1});  // nn = 1: harmonic mean
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  EXPECT_EQ(out.eps[0], sim.media[1]->permittivity_at(F0, 0, 0, 0, 0));
  const C e1y = sim.media[0]->permittivity_at(F0, 1, 0, 0, 0);
  const C e2y = sim.media[1]->permittivity_at(F0, 1, 0, 0, 0);
  // This is an exact comparison, so the expected value uses float operands and the plain weighted
  // sum; a reference in double would differ in the last bits.
  EXPECT_EQ(out.eps[4], (1.0f - 0.4f) * e1y + 0.4f * e2y);
  // Without the loss of medium 0 this is 1 / (0.6 / 2 + 0.4 / 7) = 2.8, where the volume average
  // would be 4.
  expect_close(out.eps[8], 1.0 / (0.6 / value(sim, 0, 2) + 0.4 / value(sim, 1, 2)), 2e-6,
               "harmonic");
}

// Contour-path averaging takes two shares: the volume fraction f for the part across the normal
// and the edge fraction e for the part along it. Each block uses an e far from f, so mixing them
// up shows in the result.
TEST(EvaluateCellCoefficients, ContourPathUsesTheEdgeFractionAlongTheNormal) {
  Simulation sim = make_sim();
  sim.subpixel_method.dielectric = SUBPIXEL_CONTOUR_PATH_AVERAGING;
  CellMaterialRecord r;
  r.blocks[0] = interface_block(0, 1, 0.35f, {0, 1, 0}, 0.9f);  // nn = 0: volume average
  r.blocks[1] = interface_block(0, 1, 0.35f, {0, 1, 0}, 0.2f);  // nn = 1: from e, not f
  r.blocks[2] = interface_block(0, 1, 0.35f, {0.6f, 0, 0.8f}, 0.7f);
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  expect_close(out.eps[0], 0.65 * value(sim, 0, 0) + 0.35 * value(sim, 1, 0), 2e-6, "nn=0");
  // Here e = 0.2 gives 1 / (0.2 / 6 + 0.8 / 2) = 2.31 for lossless values; using f = 0.35 instead
  // would give 2.61.
  expect_close(out.eps[4], 1.0 / (0.2 / value(sim, 1, 1) + 0.8 / value(sim, 0, 1)), 2e-6, "nn=1");
  // General closed form: (D / e1) / (nn e / e2 + (1 - nn e) / e1),
  // D = (1 - nn) <eps> + nn e1.
  const CD e1 = value(sim, 0, 2), e2 = value(sim, 1, 2);
  // With lossless values 2 and 7: <eps> = 3.75, D = 0.36 * 3.75 + 0.64 * 2 = 2.63, and the result
  // is 1.315 / (0.448 / 7 + 0.552 / 2) = 3.87. The form contains both earlier cases: nn = 0 leaves
  // <eps>, and nn = 1 leaves the harmonic mean weighted by e.
  const double nn = 0.8 * 0.8, e = 0.7, f = 0.35;
  const CD d = (1 - nn) * ((1 - f) * e1 + f * e2) + nn * e1;
  expect_close(out.eps[8], (d / e1) / (nn * e / e2 + (1 - nn * e) / e1), 4e-6, "general");
}

// The rule switches per component on n_c^2: above 0.25 the interface is staircased, otherwise the
// two media are averaged by volume. At a metal fraction of 0.25 the staircase picks the first
// medium, so the y value is that of medium 0 alone.
TEST(EvaluateCellCoefficients, VolumeAveragingAndStaircasedNormalOfLossyMetal) {
  Simulation sim = make_sim();
  sim.subpixel_method.lossy_metal = SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL;
  CellMaterialRecord r;
  r.blocks[0] = interface_block(0, 2, 0.25f, {0.6f, 0.8f, 0});  // nn 0.36 > 0.25: staircase
  r.blocks[1] = interface_block(0, 2, 0.25f, {0.6f, 0.8f, 0});  // nn 0.64: staircase
  r.blocks[2] = interface_block(0, 2, 0.25f, {0.6f, 0.8f, 0});  // nn 0: volume average
  // 0.5 squares to 0.25 without rounding, so the block sits right on the threshold and shows that
  // the comparison is strict. The normal no longer has unit length, which does not matter here as
  // only its own component counts for x.
  r.blocks[0].normal[0] = 0.5f;                                 // nn exactly 0.25: average
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const C e1x = sim.media[0]->permittivity_at(F0, 0, 0, 0, 0);
  const C e2x = sim.media[2]->permittivity_at(F0, 0, 0, 0, 0);
  EXPECT_EQ(out.eps[0], 0.75f * e1x + 0.25f * e2x);
  EXPECT_EQ(out.eps[4], sim.media[0]->permittivity_at(F0, 1, 0, 0, 0));
  const C e1z = sim.media[0]->permittivity_at(F0, 2, 0, 0, 0);
  const C e2z = sim.media[2]->permittivity_at(F0, 2, 0, 0, 0);
  EXPECT_EQ(out.eps[8], 0.75f * e1z + 0.25f * e2z);
}

// Next to PEC the field lives only in the open share 1 - f, so the medium's value is divided by it
// and then scaled by the wedge factor: 5 / 0.4 * 0.9 = 11.25. The normal is zero because this rule
// does not use it.
TEST(EvaluateCellCoefficients, PecAdjacentRuleDividesByTheOpenShare) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[0] = interface_block(1, MEDIUM_INDEX_PEC, 0.6f, {0, 0, 0});
  r.blocks[0].wedge_value = 0.1f;
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const C e = sim.media[1]->permittivity_at(F0, 0, 0, 0, 0);
  const float open = 1.0f - 0.6f;
  // Real and imaginary parts are scaled separately in float, in this order, so that the exact
  // comparison holds; a complex division could round differently.
  EXPECT_EQ(out.eps[0], C(e.real() / open * 0.9f, e.imag() / open * 0.9f));
}

// With f = 1 the open share is 0 and the quotient above has no finite value, so the evaluation
// must exit instead of returning. EXPECT_EXIT runs the call in a child process, and the test
// program itself carries on.
TEST(EvaluateCellCoefficientsDeath, PecAdjacentRuleWithNoOpenShareIsFatal) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[1] = interface_block(1, MEDIUM_INDEX_PEC, 1.0f, {0, 0, 0});
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false), ::testing::ExitedWithCode(1),
              FATAL);
}

TEST(EvaluateCellCoefficientsDeath, NonFiniteMediumValueIsFatal) {
  // At frequency 0 the conductivity term of medium 0 is infinite.
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[0].first_medium = 0;
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 5, 6, 7, 0.0f, false),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "cell (5, 6, 7): element (0, 0) of \"eps\" at 0 Hz is not a finite number "
                  "(real part 2, imaginary part inf); its component E x lies in medium_list[0]"));
}

// Each name in the text of where a component lies is bounded on its own: a
// long one is cut at a character boundary and ended by "...", and the other
// medium and the rest of the reason stay whole.
TEST(EvaluateCellCoefficientsDeath, LongMediumNamesAreCutEachOnItsOwn) {
  Simulation sim = make_sim();
  std::string long_name = "x";
  for (int n = 0; n < 600; ++n) long_name += "\u00e9";  // two bytes each
  sim.media[0]->label = long_name;
  // The first 576 bytes end inside a character: the cut backs off to 575.
  const std::string shown = long_name.substr(0, 575) + "...";
  CellMaterialRecord r;
  r.blocks[0] = interface_block(0, 1, 0.5f, {1, 0, 0});
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 5, 6, 7, 0.0f, false),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason(
                  "cell \\(5, 6, 7\\): element \\(0, 0\\) of \"eps\" at 0 Hz is not a finite "
                  "number \\(real part [^,]+, imaginary part [^)]+\\); its component E x lies "
                  "between " +
                  fatal_test::regex_literal(shown) + " and medium_list\\[1\\]"));
  // Two long names, both cut, both there; a name made of escapes is cut
  // between them.
  std::string escapes = "x";
  for (int n = 0; n < 200; ++n) escapes += "\\u0001";
  sim.media[1]->label = escapes;
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 5, 6, 7, 0.0f, false),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason(
                  "cell \\(5, 6, 7\\): [^\n]+; its component E x lies "
                  "between " +
                  fatal_test::regex_literal(shown + " and " + escapes.substr(0, 571) + "...")));
  sim.media[1]->label = long_name;
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 5, 6, 7, 0.0f, false),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason("cell \\(5, 6, 7\\): [^\n]+; its component E x lies "
                                            "between " +
                                            fatal_test::regex_literal(shown + " and " + shown)));
}

// The choice between staircasing and averaging has to be made anew for each frequency, because the
// same medium can count as a dielectric at one and as a metal at another.
TEST(EvaluateCellCoefficients, DispersiveTreatmentDependsOnTheFrequency) {
  // A pole medium that is metal-like (Re eps < 1) above its resonance only:
  // with metal staircasing the interface is staircased there and polarized
  // below it.
  Simulation sim;
  auto res = dielectric(1.0f);
  // By the pole formula of the surface-impedance test, and with the small damping ignored, this
  // pole adds w0^2 / (w0^2 - w^2) to the background of 1. At 1e13 Hz the permittivity is about 2,
  // at 1e16 Hz about 1 - 1/99 = 0.99, just under the limit of 1.
  const float w0 = static_cast<float>(TWO_PI * 1e15);
  for (int c = 0; c < 3; ++c) add_pole(*res, c, {-1e13f, w0}, {0.0f, -0.5f * w0});
  sim.media.push_back(res);
  sim.media.push_back(dielectric(3.0f));
  CellMaterialRecord r;
  r.blocks[0] = interface_block(0, 1, 0.5f, {1, 0, 0});
  for (float f : {1e13f, 1e16f}) {
    const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, f, false);
    const CD e1(sim.media[0]->permittivity_at(f, 0, 0, 0, 0));
    if (e1.real() < 1.0) {
      // The fraction is exactly 0.5, so this also pins the tie: the staircase stays with the first
      // medium.
      EXPECT_EQ(out.eps[0], C(e1)) << f;
    } else {
      // Below the resonance the mean is about 1 / (0.5 / 2 + 0.5 / 3) = 2.4.
      expect_close(out.eps[0], 1.0 / (0.5 / e1 + 0.5 / 3.0), 2e-6, "harmonic");
    }
  }
}

// In a magnetic block the fraction is the open share of the face, not the share of a second
// medium. For PEC the element is that share divided by 1 - wedge, here 0.5 / 0.8 = 0.625. A share
// under 2^-23, about 1.19e-7, counts as closed and gives the PEC value, as PMC does.
TEST(EvaluateCellCoefficients, MagneticBlocks) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[3].first_medium = MEDIUM_INDEX_PMC;
  r.blocks[4].first_medium = MEDIUM_INDEX_PEC;
  r.blocks[4].fraction = 0.5f;
  r.blocks[4].wedge_value = 0.2f;
  r.blocks[5].first_medium = MEDIUM_INDEX_PEC;
  r.blocks[5].fraction = 1e-7f;  // below 2^-23: closed
  const CellCoefficients off = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const CellCoefficients on = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, true);
  const CellCoefficients identity;
  // Without the permeability requested, the filled magnetic blocks must leave no trace in the
  // result.
  for (int n = 0; n < 9; ++n) EXPECT_EQ(off.mu[n], identity.mu[n]);
  EXPECT_EQ(on.mu[0], PEC_VALUE);
  EXPECT_EQ(on.mu[4], C(0.5f / 0.8f, 0.0f));
  EXPECT_EQ(on.mu[8], PEC_VALUE);
  for (int n : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(on.mu[n], C(0, 0));

  // A background block stays 1 even with fraction 0.
  CellMaterialRecord bg;
  // A fraction of 0 would close a PEC face; for the background code it must be ignored.
  bg.blocks[3].fraction = 0.0f;
  EXPECT_EQ(evaluate_cell_coefficients(bg, sim, 0, 0, 0, F0, true).mu[0], C(1, 0));
}

// A lossy-metal face adds its weight times (scalar + pole term) to the open share over the wedge
// factor. With these numbers the pole term is about 0.00075 + 0.0318i, so the element is 0.5 + 3 *
// 0.25075 = 1.2523 with an imaginary part of 0.0954.
TEST(EvaluateCellCoefficients, SurfaceImpedanceTermOfALossyMetalFace) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[3].first_medium = 2;
  r.blocks[3].fraction = 0.4f;
  r.blocks[3].wedge_value = 0.2f;
  r.blocks[3].lossy_weight = 3.0f;
  r.blocks[4] = r.blocks[3];
  r.blocks[4].lossy_weight = 0.0f;  // no term: the open share alone
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, true);
  // Pole term -(r / (a + i w) + conj(r) / (conj(a) + i w)) in double.
  const double w = TWO_PI * double(F0);
  const CD a(-3e13, 1e12), res(2e13, -5e12);
  const CD p = -(res / (a + CD(0, w)) + std::conj(res) / (std::conj(a) + CD(0, w)));
  const CD want(0.4 / 0.8 + 3.0 * (0.25 + p.real()), 3.0 * p.imag());
  expect_close(out.mu[0], want, 2e-6, "surface impedance");
  EXPECT_EQ(out.mu[4], C(0.4f / 0.8f, 0.0f));
}

// 3x3 complex inverse in double by Gauss-Jordan with partial pivoting.
std::array<CD, 9> inverse_d(std::array<CD, 9> a) {
  // Row operations that reduce a to the identity are applied to inv as well, which turns it into
  // the inverse. The parameter is a copy, so the caller's matrix stays as it was. There is no test
  // for a zero pivot: the argument has to be invertible.
  std::array<CD, 9> inv{};
  for (int d = 0; d < 3; ++d) inv[4 * d] = 1.0;
  for (int col = 0; col < 3; ++col) {
    // Taking the largest remaining element of the column as pivot keeps the divisor away from zero
    // and limits the growth of rounding errors.
    int piv = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::abs(a[3 * r + col]) > std::abs(a[3 * piv + col])) piv = r;
    for (int c = 0; c < 3; ++c) {
      std::swap(a[3 * col + c], a[3 * piv + c]);
      std::swap(inv[3 * col + c], inv[3 * piv + c]);
    }
    const CD p = a[4 * col];
    for (int c = 0; c < 3; ++c) {
      a[3 * col + c] /= p;
      inv[3 * col + c] /= p;
    }
    for (int r = 0; r < 3; ++r) {
      // Rows above the pivot are cleared as well as those below, so no back substitution is needed
      // afterwards.
      if (r == col) continue;
      // The factor is copied first because the loop below overwrites a[3 * r + col], the element
      // it was read from.
      const CD q = a[3 * r + col];
      for (int c = 0; c < 3; ++c) {
        a[3 * r + c] -= q * a[3 * col + c];
        inv[3 * r + c] -= q * inv[3 * col + c];
      }
    }
  }
  return inv;
}

// The full tensor of a medium at cell (0, 0, 0) and F0, widened to double without change, so
// widened results can still be compared with it exactly.
std::array<CD, 9> tensor_d(const Simulation& sim, int m) {
  const auto t = evaluate_medium_at_frequency(*sim.media[m], 0, 0, 0, F0);
  std::array<CD, 9> out;
  for (int n = 0; n < 9; ++n) out[n] = CD(t[n]);
  return out;
}

// When all three blocks name the same anisotropic medium and no second one, its tensor is taken
// over unchanged, off-diagonal elements included.
TEST(EvaluateCellCoefficients, FullyAnisotropicMediumFillingTheCell) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  for (int c = 0; c < 3; ++c) r.blocks[c].first_medium = 3;
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const auto t = evaluate_medium_at_frequency(*sim.media[3], 0, 0, 0, F0);
  for (int n = 0; n < 9; ++n) EXPECT_EQ(out.eps[n], t[n]) << n;
  // Makes sure that the loop above compared a tensor with real off-diagonal content; medium 3 has
  // 1 at this place.
  EXPECT_NE(out.eps[1], C(0, 0));
}

// Next to a fully anisotropic first medium, each diagonal element comes from the inverse of the
// mean of both inverse tensors, with weight 0.5 each. The off-diagonal elements are those of the
// first medium, not of the mean.
TEST(EvaluateCellCoefficients, FullyAnisotropicInterfaceIsTheEqualWeightHarmonicMean) {
  const Simulation sim = make_sim();
  const auto m1 = tensor_d(sim, 3);
  for (const auto& [second, label] : {std::pair<uint16_t, const char*>{4, "anisotropic"},
                                      {1, "diagonal dielectric"},
                                      {MEDIUM_INDEX_BACKGROUND, "background"}}) {
    std::array<CD, 9> m2{};
    if (second == MEDIUM_INDEX_BACKGROUND) {
      // The background is a code and not a position in sim.media, so its tensor, the identity, is
      // written out here.
      m2 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    } else {
      m2 = tensor_d(sim, second);
    }
    const auto i1 = inverse_d(m1), i2 = inverse_d(m2);
    std::array<CD, 9> mean;
    for (int n = 0; n < 9; ++n) mean[n] = 0.5 * (i1[n] + i2[n]);
    const auto want = inverse_d(mean);
    // The reference is computed once outside this loop: the fill fraction must have no influence
    // on the result.
    for (float f : {0.1f, 0.5f, 0.9f}) {
      CellMaterialRecord r;
      for (int c = 0; c < 3; ++c) r.blocks[c] = interface_block(3, second, f, {1, 0, 0});
      const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
      for (int c = 0; c < 3; ++c) {
        expect_close(out.eps[4 * c], want[4 * c], 4e-6, label);
        for (int col = 0; col < 3; ++col) {
          if (col != c) {
            // Exact, as the row is copied from the first medium and never passes through the
            // inversions.
            EXPECT_EQ(CD(out.eps[3 * c + col]), m1[3 * c + col]) << label;
          }
        }
      }
    }
  }
}

TEST(EvaluateCellCoefficients, PecComponentNextToAnAnisotropicMediumKeepsItsValue) {
  // E_x in PEC is left to the per-component path; E_y and E_z take the rows
  // of the anisotropic medium.
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[0].first_medium = MEDIUM_INDEX_PEC;
  r.blocks[1].first_medium = 3;
  r.blocks[2] = interface_block(3, 1, 0.5f, {0, 0, 1});
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const auto t = evaluate_medium_at_frequency(*sim.media[3], 0, 0, 0, F0);
  // The tensor path serves the other two components, yet the x row must keep the PEC value with
  // zeros beside it. Element 8 is not compared, since block 2 is an interface and its diagonal is
  // averaged.
  EXPECT_EQ(out.eps[0], PEC_VALUE);
  EXPECT_EQ(out.eps[1], C(0, 0));
  for (int col = 0; col < 3; ++col) EXPECT_EQ(out.eps[3 + col], t[3 + col]);
  EXPECT_EQ(out.eps[6], t[6]);
  EXPECT_EQ(out.eps[7], t[7]);
}

// Block 0 stays background while y and z are filled by medium 3. Each row has to follow its own
// block: copying the whole tensor would put 4 and 1 into the first two elements instead of 1 and
// 0.
TEST(EvaluateCellCoefficients, FastCaseWithABackgroundFirstComponentKeepsEachRow) {
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[1].first_medium = 3;
  r.blocks[2].first_medium = 3;
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  const auto t = evaluate_medium_at_frequency(*sim.media[3], 0, 0, 0, F0);
  EXPECT_EQ(out.eps[0], C(1, 0));
  EXPECT_EQ(out.eps[1], C(0, 0));
  for (int n = 3; n < 9; ++n) EXPECT_EQ(out.eps[n], t[n]);
}

TEST(EvaluateCellCoefficientsDeath, InconsistentAnisotropicFirstMedia) {
  const Simulation sim = make_sim();
  // Two different anisotropic first media.
  CellMaterialRecord a;
  a.blocks[0] = interface_block(3, 1, 0.5f, {1, 0, 0});
  a.blocks[1].first_medium = 4;
  EXPECT_EXIT(evaluate_cell_coefficients(a, sim, 0, 0, 0, F0, false), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "cell (0, 0, 0), E y at 2e+14 Hz, in medium_list[4]: its first medium is not "
                  "that of E x (medium_list[3]); the components of a cell with a fully "
                  "anisotropic medium must share their first medium"));
  // An ordinary first medium followed by an anisotropic one.
  CellMaterialRecord b;
  b.blocks[0] = interface_block(1, 3, 0.5f, {1, 0, 0});
  b.blocks[1].first_medium = 3;
  EXPECT_EXIT(evaluate_cell_coefficients(b, sim, 0, 0, 0, F0, false), ::testing::ExitedWithCode(1),
              FATAL);
  // A PEC second medium on the full-tensor path.
  CellMaterialRecord c;
  c.blocks[0] = interface_block(3, MEDIUM_INDEX_PEC, 0.5f, {1, 0, 0});
  EXPECT_EXIT(evaluate_cell_coefficients(c, sim, 0, 0, 0, F0, false), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "cell (0, 0, 0), E x at 2e+14 Hz, between medium_list[3] and PEC: PEC cannot "
                  "be the second medium of a cell with a fully anisotropic medium"));
}

// A PEC second medium beside a fully anisotropic medium, outside any cell
// pass: the reason names the lossy metal that the component carries as the
// source of that PEC, and gives the plain rule for PEC itself or a PEC the
// conformal data did not set.
TEST(EvaluateCellCoefficientsDeath, PecSecondMediumNamesTheLossyMetalItsBlockCarries) {
  const Simulation sim = make_sim();
  const std::string where = "cell (0, 0, 0), E x at 2e+14 Hz, between the background and PEC: ";
  const std::string rule =
      "PEC cannot be the second medium of a cell with a fully anisotropic medium";
  struct Case {
    uint16_t metal;
    std::string reason;
  };
  const Case cases[] = {
      {2,
       "this PEC is the conformal surface of the lossy metal medium_list[2] (\"lossy_metal\" "
       "\"SurfaceImpedance\" shows a lossy metal as PEC in the cells its surface crosses), and " +
           rule},
      {MEDIUM_INDEX_PEC, rule},
      {MEDIUM_INDEX_NONE, rule},
  };
  for (const Case& c : cases) {
    CellMaterialRecord r;
    r.blocks[0] = interface_block(MEDIUM_INDEX_BACKGROUND, MEDIUM_INDEX_PEC, 0.25f, {1, 0, 0});
    r.blocks[0].conformal_metal = c.metal;
    r.blocks[1] = interface_block(MEDIUM_INDEX_BACKGROUND, 3, 0.5f, {0, 1, 0});
    EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false),
                ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason_text(where + c.reason))
        << c.metal;
  }
}

// A singular tensor on the full-tensor path: the reason names the media
// whose tensors were inverted or averaged (the first component's first
// medium serves every component) and the modulus of the determinant.
TEST(EvaluateCellCoefficientsDeath, SingularTensorsNameTheMediaWhoseTensorsTheyAre) {
  Simulation sim = make_sim();
  sim.media.push_back(dielectric(300.0f));  // 5
  const std::vector<float> no_sigma(9, 0.0f);
  sim.media.push_back(fully_anisotropic({300, 0, 0, 0, 300, 0, 0, 0, 300}, no_sigma));  // 6
  sim.media.push_back(fully_anisotropic(std::vector<float>(9, 0.0f), no_sigma));        // 7
  for (size_t n = 5; n < sim.media.size(); ++n) {
    sim.media[n]->label = "medium_list[" + std::to_string(n) + "]";
  }
  const auto expect_reason = [&sim](const CellMaterialRecord& r, const std::string& reason) {
    EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false),
                ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason_text(reason));
  };
  const std::string cannot = ", is below 2^-23), so the fully anisotropic average cannot be taken";

  // E x's first medium, 300 times the identity, is averaged with itself for
  // E z, which runs from medium_list[1] to it: the mean of its inverse with
  // itself, of determinant 300^-3.
  CellMaterialRecord own;
  own.blocks[0].first_medium = 5;
  own.blocks[1] = interface_block(MEDIUM_INDEX_BACKGROUND, 4, 0.5f, {0, 1, 0});
  own.blocks[2] = interface_block(1, 5, 0.5f, {0, 0, 1});
  expect_reason(own,
                "cell (0, 0, 0), E z at 2e+14 Hz, between medium_list[1] and medium_list[5]: the "
                "mean of the inverse permittivity tensor of medium_list[5] (the first medium of E "
                "x) with itself is singular (the modulus of its determinant, 3.7037033e-08" +
                    cannot);
  // 300 times the identity beside a dielectric of 300.
  CellMaterialRecord beside;
  beside.blocks[0] = interface_block(6, 5, 0.5f, {1, 0, 0});
  expect_reason(beside,
                "cell (0, 0, 0), E x at 2e+14 Hz, between medium_list[6] and medium_list[5]: the "
                "mean of the inverse permittivity tensors of medium_list[6] and medium_list[5] is "
                "singular (the modulus of its determinant, 3.7037033e-08" +
                    cannot);
  // A component whose two media are one lies in it.
  CellMaterialRecord same;
  same.blocks[0] = interface_block(6, 6, 0.5f, {1, 0, 0});
  expect_reason(same,
                "cell (0, 0, 0), E x at 2e+14 Hz, in medium_list[6]: the mean of the inverse "
                "permittivity tensor of medium_list[6] with itself is singular (the modulus of "
                "its determinant, 3.7037033e-08" +
                    cannot);
  // The first and the second medium's own tensors.
  CellMaterialRecord first;
  first.blocks[0] = interface_block(7, 3, 0.5f, {1, 0, 0});
  expect_reason(first,
                "cell (0, 0, 0), E x at 2e+14 Hz, between medium_list[7] and medium_list[3]: the "
                "permittivity tensor of medium_list[7] is singular (the modulus of its "
                "determinant, 0" +
                    cannot);
  CellMaterialRecord second;
  second.blocks[0].first_medium = 3;
  second.blocks[1].first_medium = 3;
  second.blocks[2] = interface_block(3, 7, 0.5f, {0, 0, 1});
  expect_reason(second,
                "cell (0, 0, 0), E z at 2e+14 Hz, between medium_list[3] and medium_list[7]: the "
                "permittivity tensor of medium_list[7] is singular (the modulus of its "
                "determinant, 0" +
                    cannot);
}

// The full-tensor path has several ways to let a non-finite number through: an overflow during
// inversion, a copied tensor and a copied row. Each record below takes one of them.
TEST(EvaluateCellCoefficientsDeath, NonFiniteElementOnTheFullTensorPathIsFatal) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Simulation sim = make_sim();
  // The determinant of this diagonal tensor would be 1e60, far above the single-precision limit of
  // about 3.4e38.
  sim.media.push_back(dielectric(1e20f));  // 5: the stand-in for infinity
  const std::vector<float> no_sigma(9, 0.0f);
  // The infinity sits off the diagonal at element 1, so checking the diagonal alone would not find
  // it.
  sim.media.push_back(fully_anisotropic({2, inf, 0, 0, 2, 0, 0, 0, 2}, no_sigma));  // 6
  sim.media.push_back(fully_anisotropic({2, 0, 0, nan, 2, 0, 0, 0, 2}, no_sigma));  // 7

  // Next to a permittivity of 1e20 the single-precision determinant of the
  // second medium's tensor overflows and the averaged diagonal is NaN.
  CellMaterialRecord huge;
  for (int c = 0; c < 3; ++c) huge.blocks[c] = interface_block(3, 5, 0.5f, {1, 0, 0});
  EXPECT_EXIT(evaluate_cell_coefficients(huge, sim, 0, 0, 0, F0, false),
              ::testing::ExitedWithCode(1), FATAL);
  // The fast case copies the whole tensor of a medium filling the cell.
  CellMaterialRecord filled;
  for (int c = 0; c < 3; ++c) filled.blocks[c].first_medium = 6;
  EXPECT_EXIT(evaluate_cell_coefficients(filled, sim, 0, 0, 0, F0, false),
              ::testing::ExitedWithCode(1), FATAL);
  // A NaN in the first medium's tensor passes the singularity test (NaN is
  // not below the threshold) and would reach the copied rows and the mean.
  CellMaterialRecord row;
  for (int c = 0; c < 3; ++c) {
    // The background as second medium is finite, so the NaN can only come from the first medium.
    row.blocks[c] = interface_block(7, MEDIUM_INDEX_BACKGROUND, 0.5f, {1, 0, 0});
  }
  EXPECT_EXIT(evaluate_cell_coefficients(row, sim, 0, 0, 0, F0, false),
              ::testing::ExitedWithCode(1), FATAL);
}

TEST(EvaluateCellCoefficients, LargeButFiniteFullTensorValuesAreKept) {
  // A permittivity of 1e12 keeps the determinant within single precision.
  Simulation sim = make_sim();
  // The determinant is 1e36, below the limit of about 3.4e38. Together with the 1e20 case above,
  // this shows that large values are refused only once they overflow.
  sim.media.push_back(dielectric(1e12f));
  CellMaterialRecord r;
  for (int c = 0; c < 3; ++c) r.blocks[c] = interface_block(3, 5, 0.5f, {1, 0, 0});
  const CellCoefficients out = evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, false);
  for (int n = 0; n < 9; ++n) {
    EXPECT_TRUE(std::isfinite(out.eps[n].real()) && std::isfinite(out.eps[n].imag())) << n;
  }
}

TEST(EvaluateCellCoefficientsDeath, NonFiniteMagneticElementIsFatal) {
  // An open share divided by a wedge factor of 0.
  const Simulation sim = make_sim();
  CellMaterialRecord r;
  r.blocks[4].first_medium = MEDIUM_INDEX_PEC;
  r.blocks[4].fraction = 0.5f;
  r.blocks[4].wedge_value = 1.0f;
  EXPECT_EXIT(evaluate_cell_coefficients(r, sim, 0, 0, 0, F0, true), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "cell (0, 0, 0): element (1, 1) of \"mu\" at 2e+14 Hz is not a finite number "
                  "(real part inf, imaginary part 0); its component H y lies in PEC"));
}

// A sink over a 2 x 3 x 4 subdomain at origin (10, 20, 30) with two
// frequencies writes exactly the cell it is given, at every frequency.
TEST(CoefficientSink, StoresEveryFrequencyAtTheCellsPosition) {
  // The caller sizes both the result list and each cell array before the sink is used; here 2 * 3
  // * 4 = 24 cells per frequency.
  const Simulation sim = make_sim();
  const std::vector<float> freqs = {F0, 2 * F0};
  std::vector<FrequencyResult> results(2);
  for (auto& fr : results) {
    fr.nx = 2;
    fr.ny = 3;
    fr.nz = 4;
    fr.cells.resize(24);
  }
  CoefficientSink sink(&sim, false, &freqs, &results, 10, 20, 30);
  CellMaterialRecord r;
  r.blocks[0].first_medium = 1;
  CoefficientSink& base = sink;
  // The indices are global. The sink subtracts its origin to find the storage place but evaluates
  // the medium at the global cell.
  base.process_cell(11, 21, 32, r);
  // Local position (1, 1, 2) with z running fastest gives (1 * 3 + 1) * 4 + 2 = 18; the other 23
  // cells must keep the default value of 1.
  const size_t at = (1 * 3 + 1) * 4 + 2;
  for (size_t n = 0; n < 2; ++n) {
    for (size_t p = 0; p < 24; ++p) {
      const C want = p == at ? sim.media[1]->permittivity_at(freqs[n], 0, 11, 21, 32) : C(1, 0);
      EXPECT_EQ(results[n].cells[p].eps[0], want) << n << " " << p;
    }
  }
  // An empty frequency list stores nothing.
  const std::vector<float> none;
  std::vector<FrequencyResult> empty;
  // With no frequencies there is no result to write to, so the call must return without touching
  // the empty list.
  CoefficientSink idle(&sim, true, &none, &empty, 0, 0, 0);
  idle.process_cell(0, 0, 0, r);
  EXPECT_TRUE(empty.empty());
}

TEST(CoefficientSinkDeath, UnsupportedOperationIsFatal) {
  CoefficientSink sink;
  EXPECT_EXIT(sink.unsupported_operation(), ::testing::ExitedWithCode(1), FATAL);
}

}  // namespace
}  // namespace vexlam
