#pragma once

// The union of any number of member shapes, with an octree over the members'
// world boxes for groups of more than 20, and the pieces that both composite
// classes (this one and ClipOperation) share: the composite edge detection
// and the 2D queries of a child asked in the composite's frame.
//
// A composite has the identity transform: its frame is the world frame, and
// every child carries its whole placement in its own to_world. All queries
// only read; the children's bounds caches are filled at construction.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/geometry.h"

namespace vexlam {

struct GroupOctreeNode {
  double half_width = 0.0;  // half the edge of the node's cube
  Point3 centre{};
  int32_t child_nodes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t depth = 0;
  uint8_t child_count = 0;  // 0 for a leaf
  // A leaf: all its members. A split node: a sample of two or three of them
  // (all of them also live in the children).
  std::vector<uint32_t> members;
  BoundingBox box;  // union of the world bounds of the members it was built with
};

// The state of one composite edge search: the first axis-aligned surface
// normal met, and the answer once found.
struct CompositeEdgeSearch {
  int found_axis = -1;
  double angle = 0.0;
  int edge_axis = 0;
};

class GroupOctree {
 public:
  // Builds over the members (their world bounds are cached already).
  explicit GroupOctree(const std::vector<const Geometry*>& members);

  // Whether some member contains the world point.
  bool contains(const Point3& p, bool recompute_slice, double tol) const;
  // The member of smallest signed world distance below `best` (which it
  // lowers); normal and unambiguous come from that member.
  void nearest(Point3& normal, const Point3& p, double& best, bool& unambiguous, bool use_2d,
               double tol) const;
  // The edge step of composite_edge_info over the members of the leaves that
  // the point reaches; the found axis is shared by the whole search.
  bool find_edge(CompositeEdgeSearch& search, const Point3& p, double tol) const;

  std::vector<GroupOctreeNode> nodes;  // the root first
  const std::vector<const Geometry*>* members;

 private:
  void build(int32_t node);
  bool contains_below(int32_t node, const Point3& p, bool r, double tol) const;
  void nearest_below(int32_t node, Point3& normal, const Point3& p, double& best, bool& unambiguous,
                     bool use_2d, double tol) const;
  bool find_edge_below(int32_t node, CompositeEdgeSearch& search, const Point3& p,
                       double tol) const;
};

// A group has an octree from this many members on.
inline constexpr int64_t GROUP_LEAF_CAPACITY = 20;

class GeometryGroup : public Geometry {
 public:
  // Identity transform. Derives has_edges, axis and the slice flags from the
  // members, fills every member's bounds cache and, for more than 20
  // members, builds the octree. Throws std::invalid_argument for a null
  // member (the loader builds no group with a missing member).
  explicit GeometryGroup(std::vector<std::shared_ptr<Geometry>> members);
  ~GeometryGroup() override;
  // The octree refers to this group's member list: not copyable.
  GeometryGroup(const GeometryGroup&) = delete;
  GeometryGroup& operator=(const GeometryGroup&) = delete;

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override { return false; }
  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const override;
  void prepare_slice(const Point3& p) override;
  // The first member's, asked at the point carried into its frame; false for
  // a group without members.
  bool in_axial_range(const Point3& p, double tol) const override;
  // The members' in-plane distances in the group's frame, the smallest
  // taken; an empty group answers DBL_MAX and (0, 0).
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  int surface_triangles(std::vector<Point3>&) const override { return 0; }
  bool needs_slice() const override { return needs_slice_flag; }

  std::vector<std::shared_ptr<Geometry>> children;
  bool axis_conflict = false;
  bool needs_slice_flag = false;
  int64_t leaf_capacity = GROUP_LEAF_CAPACITY;
  std::shared_ptr<GroupOctree> octree;

 private:
  std::vector<const Geometry*> member_pointers_;  // children, for the shared helpers
};

// The edge detection of both composites: true when the point lies (within
// tol) on the composite's surface where a child reports an axis-aligned edge
// of its own, or where two children meet with axis-aligned faces along two
// different axes (a right-angle edge along the third). angle and edge_axis
// are written only when it returns true.
bool composite_edge_info(const Geometry& composite, std::span<const Geometry* const> children,
                         const GroupOctree* octree, const Point3& p, double& angle, int& edge_axis,
                         double tol);

// One child's step of composite_edge_info (exposed for the octree).
bool composite_edge_step(const Geometry& child, const Point3& p, double tol,
                         CompositeEdgeSearch& search);

// Whether p lies in the box widened by tol on every side.
bool within_widened_box(const BoundingBox& box, const Point3& p, double tol);

// A child's in_axial_range at a point of the composite's frame, carried into
// the child's frame with the child's tolerance scale.
bool child_in_axial_range(const Geometry& child, const Point3& p, double tol);

// A child's distance_2d at a point of the composite's frame: the point and
// tolerance carried into the child's frame, the child's in-plane normal
// placed on its own in-plane axes, carried back (as surface_normal_world
// carries normals) and read on the composite's two in-plane axes (those other
// than composite_axis, the lower first); the distance becomes a distance in
// the composite's frame. The child's own ambiguity flag starts true.
Point2 child_distance_2d(const Geometry& child, const Point3& p, int composite_axis,
                         double& distance, bool& unambiguous, double tol);

}  // namespace vexlam
