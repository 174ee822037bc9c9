#pragma once

// The currency of the fraction integrators: the points of an element as the
// integrators see them, and what the volume and face integrators measure.

#include "geometry/point.h"

namespace vexlam {

// What the volume and face integrators measure at a location: the fill
// fraction of the element (in [0, 1]) and the unit interface normal, or
// (0, 0, 0) when there is no direction.
struct FractionNormal {
  double fraction = 0.0;
  Point3 normal;
};

// One point of an element.
struct SamplePoint {
  Point3 position;     // world position as the caller gave it (not clamped, not wrapped)
  Point3 normal;       // outward unit normal of the nearest surface; (0, 0, 0) when not computed
  double value = 1.0;  // signed distance to that surface, negative inside: the plane value
  bool inside = false;
};

}  // namespace vexlam
