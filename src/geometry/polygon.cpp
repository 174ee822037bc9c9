/*
 * Answers inside, signed-distance, area and orientation questions for closed polygons whose edges
 * are straight or circular arcs. Edge i runs from vertex i to its cyclic successor, and arc i,
 * when present, replaces that edge's chord. The scans are templates over a vertex source, so the
 * plain and the offset polygon share one implementation, while the tree variants find the edge
 * through a SegmentTree and measure it afterwards. Negative distances mean inside and normals
 * point outward only for counter-clockwise polygons, so make_counter_clockwise belongs before the
 * distance queries.
 */
#include "geometry/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/constants.h"
#include "common/tolerance.h"
#include "geometry/segment_tree.h"

namespace vexlam {

namespace {

// Cyclic neighbours of an index in [0, n), n > 0, without unsigned wrap-around.
inline std::size_t next_index(std::size_t i, std::size_t n) { return (i + 1) % n; }
inline std::size_t prev_index(std::size_t i, std::size_t n) { return (i + n - 1) % n; }

// The y of a vertex snapped to the ray's y when it lies within the ulp
// tolerance of it, so that a vertex level with the point counts as on the line.
inline double snap_y(double y, double py) {
  return std::fabs(y - py) <= ulp_tolerance(std::fabs(y)) ? py : y;
}

// Vertex sources for the shared scans: the polygon's own vertices, or the
// polygon offset along per-vertex directions, computed on the fly exactly as
// offset_points computes it.
struct PlainVertices {
  // Only a reference is held, so the vector must outlive the scan.
  const std::vector<Point2>& v;
  std::size_t size() const { return v.size(); }
  Point2 operator()(std::size_t i) const { return v[i]; }
};

struct OffsetVertices {
  const std::vector<Point2>& v;
  const std::vector<Point2>& d;
  double t;
  // The shorter of the two lists sets the size, so indexing stays inside both.
  std::size_t size() const { return std::min(v.size(), d.size()); }
  Point2 operator()(std::size_t i) const { return v[i] + t * d[i]; }
};

// Where angle_on_arc found the arc point: on the arc (0), or clamped to the
// start (-1) or the end (+1) vertex.
double arc_angle(const PolygonArc& arc, double x, double y, int& clamp) {
  clamp = 0;
  const double dx = x - arc.centre.x;
  const double dy = y - arc.centre.y;
  // All arc points are equally far from the centre, and there is no direction to take an angle
  // from, so the middle of the arc is chosen. The included angle is 4 atan(bulge), half of it 2
  // atan(bulge): start 0 and bulge 1 give pi / 2.
  if (dx * dx + dy * dy == 0.0) {
    double mid = arc.start_angle + 2.0 * std::atan(arc.bulge);
    if (mid < 0.0) {
      mid += TWO_PI;
    } else if (mid >= TWO_PI) {
      mid -= TWO_PI;
    }
    return mid;
  }
  double theta = std::atan2(dy, dx);
  if (theta < 0.0) theta += TWO_PI;
  // lo to hi is the arc's range read counter-clockwise. A negative bulge travels clockwise, so its
  // ends swap roles.
  const double lo = arc.bulge > 0.0 ? arc.start_angle : arc.end_angle;
  const double hi = arc.bulge > 0.0 ? arc.end_angle : arc.start_angle;
  // When hi is below lo the arc passes through angle zero, and a point needs to satisfy only one
  // side. With lo = 6.0 and hi = 0.5, angles 6.2 and 0.2 are on the arc and 3.0 is not.
  const bool on_arc = hi >= lo ? (lo - ARC_ANGLE_SLACK <= theta && theta <= hi + ARC_ANGLE_SLACK)
                               : (theta >= lo - ARC_ANGLE_SLACK || theta <= hi + ARC_ANGLE_SLACK);
  if (on_arc) return theta;
  auto gap = [theta](double a) {
    // Measures the shorter way round the circle: 6.2 and 0.1 differ by 6.1 directly but by about
    // 0.18 across zero.
    double g = std::fabs(theta - a);
    return g > PI ? TWO_PI - g : g;
  };
  // Equal gaps go to the start vertex.
  if (gap(arc.end_angle) < gap(arc.start_angle)) {
    clamp = 1;
    return arc.end_angle;
  }
  clamp = -1;
  return arc.start_angle;
}

inline Point2 arc_point(const PolygonArc& arc, double theta) {
  return Point2{arc.centre.x + arc.radius * std::cos(theta),
                arc.centre.y + arc.radius * std::sin(theta)};
}

// The arc's unit tangent at an angle, in the direction of travel.
inline Point2 arc_tangent(const PolygonArc& arc, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // At angle 0 a positive bulge moves along (0, 1) and a negative one along (0, -1).
  return arc.bulge > 0.0 ? Point2{-s, c} : Point2{s, -c};
}

inline const PolygonArc* arc_of(const PolygonArc* arcs, std::size_t i) {
  // A null result means a straight edge, either because the caller passed no arcs or because this
  // edge has none. The helpers below branch on it.
  return (arcs != nullptr && arcs[i].present) ? &arcs[i] : nullptr;
}

// Distance from p to edge i (its arc point, or its clamped closest point
// measured from the edge's first vertex), unsigned.
template <class V>
double edge_distance(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t i,
                     const Point2& p) {
  if (const PolygonArc* arc = arc_of(arcs, i)) {
    const Point2 q = arc_point(*arc, angle_on_arc(*arc, p.x, p.y));
    return length(p - q);
  }
  const Point2 c = closest_point_on_segment(p, vert(i), vert(next_index(i, n)));
  return length(p - c);
}

// The signed distance and outward normal of edge i alone.
template <class V>
double edge_signed_distance(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t i,
                            const Point2& p, Point2& normal, int& clamp) {
  clamp = 0;
  if (const PolygonArc* arc = arc_of(arcs, i)) {
    const double theta = arc_angle(*arc, p.x, p.y, clamp);
    const Point2 q = arc_point(*arc, theta);
    // The radial vector has the length of the radius, not 1. Only its direction matters for the
    // sign test below.
    normal = q - arc->centre;
    // An inward-bulging arc has the polygon on the outside of its circle, so outward is towards
    // the centre.
    if (arc->bulge < 0.0) normal = -normal;
    const double d = length(p - q);
    return dot(p - q, normal) < 0.0 ? -d : d;
  }
  const Point2 a = vert(i);
  const Point2 b = vert(next_index(i, n));
  const Point2 e = b - a;
  const Point2 c = closest_point_on_segment(p, a, b);
  // The edge vector turned clockwise by a quarter, as long as the edge itself. For (0, 0) to (4,
  // 0) it is (0, -4), and p = (1, 2) gives a dot product of -8, hence distance -2.
  normal = Point2{e.y, -e.x};
  const double d = length(p - c);
  return dot(p - c, normal) < 0.0 ? -d : d;
}

// Unit direction in which edge i leaves its first vertex / arrives at its
// second. For a straight edge both are the normalised edge vector.
template <class V>
Point2 leaving_direction(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t i) {
  if (const PolygonArc* arc = arc_of(arcs, i)) return arc_tangent(*arc, arc->start_angle);
  return unit_or_zero(vert(next_index(i, n)) - vert(i));
}
// Minus the arriving direction of edge i, i.e. the direction from its second
// vertex back along the edge.
template <class V>
Point2 back_direction(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t i) {
  if (const PolygonArc* arc = arc_of(arcs, i)) {
    const Point2 t = arc_tangent(*arc, arc->end_angle);
    return -t;
  }
  return unit_or_zero(vert(i) - vert(next_index(i, n)));
}

// The vertex rule: a point beyond an end vertex of edge k goes to the
// neighbouring edge when it lies on that edge's side of the corner's
// bisector; on the bisector edge k stays. For straight edges "beyond" is the
// projection on the edge direction; for an arc it is where the arc point was
// clamped (arc_clamp).
template <class V>
std::size_t apply_vertex_rule(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t k,
                              const Point2& p, int arc_clamp) {
  // Near a corner two edges share the closest point, so distance alone cannot choose between them,
  // yet their normals and signs can differ. This picks the edge that p faces more directly.
  const std::size_t k_prev = prev_index(k, n);
  const std::size_t k_next = next_index(k, n);
  const Point2 a = vert(k);
  const Point2 b = vert(k_next);
  if (const PolygonArc* arc = arc_of(arcs, k)) {
    if (arc_clamp < 0) {
      const Point2 pa = p - a;
      const Point2 u = back_direction(vert, n, arcs, k_prev);
      return dot(pa, arc_tangent(*arc, arc->start_angle)) < dot(pa, u) ? k_prev : k;
    }
    if (arc_clamp > 0) {
      const Point2 pb = p - b;
      const double w = dot(pb, arc_tangent(*arc, arc->end_angle));
      const Point2 u = leaving_direction(vert, n, arcs, k_next);
      return dot(pb, u) > -w ? k_next : k;
    }
    return k;
  }
  const Point2 d = unit_or_zero(b - a);
  const Point2 pa = p - a;
  const double before = dot(pa, d);
  if (before < 0.0) {
    const Point2 u = back_direction(vert, n, arcs, k_prev);
    // Both sides project p onto directions leaving the corner, one along each edge. With the
    // corner at (0, 0), edge k along +x and the previous edge coming down from (0, 4), p = (-1,
    // -0.5) gives -1 < -0.5 and moves to the previous edge. On the bisector, (-1, -1) gives
    // equality and stays.
    if (before < dot(pa, u)) return k_prev;
  }
  const Point2 pb = p - b;
  const double w = dot(pb, d);
  // Only a point past the second vertex can belong to the next edge.
  if (!(w > 0.0)) return k;
  const Point2 u = leaving_direction(vert, n, arcs, k_next);
  // -w is the projection on the direction back along edge k, which mirrors the test at the first
  // vertex.
  return dot(pb, u) > -w ? k_next : k;
}

// Clears unambiguous when edge k + 1, else edge k - 1, lies as near as the
// best distance within tol.
template <class V>
void ambiguity_test(const V& vert, std::size_t n, const PolygonArc* arcs, std::size_t k,
                    const Point2& p, double best, double tol, bool& unambiguous) {
  // The best distance may be signed, while edge_distance is not. The flag is only ever cleared
  // here, so the caller must set it to true before the query.
  const double b = std::fabs(best);
  if (std::fabs(b - edge_distance(vert, n, arcs, next_index(k, n), p)) <= tol) {
    unambiguous = false;
    return;
  }
  if (std::fabs(b - edge_distance(vert, n, arcs, prev_index(k, n), p)) <= tol) {
    unambiguous = false;
  }
}

template <class V>
bool contains_scan(const V& vert, const PolygonArc* arcs, const Point2& p, double tol) {
  // Counts how often a ray from p towards +x crosses the boundary, an odd count meaning inside. A
  // point within tol of an edge returns true at once, so the boundary belongs to the polygon.
  const std::size_t n = vert.size();
  if (n == 0) return false;
  const double px = p.x;
  const double py = p.y;
  const double tol2 = tol * tol;
  bool inside = false;
  // Starts with the closing edge from the last vertex to the first. The edge, and so its arc,
  // carries the index of prev.
  std::size_t prev_i = n - 1;
  for (std::size_t i = 0; i < n; prev_i = i, ++i) {
    const Point2 prev = vert(prev_i);
    const Point2 cur = vert(i);
    if (const PolygonArc* arc = arc_of(arcs, prev_i)) {
      const double dc = length(p - arc->centre);
      // A cheap comparison with the full circle spares the trigonometry for points far from it.
      if (std::fabs(dc - arc->radius) <= tol) {
        const Point2 pq = p - arc_point(*arc, angle_on_arc(*arc, px, py));
        if (dot(pq, pq) <= tol2) return true;
      }
      int crossings = 0;
      bool have_root = false;
      double root = 0.0;
      // Splitting at the circle's top and bottom leaves at most three pieces. Each is monotonic in
      // y, so a horizontal ray meets it at most once.
      const std::size_t pieces = std::min<uint64_t>(arc->piece_count, 3);
      for (std::size_t j = 0; j < pieces; ++j) {
        const ArcPiece& piece = arc->pieces[j];
        const double sy = snap_y(piece.start.y, py);
        if (std::fabs(piece.end.y - py) <= ulp_tolerance(std::fabs(piece.end.y))) {
          // A piece that ends level with the point counts only if it came from above, and one that
          // starts level only if it goes up. Two pieces meeting there thus count once when the
          // boundary passes through the level, and twice or not at all when it merely touches it.
          if (py < sy && piece.end.x > px) ++crossings;
        } else if ((py < sy) != (py < piece.end.y)) {
          if (sy == py) {
            if (piece.start.x > px) ++crossings;
          } else {
            if (!have_root) {
              const double dy = py - arc->centre.y;
              // The clamp keeps rounding at the top or bottom of the circle from giving a negative
              // square root. The root serves all pieces of the arc: radius 5 and dy = 3 give 4, so
              // the crossings lie 4 left or right of the centre.
              root = std::sqrt(std::max(0.0, arc->radius * arc->radius - dy * dy));
              have_root = true;
            }
            const double x = piece.right_side ? arc->centre.x + root : arc->centre.x - root;
            if (x > px) ++crossings;
          }
        }
      }
      if (crossings % 2 == 1) inside = !inside;
      continue;
    }
    const Point2 off = p - closest_point_on_segment(p, cur, prev);
    if (dot(off, off) <= tol2) return true;
    const double yc = snap_y(cur.y, py);
    const double yp = snap_y(prev.y, py);
    if (!(yc == py && yp == py)) {
      // A vertex level with the point counts as not above it, so a crossing through a shared
      // vertex is counted for just one of its edges. The sides differ here, so yp - yc is not
      // zero.
      if ((py < yc) != (py < yp)) {
        // For prev = (4, 0), cur = (2, 4) and p = (1, 1) this gives 2 + (-3)(2) / (-4) = 3.5, to
        // the right of p, so inside flips.
        const double x = cur.x + (py - yc) * (prev.x - cur.x) / (yp - yc);
        if (x == px) return true;
        if (px < x) inside = !inside;
      }
    } else if ((cur.x > px) != (prev.x > px)) {
      return true;  // on a horizontal edge level with the point
    }
  }
  return inside;
}

template <class V>
Point2 distance_scan(const V& vert, const PolygonArc* arcs, const Point2& p, double& distance,
                     bool& unambiguous, double tol) {
  // Finds the nearest edge by absolute signed distance, then lets the vertex rule and the
  // ambiguity test settle corners. An empty polygon reports SEGMENT_TREE_FAR with a zero normal
  // and leaves unambiguous as it was.
  const std::size_t n = vert.size();
  if (n == 0) {
    distance = SEGMENT_TREE_FAR;
    return Point2{};
  }
  double best = SEGMENT_TREE_FAR;
  Point2 best_normal = Point2{};
  std::size_t best_k = 0;
  int best_clamp = 0;
  std::size_t prev_i = n - 1;
  for (std::size_t i = 0; i < n; prev_i = i, ++i) {
    if (const PolygonArc* arc = arc_of(arcs, prev_i)) {
      // The whole circle cannot be nearer.
      if (std::fabs(best) <= std::fabs(length(p - arc->centre) - arc->radius)) continue;
    }
    Point2 normal;
    int clamp = 0;
    const double sd = edge_signed_distance(vert, n, arcs, prev_i, p, normal, clamp);
    // The strict comparison keeps the first edge met on a tie, which is why a corner needs the
    // vertex rule afterwards.
    if (std::fabs(sd) < std::fabs(best)) {
      best = sd;
      best_normal = normal;
      best_k = prev_i;
      best_clamp = clamp;
    }
  }
  const std::size_t k = apply_vertex_rule(vert, n, arcs, best_k, p, best_clamp);
  // The neighbour has its own sign and normal, so both are computed again for the edge finally
  // chosen.
  if (k != best_k) {
    int clamp = 0;
    best = edge_signed_distance(vert, n, arcs, k, p, best_normal, clamp);
  }
  ambiguity_test(vert, n, arcs, k, p, best, tol, unambiguous);
  distance = best;
  return best_normal;
}

}  // namespace

double angle_on_arc(const PolygonArc& arc, double x, double y) {
  int clamp = 0;
  return arc_angle(arc, x, y, clamp);
}

std::vector<PolygonArc> make_bulge_arcs(const std::vector<Point2>& vertices,
                                        const std::vector<double>& bulges) {
  // Turns each bulge, the tangent of a quarter of the included angle, into a circle, two angles in
  // [0, 2 pi) and up to three pieces. Missing bulges count as zero.
  const std::size_t n = vertices.size();
  std::vector<PolygonArc> arcs(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double b = i < bulges.size() ? bulges[i] : 0.0;
    // Small bulges stay straight, which also keeps 1 / b below from blowing up. A not-a-number
    // bulge is skipped as well.
    if (!(std::fabs(b) >= MIN_BULGE)) continue;
    PolygonArc& arc = arcs[i];
    const Point2 a = vertices[i];
    const Point2 e = vertices[next_index(i, n)];
    const Point2 c = e - a;
    const double len = length(c);
    // From (0, 0) to (2, 0) with bulge 1 the radius is 2 / 4 * 2 = 1 and f is 0, so the centre is
    // (1, 0) and the angles are pi and 0: a half circle running below the chord.
    arc.radius = std::fabs(len / 4.0 * (b + 1.0 / b));
    const double f = (1.0 / b - b) / 4.0;
    arc.centre = Point2{(a.x + e.x) / 2.0 + f * -c.y, (a.y + e.y) / 2.0 + f * c.x};
    arc.start_angle = std::atan2(a.y - arc.centre.y, a.x - arc.centre.x);
    if (arc.start_angle < 0.0) arc.start_angle += TWO_PI;
    arc.end_angle = std::atan2(e.y - arc.centre.y, e.x - arc.centre.x);
    if (arc.end_angle < 0.0) arc.end_angle += TWO_PI;
    arc.bulge = b;

    // Split at the top and bottom of the circle, in a frame where the arc
    // runs towards increasing angles.
    const double s = b > 0.0 ? 1.0 : -1.0;
    // Negating the angles of a clockwise arc makes it run upwards. A full turn is added to the end
    // if it falls below the start, so for the half circle above g = pi and end = 2 pi.
    const double g = s * arc.start_angle;
    double end = s * arc.end_angle;
    if (end < g) end += TWO_PI;
    double splits[2];
    int split_count = 0;
    for (double candidate : {s * (PI / 2.0), s * (3.0 * PI / 2.0)}) {
      // Moves each extreme to its first occurrence after the start. The half circle above drops
      // the top, now at 5 pi / 2, and keeps the bottom at 3 pi / 2.
      if (candidate <= g) candidate += TWO_PI;
      if (end > candidate) splits[split_count++] = candidate;
    }
    // The shift by a full turn can reverse the order: for g = 2.0 the candidates become 7.85 and
    // 4.71.
    if (split_count == 2 && splits[1] < splits[0]) std::swap(splits[0], splits[1]);
    double angles[4];
    Point2 points[4];
    angles[0] = g;
    // The ends are the vertices themselves, not points recomputed from the angle, so the pieces
    // join the neighbouring edges exactly.
    points[0] = a;
    for (int j = 0; j < split_count; ++j) {
      angles[j + 1] = splits[j];
      points[j + 1] = arc_point(arc, s * splits[j]);
    }
    angles[split_count + 1] = end;
    points[split_count + 1] = e;
    arc.piece_count = static_cast<uint64_t>(split_count + 1);
    for (int j = 0; j <= split_count; ++j) {
      arc.pieces[j].start = points[j];
      arc.pieces[j].end = points[j + 1];
      // The sign of the cosine at the middle angle tells which half of the circle the piece is on.
      // Cosine is even, so the negated angles of clockwise arcs need no correction.
      arc.pieces[j].right_side = std::cos((angles[j] + angles[j + 1]) / 2.0) > 0.0;
    }
    arc.present = true;
  }
  return arcs;
}

// Compacts the list in place, comparing each vertex with the last one kept rather than with its
// direct predecessor. Lists of fewer than two vertices are left alone.
void Polygon::remove_duplicates() {
  const std::size_t n = vertices.size();
  if (n < 2) return;
  const bool with_arcs = !arcs.empty() && arcs.size() == n;
  std::size_t kept = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if (length(vertices[i] - vertices[kept - 1]) < VERTEX_MERGE_DISTANCE) {
      // The dropped vertex was the start of the next real edge, so its arc passes to the kept
      // vertex. In A, B, B', C the arc from B' to C ends up at B.
      if (with_arcs) arcs[kept - 1] = arcs[i];
      continue;
    }
    vertices[kept] = vertices[i];
    if (with_arcs) arcs[kept] = arcs[i];
    ++kept;
  }
  // The closing pair is cyclic and not covered by the loop. Dropping the last vertex also drops
  // the arc of its negligible closing edge.
  if (kept >= 2 && length(vertices[kept - 1] - vertices[0]) < VERTEX_MERGE_DISTANCE) {
    --kept;
  }
  vertices.resize(kept);
  if (with_arcs) arcs.resize(kept);
}

double Polygon::signed_area() const {
  const std::size_t n = vertices.size();
  if (n == 0) return 0.0;
  double twice = 0.0;
  std::size_t prev_i = n - 1;
  for (std::size_t i = 0; i < n; prev_i = i, ++i) {
    // The shoelace sum, positive for counter-clockwise order.
    twice += vertices[prev_i].x * vertices[i].y - vertices[prev_i].y * vertices[i].x;
  }
  double area = 0.5 * twice;
  // Each arc adds (or, bulging inward, removes) the segment between its chord
  // and the circle: r^2 / 2 (theta - sin theta) for the signed included angle.
  for (const PolygonArc& arc : arcs) {
    if (!arc.present) continue;
    // A negative bulge makes theta negative and so subtracts. A half circle of radius 1 with bulge
    // 1 has theta = pi and adds about 1.571.
    const double theta = 4.0 * std::atan(arc.bulge);
    area += 0.5 * arc.radius * arc.radius * (theta - std::sin(theta));
  }
  return area;
}

void make_counter_clockwise(Polygon& polygon) {
  // Zero and not-a-number areas leave the polygon unchanged.
  if (!(polygon.signed_area() < 0.0)) return;
  const std::size_t n = polygon.vertices.size();
  std::reverse(polygon.vertices.begin(), polygon.vertices.end());
  if (polygon.arcs.empty()) return;
  // New edge j runs, reversed, along old edge n - 2 - j (cyclic).
  std::vector<double> bulges(n, 0.0);
  if (polygon.arcs.size() == n) {
    for (std::size_t j = 0; j < n; ++j) {
      // Adding n before subtracting keeps the unsigned index from wrapping. With n = 4, new edges
      // 0 to 3 take old edges 2, 1, 0 and 3. Travel is reversed, so the bulge changes sign.
      const PolygonArc& old = polygon.arcs[(2 * n - 2 - j) % n];
      if (old.present) bulges[j] = -old.bulge;
    }
  }
  // Angles and pieces depend on the direction of travel, so the arcs are rebuilt rather than
  // reordered. An arc list that did not match the vertices gives only straight edges here.
  polygon.arcs = make_bulge_arcs(polygon.vertices, bulges);
}

// Computes per-vertex vectors such that moving each vertex by t times its vector shifts both
// adjacent straight edges outward by t, for counter-clockwise order. The vectors are therefore
// longer than 1 at corners.
std::vector<Point2> dilation_directions(const Polygon& polygon) {
  const std::vector<Point2>& v = polygon.vertices;
  const std::size_t n = v.size();
  std::vector<Point2> directions(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 t_in = unit_or_zero(v[i] - v[prev_index(i, n)]);
    const Point2 t_out = unit_or_zero(v[next_index(i, n)] - v[i]);
    const Point2 n_in = Point2{t_in.y, -t_in.x};
    const double c = cross(t_in, t_out);
    directions[i] = n_in;
    if (std::fabs(c) > FLOAT_EPSILON) {
      // k is the tangent of half the turning angle. At the corner of a square with t_in = (1, 0)
      // and t_out = (0, 1), k = 1 and the direction is (1, -1). Where the edges are nearly
      // parallel c is too small to divide by, and the incoming edge's normal is kept.
      const double k = (1.0 - dot(t_in, t_out)) / c;
      if (std::isfinite(k)) directions[i] = n_in + k * t_in;
    }
  }
  return directions;
}

bool Polygon::contains(const Point2& p, double tol) const {
  // Arcs take part only when there is exactly one entry per vertex. Otherwise all edges are
  // treated as straight.
  const PolygonArc* a = arcs.size() == vertices.size() && !arcs.empty() ? arcs.data() : nullptr;
  return contains_scan(PlainVertices{vertices}, a, p, tol);
}

Point2 Polygon::distance_2d(const Point2& p, double& distance, bool& unambiguous,
                            double tol) const {
  const PolygonArc* a = arcs.size() == vertices.size() && !arcs.empty() ? arcs.data() : nullptr;
  return distance_scan(PlainVertices{vertices}, a, p, distance, unambiguous, tol);
}

bool Polygon::contains_offset(const Point2& p, const std::vector<Point2>& directions, double amount,
                              double tol) const {
  // Arcs are left out of the offset queries, whose edges are the chords between moved vertices.
  return contains_scan(OffsetVertices{vertices, directions, amount}, nullptr, p, tol);
}

Point2 Polygon::distance_2d_offset(const Point2& p, double& distance, bool& unambiguous,
                                   const std::vector<Point2>& directions, double amount,
                                   double tol) const {
  return distance_scan(OffsetVertices{vertices, directions, amount}, nullptr, p, distance,
                       unambiguous, tol);
}

uint32_t Polygon::nearest_edge(const Point2& p, const SegmentTree& tree, double& distance) const {
  const std::size_t n = vertices.size();
  // The distance is that of the tree's segment, even when the vertex rule then returns a
  // neighbour. The tree is asked before the empty check.
  std::size_t k = tree.nearest_segment(p, distance);
  if (n == 0) return 0;
  if (k >= n) k = 0;  // a tree of another polygon: never read past the vertices
  return static_cast<uint32_t>(apply_vertex_rule(PlainVertices{vertices}, n, nullptr, k, p, 0));
}

Point2 Polygon::distance_2d_tree(const Point2& p, double& distance, bool& unambiguous,
                                 const SegmentTree& tree, double tol) const {
  const std::size_t n = vertices.size();
  if (n == 0) {
    distance = SEGMENT_TREE_FAR;
    return Point2{};
  }
  double found = 0.0;
  const std::size_t k = nearest_edge(p, tree, found);
  const Point2 a = vertices[k];
  const Point2 b = vertices[next_index(k, n)];
  const double d = tree.point_segment_distance(p, a, b);
  ambiguity_test(PlainVertices{vertices}, n, nullptr, k, p, d, tol, unambiguous);
  // A positive cross product puts p to the left of the edge, which is inside for counter-clockwise
  // order. For a = (0, 0), b = (4, 0) and p = (1, 2) it is 8, so the distance is -2.
  distance = cross(a - p, b - p) > 0.0 ? -d : d;
  // As long as the edge, unlike the unit normal that offset_distance_2d returns.
  return Point2{b.y - a.y, -(b.x - a.x)};
}

Point2 Polygon::offset_distance_2d(const Point2& p, double& distance, bool& unambiguous,
                                   const SegmentTree& tree, const std::vector<Point2>& directions,
                                   double amount, double tol) const {
  const std::size_t n = std::min(vertices.size(), directions.size());
  // There must be a direction for every vertex. Surplus directions are ignored.
  if (n == 0 || n != vertices.size()) {
    distance = SEGMENT_TREE_FAR;
    return Point2{};
  }
  double found = 0.0;
  // The edge is chosen with the vertices as they stand, and only the measurement and the ambiguity
  // test use the moved ones.
  const std::size_t k = nearest_edge(p, tree, found);
  const OffsetVertices offset{vertices, directions, amount};
  const Point2 a = offset(k);
  const Point2 b = offset(next_index(k, n));
  const double d = length(p - closest_point_on_segment(p, a, b));
  ambiguity_test(offset, n, nullptr, k, p, d, tol, unambiguous);
  distance = cross(a - p, b - p) > 0.0 ? -d : d;
  const Point2 u = unit_or_zero(b - a);
  return Point2{u.y, -u.x};
}

bool Polygon::is_convex() const {
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 p = vertices[prev_index(i, n)];
    const Point2 pp = vertices[prev_index(prev_index(i, n), n)];
    // Any clockwise turn fails, so a convex polygon in clockwise order returns false. Collinear
    // vertices pass, fewer than three vertices give true, and arcs are not considered.
    if (cross(p - pp, vertices[i] - p) < 0.0) return false;
  }
  return true;
}

}  // namespace vexlam
