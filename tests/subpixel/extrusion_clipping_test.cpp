/*
 * Checks how points are clamped to axis-aligned clipping planes, how points beyond a plane are
 * flagged per axis, and how normals lose the components along flagged axes. Each test starts from
 * default bounds, on which no plane acts, and switches on the planes it needs through one helper.
 * Flagging and clamping share the same tolerance, so a flagged point is moved and a clamped point
 * is no longer flagged.
 */
#include "subpixel/extrusion_clipping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/tolerance.h"

namespace vexlam {
namespace {

// Side 0 is the lower plane and side 1 the upper. Flags and tolerances use the flat index 2 * axis
// + side, so axis 2, side 1 is entry 5. A plane at 0.0 gets the tolerance of 1.0.
void apply(ClippingBounds& b, int axis, int side, double plane) {
  b.apply[2 * axis + side] = true;
  b.bounds[axis][side] = plane;
  b.tolerance[2 * axis + side] = ulp_tolerance(std::max(1.0, std::abs(plane)));
}

using Mask = std::array<bool, 3>;

TEST(ExtrusionClipping, WithoutAppliedPlanesNothingMovesAndNormalsAreOnlyRenormalised) {
  const ClippingBounds none;  // the defaults: infinite planes, NaN tolerances
  Point3 p{1e30, -1e30, 3.0};
  clamp_to_clipping_bounds(none, p);
  EXPECT_EQ(p, (Point3{1e30, -1e30, 3.0}));
  EXPECT_EQ(clipping_outside_mask(none, p), (Mask{false, false, false}));
  EXPECT_EQ(drop_clipped_normal_components(none, Point3{0, 3, 4}, p), (Point3{0, 0.6, 0.8}));
  // A normal shorter than 2^-23 is divided by 2^-23.
  const Point3 tiny{FLOAT_EPSILON / 4, 0, 0};
  EXPECT_EQ(drop_clipped_normal_components(none, tiny, p), (Point3{0.25, 0, 0}));
  // The divisor's lower limit keeps a zero normal at zero instead of NaN.
  EXPECT_EQ(drop_clipped_normal_components(none, Point3{}, p), (Point3{}));
}

TEST(ExtrusionClipping, PointsBeyondThePlaneByMoreThanItsToleranceMoveOntoIt) {
  ClippingBounds b;
  apply(b, 2, 1, 10.0);
  const double t = ulp_tolerance(10.0);
  struct Case {
    double z, clamped;
    bool flagged;
  };
  // The comparison is strict: exactly one tolerance beyond stays put. The lower side is not
  // applied, so -1e6 stays too.
  const Case cases[] = {
      {10.0 + t, 10.0 + t, false}, {10.0 + 2 * t, 10.0, true}, {10.0, 10.0, false},
      {-1e6, -1e6, false},         {1e6, 10.0, true},
  };
  for (const Case& c : cases) {
    Point3 p{0, 0, c.z};
    EXPECT_EQ(clipping_outside_mask(b, p), (Mask{false, false, c.flagged})) << c.z;
    clamp_to_clipping_bounds(b, p);
    EXPECT_EQ(p.z, c.clamped) << c.z;
  }
}

TEST(ExtrusionClipping, SeveralAxesAtOnce) {
  ClippingBounds b;
  apply(b, 0, 0, -1.0);
  apply(b, 1, 1, 2.0);
  apply(b, 2, 0, 0.0);
  apply(b, 2, 1, 5.0);
  Point3 p{-3.0, 4.0, 2.0};
  EXPECT_EQ(clipping_outside_mask(b, p), (Mask{true, true, false}));
  clamp_to_clipping_bounds(b, p);
  EXPECT_EQ(p, (Point3{-1.0, 2.0, 2.0}));
  EXPECT_EQ(clipping_outside_mask(b, p), (Mask{false, false, false}));
}

TEST(ExtrusionClipping, DropsTheComponentsAlongClippedAxes) {
  ClippingBounds b;
  apply(b, 0, 1, 1.0);
  apply(b, 2, 0, 0.0);
  const Point3 beyond_x{2.0, 0.0, 0.5};
  const Point3 beyond_z{0.5, 0.0, -1.0};
  EXPECT_EQ(drop_clipped_normal_components(b, Point3{0.6, 0, 0.8}, beyond_x), (Point3{0, 0, 1}));
  EXPECT_EQ(drop_clipped_normal_components(b, Point3{0, 0, 1}, beyond_z), (Point3{0, 0, 0}));
  // Dropping x leaves (0, 0.6, 0.64) with length about 0.877, so y becomes about 0.684.
  const Point3 n = drop_clipped_normal_components(b, Point3{0.48, 0.6, 0.64}, beyond_x);
  EXPECT_EQ(n.x, 0.0);
  EXPECT_NEAR(n.y, 0.6 / 1.0 / std::hypot(0.6, 0.64), 1e-15);
  EXPECT_NEAR(std::hypot(n.y, n.z), 1.0, 1e-15);
  // A point inside the planes keeps the unit normal's direction and length.
  const Point3 m = drop_clipped_normal_components(b, Point3{0.48, 0.6, 0.64}, Point3{0.5, 0, 0.5});
  EXPECT_NEAR(m.x, 0.48, 1e-15);
  EXPECT_NEAR(m.y, 0.6, 1e-15);
  EXPECT_NEAR(m.z, 0.64, 1e-15);
}

TEST(ExtrusionClipping, ThePlaneToleranceOfALargePlaneKeepsNearbyPoints) {
  ClippingBounds b;
  apply(b, 1, 1, 1000.0);
  const double t = ulp_tolerance(1000.0);
  EXPECT_EQ(t, 2 * std::ldexp(1.0, -14));
  Point3 within{0, 1000.0 + 0.9 * t, 0};
  clamp_to_clipping_bounds(b, within);
  EXPECT_EQ(within.y, 1000.0 + 0.9 * t);
  Point3 beyond{0, 1000.0 + 1.1 * t, 0};
  clamp_to_clipping_bounds(b, beyond);
  EXPECT_EQ(beyond.y, 1000.0);
}

}  // namespace
}  // namespace vexlam
