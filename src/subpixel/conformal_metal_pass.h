#pragma once

#include <cstdint>

#include "subpixel/cell_pass_job.h"
#include "subpixel/fraction_normal.h"

namespace vexlam {

// The length of the metal surface's trace inside the triangle (p0, p1, p2),
// from the points' inside flags, plane values and normals; `area` receives
// the triangle's area and, when the flags differ, `cos` the sine between the
// trace and the mean normal seen along `axis` (1 for a surface standing
// normal to a face whose normal is `axis`). 0 when all three flags agree;
// `cos` is then left as it was.
double triangle_interface_segment(const SamplePoint& p0, const SamplePoint& p1,
                                  const SamplePoint& p2, int32_t axis, double& area, double& cos);

// The body of the conformal metal region: measures every face (cell, a) of
// its share of the job's active cell box, a = x, y, z in this order, and
// writes their index words, flag bytes and records (a worksharing loop,
// dynamic schedule with chunk 1, over the collapsed outer and second axes).
// Call it from every thread of the region, or alone outside one.
void conformal_metal_pass(const ConformalPassJob& job);

}  // namespace vexlam
