#pragma once

// Converts a slanted polygon slab into a closed triangle surface, for a slab
// whose axis an enclosing transform tilts (the PolySlab class assumes its
// axis stays on a world axis). The local frame is the one a PolySlab would
// have: origin on the axis at the mid-plane, local z along the axis, caps at
// z = -h/2 and +h/2.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/point.h"
#include "geometry/polygon.h"
#include "geometry/triangle_mesh.h"

namespace vexlam {

class ConstrainedTriangulation;

// More faces than this are not built: the slab is rejected instead.
inline constexpr uint64_t MESH_POLYSLAB_MAX_FACES = 4'000'000;

// The faces of the slab with the given section (cleaned, made
// counter-clockwise and dilated), thickness h and sidewall angle theta
// (radians; the section at height z is the reference offset by -z tan theta),
// every face counter-clockwise seen from outside. Appends to `out` and
// returns it.
//
// Throws InputError, with a message that says why, for input that makes no
// solid or no bounded mesh: a thickness that is not positive, a section of
// fewer than three vertices, a wall with a side of zero length, an edge that
// the offset reverses, a section that is not finite, or more faces than
// MESH_POLYSLAB_MAX_FACES (an infinite thickness, an angle near pi/2). A cap
// that collapses to fewer than three vertices gets no cap faces. A failure of
// the cap triangulation (edges that cross, a vertex repeated away from its
// twin) takes the internal-error exit, whose reason names the slab by
// `label` (its entry's label from the loader).
std::vector<TriangleFace>& mesh_polyslab(std::vector<TriangleFace>& out,
                                         const std::vector<Point2>& vertices, double h,
                                         double dilation, double theta,
                                         const std::string& label = UNNAMED_GEOMETRY);

// Appends the quad p0 p1 p2 p3 as two triangles split along its shorter
// diagonal (p1-p3 when the diagonals are equal).
void add_quad(const std::array<Point3, 4>& quad, std::vector<TriangleFace>& out);

// Inserts the polygon's vertices into the triangulation; any failure takes
// the internal-error exit, naming the slab by `label`.
void guarded_insert_vertices(ConstrainedTriangulation& triangulation, const Polygon& polygon,
                             const std::string& label);

// The face count reserved before the faces are built: 2n - 4 cap triangles
// and, per wall whose bottom edge has length e > 0, 2 floor(s / 2e) + 2,
// with s = h / cos(theta) the slant length. Not finite or huge for absurd
// input.
double estimate_polyslab_faces(const std::vector<Point2>& bottom, double h, double theta);

}  // namespace vexlam
