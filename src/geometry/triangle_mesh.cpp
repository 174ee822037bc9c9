/*
 * Answers containment and signed-distance queries on a triangle mesh through an octree of its
 * faces. The constructor gives each face three vertices of its own, builds the octree over them
 * and picks the bounding shape that ray queries will test. point_in_mesh casts rays in directions
 * seeded from the point itself, sums signed crossings and tries another direction when a hit falls
 * too close to an edge. signed_distance takes its magnitude from the nearest face, and its sign
 * from that face's plane or from point_in_mesh. Apart from a scratch buffer per thread, the
 * queries share only the mesh, which they read.
 */
#include "geometry/triangle_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/constants.h"
#include "common/tolerance.h"

namespace vexlam {
namespace {

// Half-width of the band around a zero barycentric weight. Weights below the band miss the face,
// and those inside it are hits too close to an edge to count.
constexpr double FLT_MIN_D = static_cast<double>(FLT_MIN);
constexpr double ONE_PLUS_EPS = 1.0 + FLOAT_EPSILON;
constexpr double ONE_MINUS_EPS = 1.0 - FLOAT_EPSILON;
constexpr uint64_t MINSTD_MODULUS = 2147483647;  // 2^31 - 1
constexpr uint64_t MINSTD_MULTIPLIER = 16807;

// Per thread, reused by every inside test: the leaves a ray reaches and the
// faces they hold. Cleared at every try; their capacity stays.
struct InsideTestScratch {
  std::vector<int32_t> leaves;
  std::vector<uint64_t> candidates;
};

// The buffers belong to the thread, so concurrent tests do not disturb each other, but a test
// nested in another on the same thread would overwrite its lists.
InsideTestScratch& inside_test_scratch() {
  thread_local InsideTestScratch scratch;
  return scratch;
}

// The minimal-standard generator and the uniform value in [-1, 1) built
// from two of its outputs (53 bits).
struct RayGenerator {
  uint64_t state;

  uint64_t step() {
    // The product stays below 2^46, so it cannot overflow. A state of 0 would remain 0 for good,
    // which is why the seed must not be 0.
    state = (state * MINSTD_MULTIPLIER) % MINSTD_MODULUS;
    return state;
  }
  double uniform() {
    const double range = 2147483646.0;  // outputs are 1 .. 2^31 - 2
    const double g1 = static_cast<double>(step());
    const double g2 = static_cast<double>(step());
    double u = ((g1 - 1.0) + (g2 - 1.0) * range) / (range * range);
    // Rounding can lift the quotient to 1: two outputs of 2147483646 do so, and the result would
    // then be 1 instead of below it.
    if (u >= 1.0) u = 0.9999999999999999;
    return -1.0 + 2.0 * u;
  }
};

uint64_t mix64(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t bits_of(double v) {
  v += 0.0;  // -0 and +0 are one point
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// Distance from p to the face, for the near-surface test: the plane distance
// when p projects inside, else the distance to the one edge segment that the
// barycentric weights point at.
double near_surface_distance(const TriangleFace& f, const Point3& p) {
  // Signed so that p + h * unit_normal lies on the plane. The face must not be degenerate, because
  // its normal's length is a divisor below.
  const double h = dot(f.a - p, f.unit_normal);
  const Point3 k = cross(p - f.a, f.unit_normal);
  const double len = length(f.normal);
  // beta is the weight of b and gamma that of c, so a negative gamma means the projection lies
  // beyond edge ab, and a negative beta beyond ca. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p
  // = (0.5,-1,2), gamma is -1, the nearest point of ab is (0.5,0,0) and the distance is sqrt(4 +
  // 1).
  const double beta = dot(f.ca, k) / len;
  const double gamma = dot(f.ab, k) / len;
  if (beta >= -FLT_MIN_D && gamma >= -FLT_MIN_D && beta + gamma <= ONE_PLUS_EPS) {
    return std::fabs(h);
  }
  const Point3 q = p + f.unit_normal * h;
  const Point3* start;
  Point3 edge;
  if (gamma < -FLT_MIN_D) {
    start = &f.a;
    edge = f.ab;
  } else if (beta < -FLT_MIN_D) {
    start = &f.c;
    edge = f.ca;
  } else {
    start = &f.b;
    edge = f.bc;
  }
  const Point3 w = q - *start;
  Point3 offset;
  const double q2 = closest_on_segment(w, edge, dot(w, edge), offset);
  return std::sqrt(h * h + q2);
}

// Slab test of the ray origin + t d against the face's padded box.
bool ray_meets_box(const TriangleFace& f, const Point3& origin, const Point3& inverse) {
  double entry = -INFINITY;
  double exit = INFINITY;
  for (int i = 0; i < 3; ++i) {
    const double t1 = (f.box_min[i] - origin[i]) * inverse[i];
    const double t2 = (f.box_max[i] - origin[i]) * inverse[i];
    // A zero direction component makes inverse infinite, and the product is NaN when the origin
    // lies on that box plane; fmin and fmax then keep the other operand. A box behind the origin
    // passes as well, and the caller's test on t rejects its face.
    entry = std::fmax(entry, std::fmin(t1, t2));
    exit = std::fmin(exit, std::fmax(t1, t2));
  }
  const double slack = std::isfinite(exit) ? ulp_tolerance(std::fabs(exit)) : 0.0;
  return !(exit + slack < entry);
}

}  // namespace

TriangleFace::TriangleFace(const Point3& pa, const Point3& pb, const Point3& pc)
    : a(pa), b(pb), c(pc), ab(pb - pa), bc(pc - pb), ca(pa - pc) {
  normal = cross(b - a, c - a);
  const double len = length(normal);
  // Only a normal of exactly zero length counts, so a thin sliver remains a regular face. The zero
  // unit normal avoids a division by zero.
  degenerate = (len == 0.0);
  unit_normal = degenerate ? Point3{} : Point3{normal.x / len, normal.y / len, normal.z / len};
  for (int i = 0; i < 3; ++i) {
    const double lo = std::min({a[i], b[i], c[i]});
    const double hi = std::max({a[i], b[i], c[i]});
    box_min[i] = lo - ulp_tolerance(lo);
    box_max[i] = hi + ulp_tolerance(hi);
  }
}

TriangleMesh::TriangleMesh(std::vector<TriangleFace> mesh_faces, const Transform& transform)
    : Geometry(transform, false), faces(std::move(mesh_faces)) {
  if (faces.size() > TRIANGLE_MESH_MAX_FACES) {
    throw std::invalid_argument("a triangle mesh holds at most " +
                                std::to_string(TRIANGLE_MESH_MAX_FACES) + " faces");
  }
  face_count = faces.size();
  const std::size_t f_count = faces.size();
  vertices.resize(3 * f_count);
  vertex_indices.resize(3 * f_count);
  for (std::size_t f = 0; f < f_count; ++f) {
    // Vertices are not shared between faces, so any vertex index divided by 3 gives its face: face
    // 5 owns vertices 15, 16 and 17. signed_distance and point_in_mesh rely on this to get from
    // octree entries back to faces.
    vertices[3 * f] = faces[f].a;
    vertices[3 * f + 1] = faces[f].b;
    vertices[3 * f + 2] = faces[f].c;
    for (std::size_t k = 0; k < 3; ++k) {
      vertex_indices[3 * f + k] = static_cast<uint32_t>(3 * f + k);
    }
  }

  MeshOctreeNode root;
  if (f_count > 0) {
    // Each vertex divided by 3F, then summed.
    const double count = static_cast<double>(3 * f_count);
    for (const Point3& v : vertices) {
      root.centre = root.centre + Point3{v.x / count, v.y / count, v.z / count};
    }
    double extent = 0.0;
    for (const Point3& v : vertices) {
      extent = std::max({extent, std::fabs(v.x - root.centre.x), std::fabs(v.y - root.centre.y),
                         std::fabs(v.z - root.centre.z)});
    }
    root.half_size = 1.01 * extent;
  }
  root.depth = 0;
  root.faces.reserve(f_count);
  for (std::size_t f = 0; f < f_count; ++f) {
    root.faces.push_back(
        FaceTriple{vertex_indices[3 * f], vertex_indices[3 * f + 1], vertex_indices[3 * f + 2]});
  }
  // An empty mesh gets a root too, with no faces and zero size.
  nodes.push_back(std::move(root));
  MeshOctree::build(nodes, 0, vertices);

  // The chance that a random line meets a convex shape grows with its surface area, so the summed
  // areas compare how often each bound would be entered. Spheres are chosen up to 10% more area:
  // 105 against 100 selects them, 120 against 100 selects boxes.
  double spheres = 0.0;
  double boxes = 0.0;
  for (const MeshOctreeNode& n : nodes) {
    spheres += FOUR_PI * (n.radius * n.radius);  // 4 pi times r^2
    const double dx = std::max(0.0, n.box_max.x - n.box_min.x);
    const double dy = std::max(0.0, n.box_max.y - n.box_min.y);
    const double dz = std::max(0.0, n.box_max.z - n.box_min.z);
    boxes += 2.0 * (dx * dy + dy * dz + dz * dx);
  }
  bound_mode =
      (spheres / std::max(FLOAT_EPSILON, boxes) <= 1.1) ? MESH_BOUND_SPHERES : MESH_BOUND_BOXES;
  sampling_allowed = face_count < MESH_SAMPLING_FACE_LIMIT;
}

TriangleMesh::~TriangleMesh() = default;

void TriangleMesh::bounds(BoundingBox& out) const {
  BoundingBox box;
  for (const TriangleFace& f : faces) {
    BoundingBox local;
    local.min = f.box_min;
    local.max = f.box_max;
    // Mapping the box of each face separately usually gives a closer result under rotation than
    // mapping one box of the whole mesh.
    box.include(transformed_bounds(to_world.forward, local));
  }
  out = box;
}

bool TriangleMesh::contains(const Point3& p, bool, double tol) const {
  return point_in_mesh(*this, p, tol);
}

void TriangleMesh::signed_distance(Point3& normal, const Point3& p, double& distance, bool&, bool,
                                   double tol) const {
  normal = Point3{};
  if (nodes.empty()) {
    distance = 1e20;
    return;
  }
  Point3 closest;
  FaceTriple face{0, 0, 0};
  bool found = false;
  // A sentinel start radius detects "no face within 1e20".
  const double start = 1e20;
  face[0] = 0xFFFFFFFFu;
  const double d = MeshOctree::nearest_face(p, nodes, 0, vertices, closest, face, start);
  found = face[0] != 0xFFFFFFFFu;
  if (!found) {
    distance = 1e20;
    return;
  }
  const TriangleFace& f = faces[face[0] / 3];
  bool inside;
  if (sampling_allowed && !f.degenerate) {
    // Positive when p is behind the face, which is inside for outward winding. With a face on x =
    // 1 facing +x and p at x = 0.4, the product is 0.6 and the distance becomes negative.
    inside = dot(f.a - p, f.unit_normal) > 0.0;
  } else {
    inside = point_in_mesh(*this, p, tol);
  }
  distance = inside ? -d : d;
  normal = f.unit_normal;
}

// Depends on the coordinates alone, so repeating a query casts the same rays and gives the same
// answer on any thread.
uint64_t inside_test_seed(const Point3& p) {
  uint64_t h = mix64(bits_of(p.x));
  h = mix64(h ^ bits_of(p.y));
  h = mix64(h ^ bits_of(p.z));
  const uint64_t state = (h & 0xFFFFFFFFull) % MINSTD_MODULUS;
  return state == 0 ? 1 : state;
}

bool point_in_mesh(const TriangleMesh& mesh, const Point3& p, double tol) {
  if (mesh.nodes.empty()) return false;
  InsideTestScratch& scratch = inside_test_scratch();
  RayGenerator generator{inside_test_seed(p)};
  const std::vector<TriangleFace>& faces = mesh.faces;

  for (uint64_t attempt = 0; attempt < mesh.ray_tries; ++attempt) {
    const bool last_try = (attempt + 1 == mesh.ray_tries);
    scratch.leaves.clear();
    scratch.candidates.clear();
    const double u1 = generator.uniform();
    const double u2 = generator.uniform();
    const double u3 = generator.uniform();
    const double len = std::sqrt(u3 * u3 + u2 * u2 + u1 * u1);
    // A direction of zero length cannot be normalised; it uses up one try.
    if (!(len > 0.0)) continue;
    const Point3 d{u3 / len, u2 / len, u1 / len};
    const Point3 inverse{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};

    if (mesh.bound_mode == MESH_BOUND_BOXES) {
      query_octree_ray_boxes(p, inverse, mesh.nodes, 0, tol, scratch.leaves);
    } else {
      query_octree_ray_spheres(p, d, mesh.nodes, 0, tol, scratch.leaves);
    }
    for (int32_t leaf : scratch.leaves) {
      for (const FaceTriple& t : mesh.nodes[leaf].faces) scratch.candidates.push_back(t[0] / 3);
    }
    // A ray that reaches no leaf crosses no surface, so p is outside and no further direction is
    // needed.
    if (scratch.candidates.empty()) return false;

    double crossings = 0.0;
    bool abandoned = false;
    for (uint64_t index : scratch.candidates) {
      const TriangleFace& f = faces[index];
      // Points within tol of the surface count as inside whatever the ray finds. The cheap plane
      // distance rules out most faces before the full distance is computed.
      if (!f.degenerate && std::fabs(dot(f.unit_normal, f.a - p)) <= tol &&
          near_surface_distance(f, p) <= tol) {
        return true;
      }
      if (!ray_meets_box(f, p, inverse)) continue;
      if (f.degenerate) continue;
      const double det = dot(d, f.normal);
      if (det == 0.0) continue;
      // Solves p + t d = a + u (b - a) + v (c - a). For a = (0,0,0), b = (1,0,0), c = (0,1,0), p =
      // (0.25,0.25,-1) and d = (0,0,1), det is 1, u and v are 0.25 and t is 1.
      const Point3 w = p - f.a;
      const Point3 k = cross(w, d);
      const double u = dot(f.ca, k) / det;
      const double v = dot(f.ab, k) / det;
      const double t = -dot(w, f.normal) / det;
      if (u < -FLT_MIN_D || u > ONE_PLUS_EPS || v < -FLT_MIN_D || u + v > ONE_PLUS_EPS ||
          t < -FLT_MIN_D) {
        continue;
      }
      // A hit on an edge shared by two faces could be counted twice or not at all, which would
      // spoil the sum.
      if (u < FLT_MIN_D || v < FLT_MIN_D || u + v > ONE_MINUS_EPS) {
        // Too close to an edge or a vertex to count reliably: try another
        // direction, unless no try is left.
        if (!last_try) {
          abandoned = true;
          break;
        }
        continue;
      }
      // Leaving through an outward face adds 1 and entering subtracts 1. From inside a closed cube
      // the sum is 1; from outside, a ray through it gives -1 + 1 = 0.
      crossings += sign_of(dot(d, f.unit_normal));
    }
    if (abandoned) continue;
    return crossings > 0.0;
  }
  // Reached only when no try gave a usable direction at the end, since a last try that casts a ray
  // returns above.
  return false;
}

}  // namespace vexlam
