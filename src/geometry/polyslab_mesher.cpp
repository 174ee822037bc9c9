#include "geometry/polyslab_mesher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "common/fatal_error.h"
#include "common/input_error.h"
#include "common/message_text.h"
#include "common/tolerance.h"
#include "geometry/constrained_triangulation.h"
#include "geometry/transform.h"

namespace vexlam {
namespace {

Point3 at_height(const Point2& p, double z) { return Point3{p.x, p.y, z}; }

// from + (to - from) / k, divided (not multiplied by 1 / k).
Point3 lerp_towards(const Point3& from, const Point3& to, double k) {
  const Point3 d = to - from;
  return from + Point3{d.x / k, d.y / k, d.z / k};
}

Point3 midpoint(const Point3& a, const Point3& b) { return (a + b) * 0.5; }

// Receives the triangles of the walls. Without a list it only counts, so
// that the size of the mesh is known (and bounded) before anything is
// stored. Past the limit it throws.
struct FaceSink {
  std::vector<TriangleFace>* out = nullptr;
  uint64_t count = 0;
  uint64_t limit = std::numeric_limits<uint64_t>::max();

  void triangle(const Point3& a, const Point3& b, const Point3& c) {
    if (++count > limit) {
      throw InputError("the side walls would need more than " + std::to_string(limit) +
                       " triangles");
    }
    if (out != nullptr) out->emplace_back(a, b, c);
  }
  void quad(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3) {
    const Point3 d13 = p3 - p1;
    const Point3 d02 = p2 - p0;
    if (dot(d13, d13) > dot(d02, d02)) {
      triangle(p0, p1, p2);
      triangle(p2, p3, p0);
    } else {
      triangle(p1, p2, p3);
      triangle(p3, p0, p1);
    }
  }
};

// Cuts one wall quad (corners in order around it, outward) into triangles
// whose long sides are about twice their short one.
void cut_wall(const std::array<Point3, 4>& c, std::size_t wall, FaceSink& sink) {
  double len[4];
  for (int k = 0; k < 4; ++k) len[k] = length(c[(k + 1) % 4] - c[k]);
  int s = 0;
  for (int k = 1; k < 4; ++k) {
    if (len[k] < len[s]) s = k;
  }
  if (!(len[s] > 0.0) || !std::isfinite(len[s])) {
    throw InputError("the side wall of edge " + std::to_string(wall) +
                     " has a side of zero length");
  }
  const double limit = 2.0 * len[s];
  const bool before_long = len[(s + 3) % 4] > limit;
  const bool after_long = len[(s + 1) % 4] > limit;
  const bool opposite_long = len[(s + 2) % 4] > limit;
  const Point3& E = c[s];
  const Point3& F = c[(s + 1) % 4];
  const Point3& G = c[(s + 2) % 4];
  const Point3& H = c[(s + 3) % 4];

  if (before_long && after_long) {
    // Strips parallel to the short side.
    Point3 e = E;
    Point3 f = F;
    for (;;) {
      const double r = std::max(length(H - e), length(G - f)) / (2.0 * length(e - f));
      if (!(r > 1.0)) break;
      const double k = std::max(2.0, r);
      const Point3 f_next = lerp_towards(f, G, k);
      const Point3 e_next = lerp_towards(e, H, k);
      if (f_next == f && e_next == e) {
        throw InputError("the side wall of edge " + std::to_string(wall) +
                         " cannot be cut into strips");
      }
      sink.quad(e, f, f_next, e_next);
      e = e_next;
      f = f_next;
    }
    sink.quad(e, f, G, H);
  } else if (before_long) {
    if (opposite_long) {
      sink.triangle(E, F, G);
      sink.triangle(G, H, E);
    } else {
      const Point3 m = midpoint(H, E);
      sink.triangle(E, F, m);
      sink.triangle(F, G, m);
      sink.triangle(G, H, m);
    }
  } else if (after_long) {
    if (opposite_long) {
      sink.triangle(F, G, H);
      sink.triangle(H, E, F);
    } else {
      const Point3 m = midpoint(F, G);
      sink.triangle(E, F, m);
      sink.triangle(G, H, m);
      sink.triangle(H, E, m);
    }
  } else if (opposite_long) {
    const Point3 m = midpoint(G, H);
    sink.triangle(E, F, m);
    sink.triangle(F, G, m);
    sink.triangle(H, E, m);
  } else {
    sink.quad(c[0], c[1], c[2], c[3]);
  }
}

// Sets each vertex closer than 2^-23 to its predecessor exactly onto it, so
// that collapsed edges are exactly degenerate; vertices are never removed,
// which keeps the two sections paired. Gaps are measured as the polygon
// clean-up measures them (the length of the difference), so that snapping
// and clean-up agree on which are too short.
void snap_section(std::vector<Point2>& v) {
  const std::size_t n = v.size();
  if (n <= 1) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = (i == 0) ? n - 1 : i - 1;
    if (length(v[i] - v[p]) < FLOAT_EPSILON) v[i] = v[p];
  }
  // The first vertex may have been snapped onto a last vertex that moved
  // afterwards: carry the run on from the start, at most once around.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = (i == 0) ? n - 1 : i - 1;
    if (!(length(v[i] - v[p]) < FLOAT_EPSILON)) break;
    v[i] = v[p];
  }
}

// The walls from vertex i - 1 to vertex i of the two sections.
void build_walls(const std::vector<Point2>& bottom, const std::vector<Point2>& top, double h,
                 FaceSink& sink) {
  const std::size_t n = bottom.size();
  const double zb = -h / 2.0;
  const double zt = h / 2.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = (i == 0) ? n - 1 : i - 1;
    const std::array<Point3, 4> c{at_height(bottom[p], zb), at_height(bottom[i], zb),
                                  at_height(top[i], zt), at_height(top[p], zt)};
    const bool bottom_collapsed = bottom[p] == bottom[i];
    const bool top_collapsed = top[p] == top[i];
    if (bottom_collapsed && top_collapsed) continue;
    if (bottom_collapsed) {
      sink.triangle(c[0], c[2], c[3]);
    } else if (top_collapsed) {
      sink.triangle(c[0], c[1], c[3]);
    } else {
      cut_wall(c, p, sink);
    }
  }
}

// A step of a cap's triangulation failed: the fatal exit, naming the entry,
// the step and what the triangulation found.
[[noreturn]] void triangulation_failed(const std::string& label, const char* step,
                                       const ConstrainedTriangulation& triangulation) {
  fatal_internal_error(
      "%s: the triangulation of a cap of the tilted slanted PolySlab failed while "
      "%s: %s",
      label.c_str(), step, text_excerpt(triangulation.error(), 200).c_str());
}

// Triangulates one cap (a cleaned section of at least three vertices) and
// appends its faces at height z, turned down for the bottom cap.
void add_cap(const Polygon& cap, double z, bool facing_down, std::vector<TriangleFace>& out,
             const std::string& label) {
  ConstrainedTriangulation triangulation;
  guarded_insert_vertices(triangulation, cap, label);
  const std::size_t n = cap.vertices.size();
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(i);
    const auto p = static_cast<uint32_t>(i == 0 ? n - 1 : i - 1);
    edges.emplace_back(std::min(p, c), std::max(p, c));
  }
  if (!triangulation.conform_to_edges(edges)) {
    triangulation_failed(label, "conforming to the cap's edges", triangulation);
  }
  if (!triangulation.remove_outer_triangles()) {
    triangulation_failed(label, "removing the triangles outside the cap", triangulation);
  }
  const std::vector<Point2>& v = triangulation.vertices();
  for (const auto& t : triangulation.triangles()) {
    if (facing_down) {
      out.emplace_back(at_height(v[t[2]], z), at_height(v[t[1]], z), at_height(v[t[0]], z));
    } else {
      out.emplace_back(at_height(v[t[0]], z), at_height(v[t[1]], z), at_height(v[t[2]], z));
    }
  }
}

bool all_finite(const std::vector<Point2>& v) {
  return std::all_of(v.begin(), v.end(),
                     [](const Point2& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Whether an offset edge runs against the section's own edge direction.
bool reversed(const Point2& from, const Point2& to, const Point2& ref_from, const Point2& ref_to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0.0 && dy == 0.0) return false;  // collapsed, not reversed
  return dx * (ref_to.x - ref_from.x) + dy * (ref_to.y - ref_from.y) < 0.0;
}

}  // namespace

void add_quad(const std::array<Point3, 4>& quad, std::vector<TriangleFace>& out) {
  FaceSink sink;
  sink.out = &out;
  sink.quad(quad[0], quad[1], quad[2], quad[3]);
}

void guarded_insert_vertices(ConstrainedTriangulation& triangulation, const Polygon& polygon,
                             const std::string& label) {
  // The adapter catches whatever the library throws and reports it here.
  if (!triangulation.insert_vertices(polygon.vertices)) {
    triangulation_failed(label, "inserting the cap's vertices", triangulation);
  }
}

double estimate_polyslab_faces(const std::vector<Point2>& bottom, double h, double theta) {
  const std::size_t n = bottom.size();
  double faces = 2.0 * static_cast<double>(n) - 4.0;
  const double slant = h / std::cos(theta);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = (i == 0) ? n - 1 : i - 1;
    const double e = length(bottom[i] - bottom[p]);
    if (e > 0.0) faces += 2.0 * std::floor(slant / (2.0 * e)) + 2.0;
  }
  return faces;
}

std::vector<TriangleFace>& mesh_polyslab(std::vector<TriangleFace>& out,
                                         const std::vector<Point2>& vertices, double h,
                                         double dilation, double theta, const std::string& label) {
  if (!(h > 0.0) || !std::isfinite(h)) {
    throw InputError("the thickness " + number_text(h) + " is not positive and finite");
  }
  Polygon section;
  section.vertices = vertices;
  section.remove_duplicates();
  make_counter_clockwise(section);
  if (section.vertices.size() < 3) {
    throw InputError("the section has fewer than three distinct vertices");
  }
  const std::vector<Point2> directions = dilation_directions(section);
  const std::vector<Point2> undilated = section.vertices;
  const std::vector<Point2> reference = offset_points(undilated, directions, dilation);

  const double t = std::tan(theta);
  std::vector<Point2> bottom = offset_points(reference, directions, t * h / 2.0);
  std::vector<Point2> top = offset_points(reference, directions, -t * h / 2.0);
  if (!all_finite(reference) || !all_finite(bottom) || !all_finite(top)) {
    throw InputError("the sections of the slab are not finite");
  }
  snap_section(bottom);
  snap_section(top);

  const std::size_t n = reference.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = (i == 0) ? n - 1 : i - 1;
    const char* which = nullptr;
    if (reversed(reference[p], reference[i], undilated[p], undilated[i])) which = "dilated";
    if (reversed(bottom[p], bottom[i], undilated[p], undilated[i])) which = "bottom";
    if (reversed(top[p], top[i], undilated[p], undilated[i])) which = "top";
    if (which != nullptr) {
      throw InputError(std::string("the offset reverses edge ") + std::to_string(p) + " of the " +
                       which + " section");
    }
  }

  Polygon bottom_cap;
  bottom_cap.vertices = bottom;
  bottom_cap.remove_duplicates();
  Polygon top_cap;
  top_cap.vertices = top;
  top_cap.remove_duplicates();

  const double estimate = estimate_polyslab_faces(bottom, h, theta);
  if (!std::isfinite(estimate) || estimate > static_cast<double>(MESH_POLYSLAB_MAX_FACES)) {
    throw InputError("the mesh would need about " + number_text(estimate) + " faces, more than " +
                     std::to_string(MESH_POLYSLAB_MAX_FACES));
  }
  // Count first, so that nothing is stored for a mesh past the limit.
  const uint64_t cap_faces =
      (bottom_cap.vertices.size() >= 3 ? bottom_cap.vertices.size() - 2 : 0) +
      (top_cap.vertices.size() >= 3 ? top_cap.vertices.size() - 2 : 0);
  FaceSink counter;
  counter.limit = MESH_POLYSLAB_MAX_FACES > cap_faces ? MESH_POLYSLAB_MAX_FACES - cap_faces : 0;
  build_walls(bottom, top, h, counter);

  // The count is exact, so one reservation holds every face (the estimate
  // above counts the walls by their bottom edges and may be off either way).
  out.reserve(out.size() + counter.count + cap_faces);
  FaceSink sink;
  sink.out = &out;
  build_walls(bottom, top, h, sink);
  if (bottom_cap.vertices.size() >= 3) add_cap(bottom_cap, -h / 2.0, true, out, label);
  if (top_cap.vertices.size() >= 3) add_cap(top_cap, h / 2.0, false, out, label);
  return out;
}

}  // namespace vexlam
