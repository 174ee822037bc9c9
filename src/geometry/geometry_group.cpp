/*
 * Answers containment, distance and edge queries for a union of shapes by asking the members and
 * combining their answers. A point is inside when one member holds it, and the smallest signed
 * distance wins, together with that member's normal. Small groups scan their members in order;
 * larger ones go through an octree over the members' world bounds. The constructor fills those
 * cached bounds before the octree is built, and the tree then holds indices into the group's
 * pointer list. The group's own frame serves as the world frame of its members, so each query maps
 * the point into the member's frame first.
 */
#include "geometry/geometry_group.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "common/constants.h"
#include "geometry/child_candidates.h"

namespace vexlam {
namespace {

// Slack on a unit vector's largest component, about 6e-7. Since 1 - cos(t) is roughly t * t / 2,
// this accepts directions up to about 0.001 rad off an axis.
constexpr double AXIS_ALIGNED_SLACK = 5.0 * FLOAT_EPSILON;
// A node at depth 29 may still split, so the deepest nodes lie at depth 30.
constexpr int64_t GROUP_OCTREE_MAX_DEPTH = 29;

// The axis of the largest magnitude, ties to the higher axis.
int dominant_axis(const Point3& v) {
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(v[i]) >= std::fabs(v[best])) best = i;
  }
  return best;
}

Point3 box_centre(const BoundingBox& b) {
  return Point3{(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, (b.min.z + b.max.z) / 2};
}

// Signed distance from p to the box (negative inside).
double box_signed_distance(const BoundingBox& b, const Point3& p) {
  // For the box from 0 to 2 on each axis, p = (4, 1, 1) gives q = (2, -1, -1) and distance 2,
  // while the centre gives q = (-1, -1, -1) and distance -1.
  double q[3];
  for (int i = 0; i < 3; ++i) {
    const double c = (b.min[i] + b.max[i]) / 2;
    const double h = (b.max[i] - b.min[i]) / 2;
    q[i] = std::fabs(p[i] - c) - h;
  }
  const double outside = std::sqrt(std::max(q[0], 0.0) * std::max(q[0], 0.0) +
                                   std::max(q[1], 0.0) * std::max(q[1], 0.0) +
                                   std::max(q[2], 0.0) * std::max(q[2], 0.0));
  return std::min(std::max({q[0], q[1], q[2]}), 0.0) + outside;
}

// The two axes other than `axis`, the lower first.
void in_plane_axes(int axis, int& first, int& second) {
  const int b1 = (axis + 1) % 3;
  const int b2 = (axis + 2) % 3;
  first = std::min(b1, b2);
  second = std::max(b1, b2);
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool within_widened_box(const BoundingBox& b, const Point3& p, double tol) {
  // Bounds are inclusive, and a coordinate that is not a number fails its comparison, so such a
  // point is outside.
  return b.min.x - tol <= p.x && p.x <= b.max.x + tol && b.min.y - tol <= p.y &&
         p.y <= b.max.y + tol && b.min.z - tol <= p.z && p.z <= b.max.z + tol;
}

bool child_in_axial_range(const Geometry& child, const Point3& p, double tol) {
  const Point3 local = transform_point(p, child.to_local.forward);
  return child.in_axial_range(local, tol * child.tolerance_scale);
}

// The child's 2D normal is placed on its two in-plane local axes with zero along its normal axis.
// After the mapping to the world, only the components in the composite's plane are returned.
Point2 child_distance_2d(const Geometry& child, const Point3& p, int composite_axis,
                         double& distance, bool& unambiguous, double tol) {
  const Point3 local = transform_point(p, child.to_local.forward);
  // Set here because distance_2d only ever clears the flag.
  unambiguous = true;
  const Point2 n2 = child.distance_2d(local, distance, unambiguous, tol * child.tolerance_scale);
  int c1, c2;
  in_plane_axes(child.normal_axis(), c1, c2);
  Point3 n{};
  n[c1] = n2.x;
  n[c2] = n2.y;
  // Back to the composite's (the world) frame as surface_normal_world does.
  carry_normal_to_world(n, child, distance);
  int a1, a2;
  in_plane_axes(composite_axis, a1, a2);
  return Point2{n[a1], n[a2]};
}

// One member's share of the edge search. True ends the search, either because p lies on an
// axis-aligned edge of this child or because its face and an earlier child's face meet at p.
// Otherwise search.found_axis carries the first axis-aligned face on to the next child, so the
// same search object must serve the whole walk.
bool composite_edge_step(const Geometry& child, const Point3& p, double tol,
                         CompositeEdgeSearch& search) {
  if (!within_widened_box(world_bounds(child), p, tol)) return false;
  Point3 n;
  double d = 100.0;
  bool flag = true;
  surface_normal_at(n, child, p, d, flag, tol);
  // The absolute value keeps only points on this child's surface; points deep inside are dropped
  // as well as distant ones.
  if (std::fabs(d) > tol) return false;
  if (child.has_edges) {
    const double t = point_tolerance(p) * child.tolerance_scale;
    const Point3 local = transform_point(p, child.to_local.forward);
    double angle = 0.0;
    int k = 0;
    if (child.edge_info(local, angle, k, t)) {
      Point3 e{};
      e[k] = 1.0;
      // An edge is a tangent direction, so the forward block carries it correctly even under a
      // shear, unlike a normal. An edge that ends up oblique to the world axes is not reported,
      // and the face test below still runs.
      e = transform_direction(e, child.to_world.forward);
      normalize_in_place(e);
      const int axis = dominant_axis(e);
      if (std::fabs(std::fabs(e[axis]) - 1.0) <= AXIS_ALIGNED_SLACK) {
        search.angle = child.is_2d ? 0.0 : angle;
        search.edge_axis = axis;
        return true;
      }
    }
  }
  Point3 m = n;
  normalize_in_place(m);
  const int j = dominant_axis(m);
  // Two faces with different normal axes form an edge along the remaining one. The axis numbers
  // sum to 3, so normals along x (0) and z (2) give 3 - 0 - 2 = 1, an edge along y. Two faces with
  // the same axis form none.
  if (std::fabs(std::fabs(m[j]) - 1.0) <= AXIS_ALIGNED_SLACK) {
    if (search.found_axis == -1) {
      search.found_axis = j;
    } else if (search.found_axis != j) {
      search.angle = HALF_PI;
      search.edge_axis = 3 - search.found_axis - j;
      return true;
    }
  }
  return false;
}

// Reports the first edge met in search order. The outputs are written only on success.
bool composite_edge_info(const Geometry& composite, std::span<const Geometry* const> children,
                         const GroupOctree* octree, const Point3& p, double& angle, int& edge_axis,
                         double tol) {
  Point3 normal;
  double d = 100.0;
  bool flag = true;
  composite.signed_distance(normal, p, d, flag, false, tol);
  // The point must lie on the surface of the composite itself: a child's edge buried deeper than
  // tol inside another child is rejected here.
  if (std::fabs(d) > tol) return false;
  CompositeEdgeSearch search;
  bool found = false;
  if (octree != nullptr) {
    found = octree->find_edge(search, p, tol);
  } else {
    for (const Geometry* child : children) {
      if (composite_edge_step(*child, p, tol, search)) {
        found = true;
        break;
      }
    }
  }
  if (!found) return false;
  angle = search.angle;
  edge_axis = search.edge_axis;
  return true;
}

// ---------------------------------------------------------------- octree

GroupOctree::GroupOctree(const std::vector<const Geometry*>& group_members)
    : members(&group_members) {
  // The tree stores the address of group_members and refers to shapes by index, so that vector
  // must outlive the tree and keep its order.
  BoundingBox all;
  for (const Geometry* m : group_members) all.include(world_bounds(*m));
  GroupOctreeNode root;
  root.centre = box_centre(all);
  const double extent =
      std::max({all.max.x - all.min.x, all.max.y - all.min.y, all.max.z - all.min.z});
  // A cube slightly larger than the longest side: an extent of 10 gives 5.05. The half width only
  // places the centres of child nodes; pruning uses each node's fitted box.
  root.half_width = 1.01 * extent / 2;
  root.depth = 0;
  root.members.resize(group_members.size());
  for (std::size_t i = 0; i < group_members.size(); ++i) {
    root.members[i] = static_cast<uint32_t>(i);
  }
  nodes.push_back(std::move(root));
  build(0);
}

// Splits a node recursively. Appending to nodes can invalidate references, so the node is passed
// by index and looked up again in each block.
void GroupOctree::build(int32_t node) {
  const std::vector<const Geometry*>& list = *members;
  {
    GroupOctreeNode& n = nodes[node];
    BoundingBox box;
    for (uint32_t m : n.members) box.include(world_bounds(*list[m]));
    // Fitted to the full member boxes, since a member is sorted by its centre alone and may reach
    // beyond its octant. Sibling boxes can therefore overlap.
    n.box = box;
    if (static_cast<int64_t>(n.members.size()) <= GROUP_LEAF_CAPACITY ||
        n.depth > GROUP_OCTREE_MAX_DEPTH) {
      return;
    }
  }
  std::vector<uint32_t> octants[8];
  {
    const GroupOctreeNode& n = nodes[node];
    for (uint32_t m : n.members) {
      const Point3 c = box_centre(world_bounds(*list[m]));
      // Bits 4, 2 and 1 stand for the upper half in x, y and z, so upper x with upper z is octant
      // 5. A centre exactly on a dividing plane goes to the lower side.
      const int octant =
          (c.x > n.centre.x ? 4 : 0) + (c.y > n.centre.y ? 2 : 0) + (c.z > n.centre.z ? 1 : 0);
      octants[octant].push_back(m);
    }
    std::size_t largest = 0;
    for (const auto& o : octants) largest = std::max(largest, o.size());
    // Such a leaf may hold more than GROUP_LEAF_CAPACITY members. Without this exit, coinciding
    // centres would be split again down to the depth limit.
    if (largest == n.members.size()) return;  // inseparable: stays a leaf
  }
  {
    GroupOctreeNode& n = nodes[node];
    const std::size_t count = n.members.size();
    // An inner node keeps a small sample that gives nearest_below an early distance to prune with.
    // Ten members leave indices 0 and 5, nine leave 0, 4 and 8. The sampled members also stay in
    // the octants, so the other searches can ignore the sample.
    const std::size_t step = count <= 3 ? 1 : count / 2;
    std::vector<uint32_t> sample;
    for (std::size_t j = 0; j < count; j += step) sample.push_back(n.members[j]);
    n.members = std::move(sample);
  }
  const auto first_child = static_cast<int32_t>(nodes.size());
  for (int i = 0; i < 8; ++i) {
    if (octants[i].empty()) continue;
    GroupOctreeNode child;
    const GroupOctreeNode& parent = nodes[node];
    child.half_width = parent.half_width / 2;
    const double h = child.half_width;
    // The bits of i must match the octant numbering above, or members would land under the wrong
    // centre.
    child.centre =
        Point3{parent.centre.x + ((i & 4) ? h : -h), parent.centre.y + ((i & 2) ? h : -h),
               parent.centre.z + ((i & 1) ? h : -h)};
    child.depth = parent.depth + 1;
    child.members = std::move(octants[i]);
    const auto index = static_cast<int32_t>(nodes.size());
    nodes.push_back(std::move(child));
    GroupOctreeNode& p = nodes[node];
    p.child_nodes[p.child_count++] = index;
  }
  // Taken before the recursion, which appends deeper nodes behind these children.
  const auto last_child = static_cast<int32_t>(nodes.size());
  for (int32_t c = first_child; c < last_child; ++c) build(c);
}

bool GroupOctree::contains(const Point3& p, bool recompute_slice, double tol) const {
  return contains_below(0, p, recompute_slice, tol);
}

bool GroupOctree::contains_below(int32_t node, const Point3& p, bool r, double tol) const {
  const GroupOctreeNode& n = nodes[node];
  // The box is widened by tol because a member also accepts points that far outside its surface.
  if (!within_widened_box(n.box, p, tol)) return false;
  if (n.child_count > 0) {
    for (int i = 0; i < n.child_count; ++i) {
      if (contains_below(n.child_nodes[i], p, r, tol)) return true;
    }
    return false;
  }
  for (uint32_t m : n.members) {
    if (contains_world(*(*members)[m], p, r, tol)) return true;
  }
  return false;
}

// On entry best is an upper limit: only a member strictly nearer than it changes the outputs.
void GroupOctree::nearest(Point3& normal, const Point3& p, double& best, bool& unambiguous,
                          bool use_2d, double tol) const {
  nearest_below(0, normal, p, best, unambiguous, use_2d, tol);
}

void GroupOctree::nearest_below(int32_t node, Point3& normal, const Point3& p, double& best,
                                bool& unambiguous, bool use_2d, double tol) const {
  const GroupOctreeNode& n = nodes[node];
  for (uint32_t m : n.members) {
    Point3 nm;
    double d = 0.0;
    bool u = true;
    surface_normal_world(nm, *(*members)[m], p, d, u, use_2d, tol);
    // On a tie the member tested earlier keeps its normal and flag.
    if (d < best) {
      best = d;
      unambiguous = u;
      normal = nm;
    }
  }
  if (n.child_count == 0) return;
  ChildCandidate candidates[8];
  int count = 0;
  for (int i = 0; i < n.child_count; ++i) {
    const int32_t c = n.child_nodes[i];
    // A lower bound for the members below: a shape within its box can be no nearer to an outside
    // point than the box, nor hold an inside point deeper than the box does.
    const double bound = box_signed_distance(nodes[c].box, p);
    if (best > bound) candidates[count++] = ChildCandidate{bound, c};
  }
  sort_child_candidates(candidates, count);
  for (int i = 0; i < count; ++i) {
    // Relies on ascending bounds. With best = 2 and bounds 1 and 1.5, a distance of 1.2 found in
    // the first child ends the loop before the second.
    if (best <= candidates[i].bound) break;
    double child_best = best;
    Point3 child_normal = normal;
    bool child_unambiguous = unambiguous;
    nearest_below(candidates[i].index, child_normal, p, child_best, child_unambiguous, use_2d, tol);
    if (child_best < best) {
      best = child_best;
      normal = child_normal;
      unambiguous = child_unambiguous;
    }
  }
}

bool GroupOctree::find_edge(CompositeEdgeSearch& search, const Point3& p, double tol) const {
  return find_edge_below(0, search, p, tol);
}

// The search state passes from leaf to leaf, so faces of members in different leaves can still
// combine into an edge.
bool GroupOctree::find_edge_below(int32_t node, CompositeEdgeSearch& search, const Point3& p,
                                  double tol) const {
  const GroupOctreeNode& n = nodes[node];
  if (!within_widened_box(n.box, p, tol)) return false;
  if (n.child_count > 0) {
    for (int i = 0; i < n.child_count; ++i) {
      if (find_edge_below(n.child_nodes[i], search, p, tol)) return true;
    }
    return false;
  }
  for (uint32_t m : n.members) {
    if (composite_edge_step(*(*members)[m], p, tol, search)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- group

GeometryGroup::GeometryGroup(std::vector<std::shared_ptr<Geometry>> members)
    : Geometry(Transform{}, false), children(std::move(members)) {
  member_pointers_.reserve(children.size());
  for (const auto& child : children) {
    // Rejected before the loops below dereference the members.
    if (!child) throw std::invalid_argument("a geometry group member is missing");
    member_pointers_.push_back(child.get());
  }
  has_edges =
      std::any_of(children.begin(), children.end(), [](const auto& c) { return c->has_edges; });
  // Prepared slices work only if the members that need them share one axis, which the group then
  // adopts. On the first mismatch the group stops asking for slices, and contains has its members
  // recompute theirs.
  for (const auto& child : children) {
    if (!child->needs_slice()) continue;
    if (!needs_slice_flag) {
      axis = child->axis;
      needs_slice_flag = true;
    } else if (child->axis != axis) {
      axis_conflict = true;
      needs_slice_flag = false;
      break;
    }
  }
  // Every member's cache now, so that no parallel region ever writes one.
  for (const Geometry* m : member_pointers_) world_bounds(*m);
  // The tree points at member_pointers_, which is complete by now and must not change afterwards.
  if (static_cast<int64_t>(children.size()) > leaf_capacity) {
    octree = std::make_shared<GroupOctree>(member_pointers_);
  }
}

GeometryGroup::~GeometryGroup() = default;

void GeometryGroup::bounds(BoundingBox& out) const {
  BoundingBox box;
  for (const Geometry* m : member_pointers_) box.include(world_bounds(*m));
  out = transformed_bounds(to_world.forward, box);
}

bool GeometryGroup::contains(const Point3& p, bool recompute_slice, double tol) const {
  // With conflicting axes no single plane suits the prepared slices, so recomputation is forced
  // whatever the caller asked for.
  const bool r = recompute_slice || axis_conflict;
  if (octree) return octree->contains(p, r, tol);
  for (const Geometry* m : member_pointers_) {
    if (contains_world(*m, p, r, tol)) return true;
  }
  return false;
}

bool GeometryGroup::edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const {
  return composite_edge_info(*this, member_pointers_, octree.get(), p, angle, edge_axis, tol);
}

// Must run for a plane before contains is called there with recompute_slice false. It changes the
// children themselves, which other holders of the same shared pointers also see.
void GeometryGroup::prepare_slice(const Point3& p) {
  for (const auto& child : children) {
    if (child->needs_slice()) child->prepare_slice(transform_point(p, child->to_local.forward));
  }
}

bool GeometryGroup::in_axial_range(const Point3& p, double tol) const {
  // The first child's range stands for the whole group. An empty group returns false, which sends
  // surface_normal_world to signed_distance instead of the 2D path.
  if (children.empty()) return false;
  return child_in_axial_range(*children.front(), p, tol);
}

Point2 GeometryGroup::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                                  double tol) const {
  // An empty group leaves this value and a zero normal.
  distance = DBL_MAX;
  unambiguous = true;
  Point2 normal{0.0, 0.0};
  bool first = true;
  for (const Geometry* m : member_pointers_) {
    double d = 0.0;
    bool u = true;
    const Point2 n = child_distance_2d(*m, p, normal_axis(), d, u, tol);
    if (first || d < distance) {
      distance = d;
      unambiguous = u;
      normal = n;
      first = false;
    }
  }
  return normal;
}

// Inside overlapping members the deepest one wins: distances -0.2 and -1 give -1, with the second
// member's normal.
void GeometryGroup::signed_distance(Point3& normal, const Point3& p, double& distance,
                                    bool& unambiguous, bool use_2d, double tol) const {
  distance = DBL_MAX;
  unambiguous = true;
  normal = Point3{};
  if (octree) {
    // The starting limit for the tree search: if no member is nearer than this, the distance stays
    // 1e20 and the normal zero.
    distance = 1e20;
    octree->nearest(normal, p, distance, unambiguous, use_2d, tol);
    return;
  }
  bool first = true;
  for (const Geometry* m : member_pointers_) {
    Point3 n;
    double d = 0.0;
    bool u = true;
    surface_normal_world(n, *m, p, d, u, use_2d, tol);
    if (first || d < distance) {
      distance = d;
      unambiguous = u;
      normal = n;
      first = false;
    }
  }
}

}  // namespace vexlam
