/*
 * Combines two shapes by a Boolean operation, for containment as well as for signed distances. The
 * constructor settles the slice axis and stores both operands' world boxes, which contains later
 * uses to skip an operand cheaply. Both distance methods ask each operand and pass the two answers
 * to combine, which picks one of them, negated where the operand is subtracted. Changing an
 * operand's shape or placement after construction would leave the stored boxes stale.
 */
#include "geometry/clip_operation.h"

#include <algorithm>
#include <stdexcept>

#include "geometry/geometry_group.h"

namespace vexlam {
namespace {

Point3 negated(const Point3& n) { return -n; }
Point2 negated(const Point2& n) { return Point2{-n.x, -n.y}; }

// One operand's answer: distance, normal, ambiguity flag.
template <class Normal>
struct Answer {
  double d;
  Normal n;
  bool u;
};

// The Boolean of two signed distances (ties go to b). False for an unknown
// operation.
template <class Normal>
bool combine(ClipOp op, const Answer<Normal>& a, const Answer<Normal>& b, Answer<Normal>& out) {
  // The picked value need not be the exact distance. If two large boxes end at x = 0 and y = 0,
  // the point (1, 1) is 1 from each, so their intersection reports 1 although its corner is
  // sqrt(2) away.
  switch (op) {
    case CLIP_UNION: out = (b.d > a.d) ? a : b; return true;
    case CLIP_INTERSECTION: out = (a.d > b.d) ? a : b; return true;
    case CLIP_DIFFERENCE:
      // The solid lies outside b, so b's distance and normal change sign: a.d = -3 and b.d = -1
      // give 1, a point that b has cut away.
      if (a.d > -b.d) {
        out = a;
      } else {
        out = Answer<Normal>{-b.d, negated(b.n), b.u};
      }
      return true;
    case CLIP_SYMMETRIC_DIFFERENCE: {
      const Answer<Normal>& hi = (a.d > b.d) ? a : b;
      // On a tie hi and lo are both b. With distances -2 and 3, lo = -2 beats -3 and the point is
      // inside; with -2 and -1, -hi = 1 wins and it is outside.
      const Answer<Normal>& lo = (a.d > b.d) ? b : (a.d == b.d ? b : a);
      if (lo.d > -hi.d) {
        out = lo;
      } else {
        out = Answer<Normal>{-hi.d, negated(hi.n), hi.u};
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

ClipOperation::ClipOperation(ClipOp operation, std::shared_ptr<Geometry> a,
                             std::shared_ptr<Geometry> b)
    : Geometry(Transform{}, false),
      operand_a(std::move(a)),
      operand_b(std::move(b)),
      op(operation) {
  // Tests the members because the parameters have already been moved from.
  if (!operand_a || !operand_b) throw std::invalid_argument("a clip operand is missing");
  axis = operand_a->axis;
  needs_slice_flag = operand_a->needs_slice();
  if (operand_b->needs_slice()) {
    if (needs_slice_flag) {
      if (operand_a->axis != operand_b->axis) {
        // One slice axis cannot serve both operands, so this node stops reporting that it needs a
        // slice, and contains makes the operands recompute theirs on each call.
        axis_conflict = true;
        needs_slice_flag = false;
      }
    } else {
      axis = operand_b->axis;
      needs_slice_flag = true;
    }
  }
  has_edges = operand_a->has_edges || operand_b->has_edges;
  bounds_a = world_bounds(*operand_a);
  bounds_b = world_bounds(*operand_b);
}

ClipOperation::~ClipOperation() = default;

void ClipOperation::bounds(BoundingBox& out) const {
  BoundingBox box;
  switch (op) {
    case CLIP_UNION:
    case CLIP_SYMMETRIC_DIFFERENCE:
      box = bounds_a;
      box.include(bounds_b);
      break;
    case CLIP_INTERSECTION:
      // Disjoint operands leave a box whose minimum exceeds its maximum;
      // carried through the transform it spans the gap between them.
      for (int i = 0; i < 3; ++i) {
        box.min[i] = std::max(bounds_a.min[i], bounds_b.min[i]);
        box.max[i] = std::min(bounds_a.max[i], bounds_b.max[i]);
      }
      break;
    // Subtracting b can only remove material, so a's box still holds the result, though perhaps
    // loosely.
    case CLIP_DIFFERENCE: box = bounds_a; break;
    default: break;
  }
  out = transformed_bounds(to_world.forward, box);
}

bool ClipOperation::is_convex() const {
  return op == CLIP_INTERSECTION && operand_a->is_convex() && operand_b->is_convex();
}

bool ClipOperation::contains(const Point3& p, bool recompute_slice, double tol) const {
  const bool r = recompute_slice || axis_conflict;
  const bool in_a = within_widened_box(bounds_a, p, tol);
  const bool in_b = within_widened_box(bounds_b, p, tol);
  // Evaluated lazily: a difference asks b only once a contains the point, while a symmetric
  // difference needs both answers.
  auto A = [&] { return in_a && contains_world(*operand_a, p, r, tol); };
  auto B = [&] { return in_b && contains_world(*operand_b, p, r, tol); };
  switch (op) {
    case CLIP_UNION: return A() || B();
    case CLIP_INTERSECTION: return A() && B();
    case CLIP_DIFFERENCE: return A() && !B();
    case CLIP_SYMMETRIC_DIFFERENCE: return A() != B();
    default: return false;
  }
}

bool ClipOperation::edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const {
  const Geometry* const pair[2] = {operand_a.get(), operand_b.get()};
  return composite_edge_info(*this, pair, nullptr, p, angle, edge_axis, tol);
}

void ClipOperation::prepare_slice(const Point3& p) {
  for (Geometry* operand : {operand_a.get(), operand_b.get()}) {
    if (operand->needs_slice()) {
      // The identity transform makes p a world point here, so each operand gets it carried into
      // its own frame.
      operand->prepare_slice(transform_point(p, operand->to_local.forward));
    }
  }
}

bool ClipOperation::in_axial_range(const Point3& p, double tol) const {
  return child_in_axial_range(*operand_a, p, tol);
}

Point2 ClipOperation::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                                  double tol) const {
  // The flags start true because an operand such as Box only ever clears them.
  Answer<Point2> a{0.0, {}, true};
  Answer<Point2> b{0.0, {}, true};
  a.n = child_distance_2d(*operand_a, p, normal_axis(), a.d, a.u, tol);
  b.n = child_distance_2d(*operand_b, p, normal_axis(), b.d, b.u, tol);
  Answer<Point2> out{};
  if (!combine(op, a, b, out)) return Point2{0.0, 0.0};
  distance = out.d;
  unambiguous = out.u;
  return out.n;
}

void ClipOperation::signed_distance(Point3& normal, const Point3& p, double& distance,
                                    bool& unambiguous, bool use_2d, double tol) const {
  Answer<Point3> a{0.0, {}, true};
  Answer<Point3> b{0.0, {}, true};
  surface_normal_world(a.n, *operand_a, p, a.d, a.u, use_2d, tol);
  surface_normal_world(b.n, *operand_b, p, b.d, b.u, use_2d, tol);
  Answer<Point3> out{};
  // An unknown operation zeroes the normal but leaves distance and unambiguous as the caller had
  // them.
  if (!combine(op, a, b, out)) {
    normal = Point3{};
    return;
  }
  distance = out.d;
  unambiguous = out.u;
  normal = out.n;
}

}  // namespace vexlam
