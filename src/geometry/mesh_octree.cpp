/*
 * Splits a mesh's faces into an octree by centroid and answers nearest-face and ray queries by
 * discarding whole subtrees. The caller fills in a node's centre, half size, depth and faces, and
 * build then derives its bounds and appends its descendants to the shared node list. The queries
 * need those bounds, so they run after build. Nearest-face search descends by sphere distance with
 * a shrinking limit, while the two ray queries only collect leaves that may be hit and leave the
 * triangle tests to their caller.
 */
#include "geometry/mesh_octree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/tolerance.h"
#include "geometry/child_candidates.h"

namespace vexlam {
namespace {

double squared_length(const Point3& v) { return dot(v, v); }

// One axis of a slab test: folds the entry and exit parameters of the ray
// against [lo, hi] into entry and exit. A not-a-number parameter (0 * inf,
// where the ray runs in the slab's boundary plane) is ignored in favour of
// the other, as fmin and fmax do.
inline void fold_slab(double origin, double inverse, double lo, double hi, double& entry,
                      double& exit) {
  // With a negative direction t1 is the far side, so the pair is ordered before folding. For
  // origin 0, inverse 0.5 and slab [4, 6], the parameters are 2 and 3.
  const double t1 = (lo - origin) * inverse;
  const double t2 = (hi - origin) * inverse;
  entry = std::fmax(entry, std::fmin(t1, t2));
  exit = std::fmin(exit, std::fmax(t1, t2));
}

}  // namespace

double closest_on_segment(const Point3& w, const Point3& e, double t, Point3& offset) {
  // A zero-length segment has t = 0 and leaves here, so the division below never meets ee = 0.
  if (t <= 0.0) {
    offset = Point3{};
    return squared_length(w);
  }
  const double ee = squared_length(e);
  // t is the projection scaled by the squared length, so the end is reached at t = ee. For w = (3,
  // 4, 0) and e = (10, 0, 0), t = 30 and ee = 100 give s = 0.3 and a squared distance of 16.
  const double s = (t >= ee) ? 1.0 : t / ee;
  offset = e * s;
  return squared_length(w - offset);
}

double squared_distance_to_triangle(const Point3& p, const Point3& a, const Point3& b,
                                    const Point3& c, Point3& closest) {
  // The nearest point lies on an edge or is the projection of p into the
  // interior. Every candidate is a point of the triangle, so a projection
  // that rounding misplaces (a sliver) can only lose to an edge, never give
  // a distance that is too small.
  double best = DBL_MAX;
  const Point3* starts[3] = {&a, &b, &c};
  const Point3* ends[3] = {&b, &c, &a};
  for (int k = 0; k < 3; ++k) {
    const Point3 w = p - *starts[k];
    const Point3 e = *ends[k] - *starts[k];
    Point3 offset;
    const double d = closest_on_segment(w, e, dot(w, e), offset);
    if (d < best) {
      best = d;
      closest = *starts[k] + offset;
    }
  }
  const Point3 ab = b - a;
  const Point3 ac = c - a;
  const Point3 n = cross(ab, ac);
  const double nn = squared_length(n);
  // A triangle without area has no plane to project onto, and the edge result above stands.
  if (nn > 0.0) {
    const Point3 ap = p - a;
    // beta and gamma are the weights of b and c at the projection of p. For a = (0, 0, 0), b = (4,
    // 0, 0), c = (0, 4, 0) and p = (1, 1, 5) both are 0.25, so q = (1, 1, 0) and d = 25, which
    // beats the 26 of the nearest edge.
    const double beta = dot(cross(ap, ac), n) / nn;
    const double gamma = dot(cross(ab, ap), n) / nn;
    if (beta >= 0.0 && gamma >= 0.0 && beta + gamma <= 1.0) {
      const Point3 q = a + ab * beta + ac * gamma;
      const double d = squared_length(p - q);
      if (d < best) {
        best = d;
        closest = q;
      }
    }
  }
  return best;
}

void MeshOctree::build(std::vector<MeshOctreeNode>& nodes, int32_t node,
                       const std::vector<Point3>& vertices) {
  {
    // This reference lives only inside its block, because the push_back further down may move the
    // node list.
    MeshOctreeNode& n = nodes[node];
    if (n.faces.empty()) {
      n.radius = 0.0;
      // The inverted box is the mark by which query_octree_ray_boxes recognises a node without
      // faces.
      n.box_min = Point3{DBL_MAX, DBL_MAX, DBL_MAX};
      n.box_max = Point3{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    } else {
      double r2 = 0.0;
      Point3 lo{DBL_MAX, DBL_MAX, DBL_MAX};
      Point3 hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
      for (const FaceTriple& f : n.faces) {
        for (uint32_t k : f) {
          const Point3& v = vertices[k];
          r2 = std::max(r2, squared_length(v - n.centre));
          for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v[i]);
            hi[i] = std::max(hi[i], v[i]);
          }
        }
      }
      n.radius = std::sqrt(r2);
      for (int i = 0; i < 3; ++i) {
        n.box_min[i] = lo[i] - ulp_tolerance(lo[i]);
        n.box_max[i] = hi[i] + ulp_tolerance(hi[i]);
      }
    }
    // Bounds are set before this return, so leaves have them too. With 20 faces a node stays a
    // leaf, with 21 it tries to split. A node at depth 29 may still split, so the deepest nodes
    // are at depth 30.
    if (n.faces.size() <= MESH_OCTREE_LEAF_CAPACITY || n.depth > MESH_OCTREE_MAX_DEPTH) return;
  }

  // Distribute the faces by centroid; a centroid on a dividing plane goes to
  // the lower side.
  std::vector<FaceTriple> octants[8];
  {
    const MeshOctreeNode& n = nodes[node];
    for (const FaceTriple& f : n.faces) {
      const Point3& a = vertices[f[0]];
      const Point3& b = vertices[f[1]];
      const Point3& c = vertices[f[2]];
      // Dividing each term before adding keeps the sum of very large coordinates from overflowing.
      const Point3 m{a.x / 3.0 + b.x / 3.0 + c.x / 3.0, a.y / 3.0 + b.y / 3.0 + c.y / 3.0,
                     a.z / 3.0 + b.z / 3.0 + c.z / 3.0};
      // One bit per axis: 1 for x, 2 for y, 4 for z. A centroid above the centre in x and z only
      // lands in octant 5, and the child centres below decode the same bits.
      const int octant = (m.x - n.centre.x > 0.0 ? 1 : 0) + (m.y - n.centre.y > 0.0 ? 2 : 0) +
                         (m.z - n.centre.z > 0.0 ? 4 : 0);
      octants[octant].push_back(f);
    }
    for (const auto& o : octants) {
      // Nothing in the node has changed yet, so it keeps its full face list and no children.
      if (o.size() == n.faces.size()) return;  // inseparable: stays a leaf
    }
  }

  {
    MeshOctreeNode& n = nodes[node];
    const std::size_t count = n.faces.size();
    // Takes the first, middle and, for odd counts, last face: 21 faces give indices 0, 10 and 20,
    // and 22 give 0 and 11. The octants must be filled first, since the full list is overwritten
    // here.
    const std::size_t step = count <= 3 ? 1 : count / 2;
    std::vector<FaceTriple> sample;
    for (std::size_t j = 0; j < count; j += step) sample.push_back(n.faces[j]);
    n.faces = std::move(sample);
  }

  int32_t first_child = static_cast<int32_t>(nodes.size());
  for (int i = 0; i < 8; ++i) {
    if (octants[i].empty()) continue;
    MeshOctreeNode child;
    // Taken afresh on each pass, because the previous push_back may have moved the parent. For the
    // same reason it is looked up again after this pass's push_back.
    const MeshOctreeNode& parent = nodes[node];
    const double q = parent.half_size / 2.0;
    child.centre =
        Point3{parent.centre.x + ((i & 1) ? q : -q), parent.centre.y + ((i & 2) ? q : -q),
               parent.centre.z + ((i & 4) ? q : -q)};
    // A parent centred at x = 0 with half size 8 has children centred at x = -4 or 4 with half
    // size 4.
    child.half_size = q;
    child.depth = parent.depth + 1;
    child.faces = std::move(octants[i]);
    const auto index = static_cast<int32_t>(nodes.size());
    nodes.push_back(std::move(child));
    MeshOctreeNode& p = nodes[node];
    p.children[p.child_count++] = index;
  }
  const int32_t last_child = static_cast<int32_t>(nodes.size());
  // Siblings are all appended before any of them is split, so they fill one contiguous range.
  // Deeper nodes land after last_child, which was fixed beforehand.
  for (int32_t c = first_child; c < last_child; ++c) build(nodes, c, vertices);
}

double MeshOctree::nearest_face(const Point3& p, const std::vector<MeshOctreeNode>& nodes,
                                int32_t node, const std::vector<Point3>& vertices, Point3& closest,
                                FaceTriple& face, double start_radius) {
  const MeshOctreeNode& n = nodes[node];
  double best = start_radius * start_radius;
  for (const FaceTriple& f : n.faces) {
    Point3 q;
    const double d2 =
        squared_distance_to_triangle(p, vertices[f[0]], vertices[f[1]], vertices[f[2]], q);
    if (d2 < best) {
      best = d2;
      closest = q;
      face = f;
    }
  }
  // The sampled faces have already tightened this limit, so more children can be dropped
  // unvisited.
  double distance = std::sqrt(best);
  if (n.child_count == 0) return distance;

  // Children by increasing lower bound; equal bounds by node index. Fixed
  // storage: a node has at most eight children.
  ChildCandidate candidates[8];
  int count = 0;
  for (int i = 0; i < n.child_count; ++i) {
    const MeshOctreeNode& c = nodes[n.children[i]];
    // Faces lie inside their node's sphere, so none is nearer than this. A centre 10 away with
    // radius 3 gives 7, which is useless once a face at 6 is known. The bound is negative when p
    // is inside the sphere.
    const double bound = length(c.centre - p) - c.radius;
    if (bound < distance) candidates[count++] = ChildCandidate{bound, n.children[i]};
  }
  sort_child_candidates(candidates, count);
  for (int i = 0; i < count; ++i) {
    // The distance shrinks as children are searched, so the bound is checked again. Bounds ascend,
    // so the first failure rules out the rest.
    if (!(candidates[i].bound < distance)) break;
    const double d = nearest_face(p, nodes, candidates[i].index, vertices, closest, face, distance);
    if (d < distance) distance = d;
  }
  return distance;
}

void query_octree_ray_boxes(const Point3& origin, const Point3& inverse_direction,
                            const std::vector<MeshOctreeNode>& nodes, int32_t node, double tol,
                            std::vector<int32_t>& leaves) {
  const MeshOctreeNode& n = nodes[node];
  if (n.box_min.x > n.box_max.x || n.box_min.y > n.box_max.y || n.box_min.z > n.box_max.z) {
    return;  // no faces
  }
  // A negative or not-a-number tolerance counts as zero and never shrinks the box.
  const double w = tol > 0.0 ? tol : 0.0;
  double entry = -INFINITY;
  double exit = INFINITY;
  for (int i = 0; i < 3; ++i) {
    fold_slab(origin[i], inverse_direction[i], n.box_min[i] - w, n.box_max[i] + w, entry, exit);
  }
  // Widening the exit keeps a ray that just grazes the box from being lost to rounding.
  if (std::isfinite(exit)) exit += ulp_tolerance(std::fabs(exit));
  // A negative entry is accepted, since it means the origin is already inside the box or between
  // its slabs. Only a negative exit puts the box behind the ray.
  if (!(exit >= 0.0 && entry <= exit)) return;
  if (n.child_count == 0) {
    leaves.push_back(node);
    return;
  }
  for (int i = 0; i < n.child_count; ++i) {
    query_octree_ray_boxes(origin, inverse_direction, nodes, n.children[i], tol, leaves);
  }
}

void query_octree_ray_spheres(const Point3& origin, const Point3& direction,
                              const std::vector<MeshOctreeNode>& nodes, int32_t node, double tol,
                              std::vector<int32_t>& leaves) {
  const MeshOctreeNode& n = nodes[node];
  if (n.faces.empty() && n.child_count == 0) return;  // nothing to reach
  const double r = n.radius + tol;
  const Point3 v = n.centre - origin;
  // An origin inside the padded sphere reaches it in any direction, so the two rejections apply
  // only from outside.
  if (!(squared_length(v) <= r * r)) {
    if (dot(v, direction) <= -tol) return;                    // behind the origin
    // With a unit direction the cross product's length is the distance from the centre to the
    // line. For v = (3, 4, 0) along x its square is 16, so a padded radius of 4 is kept and 3.9 is
    // dropped.
    if (squared_length(cross(v, direction)) > r * r) return;  // the line misses it
  }
  if (n.child_count == 0) {
    leaves.push_back(node);
    return;
  }
  for (int i = 0; i < n.child_count; ++i) {
    query_octree_ray_spheres(origin, direction, nodes, n.children[i], tol, leaves);
  }
}

}  // namespace vexlam
