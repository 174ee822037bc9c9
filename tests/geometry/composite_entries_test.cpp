/*
 * Checks how JSON entries for triangle meshes, clip operations, groups and tilted polygon slabs
 * turn into geometry objects. Small helpers build the entries, load() passes them to load_geometry
 * under an identity outer transform, and the tests downcast the result to inspect its fields or
 * query points against it. Rejected entries come back as null, so load_capturing() also collects
 * what the loader wrote to standard error for the tests to compare. The slab tests wrap an entry
 * in a "Transformed" rotation, since the tilt is what leads to a mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "geometry/clip_operation.h"
#include "geometry/geometry_group.h"
#include "geometry/geometry_loader.h"
#include "geometry/polyslab.h"
#include "geometry/triangle_mesh.h"
#include "mesh_test_support.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

using nlohmann::json;

json box_entry(double cx, double cy, double cz, double s = 1.0) {
  return json{{"type", "Box"}, {"x_cent", cx}, {"y_cent", cy}, {"z_cent", cz},
              {"x_span", s},   {"y_span", s},  {"z_span", s}};
}

json sphere_entry(double cx, double cy, double cz, double r) {
  return json{{"type", "Sphere"}, {"x_cent", cx}, {"y_cent", cy}, {"z_cent", cz}, {"radius", r}};
}

// Nests the data as vectors[triangle][point][coordinate], the index order the loader's messages
// use, as in "vectors[0][1][2]".
json mesh_entry(const std::vector<mesh_test::Tri>& tris) {
  json vectors = json::array();
  for (const auto& t : tris) {
    json tri = json::array();
    for (const Point3& p : t) tri.push_back({p.x, p.y, p.z});
    vectors.push_back(tri);
  }
  return json{{"type", "TriangleMesh"}, {"vectors", vectors}};
}

// An L of area 3 with a reentrant corner at (1, 1), standing from 0 to 1 along the axis. The
// concave outline matters to the test that expects slices.
json slanted_slab(const char* axis, double angle) {
  return json{
      {"type", "PolySlab"},      {"axis", axis},
      {"z_cent", 0.5},           {"z_size", 1.0},
      {"sidewall_angle", angle}, {"vertices", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}};
}

// Column-vector 4x4 matrix of the row-vector rotation r.
json column_matrix(const shape_test::Matrix3& a) {
  json m = json::array();
  // Row i of the output is column i of a, a transpose: the rotation multiplies a row vector from
  // the right, while the entry's matrix multiplies a column vector from the left. The fourth value
  // 0 means no translation.
  for (int i = 0; i < 3; ++i) m.push_back({a[0][i], a[1][i], a[2][i], 0.0});
  m.push_back({0, 0, 0, 1});
  return m;
}

std::shared_ptr<Geometry> load(const json& entry, bool sampling = true, double scale = 1.0) {
  GeometryLoadOptions options;
  options.length_scale = scale;
  options.sampling_allowed = sampling;
  return load_geometry(entry, Transform{}, options);
}

// err is overwritten by each call. GetCapturedStderr() must close the capture before another
// starts, because googletest allows one stderr capture at a time.
std::shared_ptr<Geometry> load_capturing(const json& entry, std::string& err) {
  ::testing::internal::CaptureStderr();
  auto g = load(entry);
  err = ::testing::internal::GetCapturedStderr();
  return g;
}

TEST(TriangleMeshEntry, LoadsScaledFacesUnderTheOuterTransform) {
  const json entry = mesh_entry(mesh_test::box_mesh({0.5, 0.5, 0.5}, {1, 0, 0}));
  const auto g = load(entry, true, 2.0);
  const auto* mesh = dynamic_cast<const TriangleMesh*>(g.get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->face_count, 12u);
  EXPECT_EQ(mesh->axis, 2);
  EXPECT_TRUE(mesh->sampling_allowed);
  // The box spans 0.5 to 1.5 in x and -0.5 to 0.5 in y and z. Doubled, that is 1 to 3 and -1 to 1,
  // so the point is inside only if centre and size were both scaled.
  EXPECT_TRUE(contains_world(*mesh, {2.9, 0.9, -0.9}, true, 1e-9));  // scaled by 2
  EXPECT_FALSE(contains_world(*mesh, {0.9, 0, 0}, true, 1e-9));
  // Inside a "Transformed": the mesh's own to_world is the outer transform.
  const json moved{{"type", "Transformed"},
                   {"transform", {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
                   {"geometry", entry}};
  const auto m2 = load(moved);
  ASSERT_NE(m2, nullptr);
  EXPECT_TRUE(contains_world(*m2, {11.2, 0, 0}, true, 1e-9));
  EXPECT_FALSE(load(entry, false)->sampling_allowed);
  // The "axis" key is optional for a mesh: without it the check above expects 2, and "y" gives 1.
  const json axis_y = [&] {
    json e = entry;
    e["axis"] = "y";
    return e;
  }();
  EXPECT_EQ(load(axis_y)->axis, 1);
}

TEST(TriangleMeshEntry, MalformedAndUnusableMeshesAreRejected) {
  const json good = mesh_entry(mesh_test::box_mesh({0.5, 0.5, 0.5}));
  struct Case {
    const char* name;
    json entry;
    // The whole of standard error: the malformed key named by the loader, or
    // the branch's own message for well-typed meshes it cannot use.
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"no vectors", json{{"type", "TriangleMesh"}},
                   "Error: geometry key \"vectors\" is missing; expected an array.\n"});
  cases.push_back({"vectors not an array", json{{"type", "TriangleMesh"}, {"vectors", 3}},
                   "Error: geometry key \"vectors\": expected an array, got number.\n"});
  {
    json e = good;
    e["vectors"][4] = {{0, 0, 0}, {1, 0, 0}};
    cases.push_back({"two points", e,
                     "Error: geometry key \"vectors[4]\": expected at least 3 elements, got 2.\n"});
  }
  {
    json e = good;
    e["vectors"][0][1] = {1, 2};
    cases.push_back(
        {"short point", e,
         "Error: geometry key \"vectors[0][1]\": expected at least 3 elements, got 2.\n"});
  }
  {
    json e = good;
    e["vectors"][0][1][2] = "1";
    cases.push_back({"text coordinate", e,
                     "Error: geometry key \"vectors[0][1][2]\": expected a number, got string.\n"});
  }
  cases.push_back({"no triangles", json{{"type", "TriangleMesh"}, {"vectors", json::array()}},
                   "Error: TriangleMesh entry rejected: the mesh has no triangles.\n"});
  // The first triangle has three distinct points on one line, the second has one point three
  // times. Both have zero area, which leaves the mesh nothing to use.
  cases.push_back(
      {"all degenerate",
       json{{"type", "TriangleMesh"},
            {"vectors", {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}}},
       "Error: TriangleMesh entry rejected: every triangle of the mesh has zero area.\n"});
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(load_capturing(c.entry, err), nullptr) << c.name;
    // Compares the complete text, so an extra or repeated message fails the case as well.
    EXPECT_EQ(err, c.message) << c.name;
  }
  std::string err;
  EXPECT_NE(load_capturing(good, err), nullptr);
}

TEST(ClipOperationEntry, OperationTextsAndOperands) {
  const json a = sphere_entry(0, 0, 0, 1);
  const json b = sphere_entry(1, 0, 0, 1);
  struct Case {
    json operation;  // null: key absent
    ClipOp op;
  };
  // The match is case-sensitive. Unrecognised text, a value that is not a string and an absent key
  // each fall back to union rather than failing the load.
  const std::vector<Case> cases{{"intersection", CLIP_INTERSECTION},
                                {"difference", CLIP_DIFFERENCE},
                                {"symmetric_difference", CLIP_SYMMETRIC_DIFFERENCE},
                                {"union", CLIP_UNION},
                                {"Intersection", CLIP_UNION},
                                {3, CLIP_UNION},
                                {nullptr, CLIP_UNION}};
  for (const Case& c : cases) {
    json entry{{"type", "ClipOperation"}, {"operand_a", a}, {"operand_b", b}};
    if (!c.operation.is_null()) entry["operation"] = c.operation;
    const auto g = load(entry);
    const auto* clip = dynamic_cast<const ClipOperation*>(g.get());
    ASSERT_NE(clip, nullptr) << c.operation;
    EXPECT_EQ(clip->op, c.op) << c.operation;
    EXPECT_TRUE(clip->operand_a->bounds_cached);
    EXPECT_TRUE(clip->operand_b->bounds_cached);
  }
  const auto diff = load(json{
      {"type", "ClipOperation"}, {"operation", "difference"}, {"operand_a", a}, {"operand_b", b}});
  // The balls have radius 1 and centres 1 apart. (-0.5, 0, 0) is 0.5 from the centre of a and 1.5
  // from that of b, so it survives the difference; (0.5, 0, 0) is 0.5 from both and is cut away.
  EXPECT_TRUE(diff->contains({-0.5, 0, 0}, true, 1e-9));
  EXPECT_FALSE(diff->contains({0.5, 0, 0}, true, 1e-9));
}

// Both operands are loaded (and report) before either result is looked at.
TEST(ClipOperationEntry, MissingOrBadOperandsGiveNull) {
  std::string err;
  EXPECT_EQ(
      load_capturing(json{{"type", "ClipOperation"}, {"operand_b", json{{"type", "Cone"}}}}, err),
      nullptr);
  EXPECT_NE(err.find("Error: unsupported or malformed geometry type '<missing>'."),
            std::string::npos);
  EXPECT_NE(err.find("Error: unsupported or malformed geometry type 'Cone'."), std::string::npos);
  EXPECT_LT(err.find("<missing>"), err.find("Cone"));
}

TEST(ClipOperationEntry, AxisAndSlicesFromTheOperands) {
  // Non-convex slanted slabs need slices on their own axes.
  auto clip_of = [](const char* axis_a, const char* axis_b) {
    return load(json{{"type", "ClipOperation"},
                     {"operand_a", slanted_slab(axis_a, 0.1)},
                     {"operand_b", slanted_slab(axis_b, 0.1)}});
  };
  const auto same = clip_of("x", "x");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->axis, 0);
  EXPECT_TRUE(same->needs_slice());
  const auto mixed = clip_of("x", "y");
  ASSERT_NE(mixed, nullptr);
  // A clip has a single axis. With x and y requested it holds 0, the axis of operand_a here, sets
  // axis_conflict and does not ask for a slice.
  EXPECT_EQ(mixed->axis, 0);
  EXPECT_FALSE(mixed->needs_slice());
  EXPECT_TRUE(dynamic_cast<const ClipOperation&>(*mixed).axis_conflict);
}

TEST(GeometryGroupEntry, MembersInOrderAndOctreeAboveTwenty) {
  // 20 and 21 sit on either side of the octree limit; 0 and 1 cover the empty and single-member
  // groups.
  for (int count : {0, 1, 20, 21}) {
    json members = json::array();
    // Unit boxes with centres 2 apart leave gaps of 1, so a point in box i is in no other and the
    // containment check below also proves the order.
    for (int i = 0; i < count; ++i) members.push_back(box_entry(2.0 * i, 0, 0));
    const auto g = load(json{{"type", "GeometryGroup"}, {"geometries", members}});
    const auto* group = dynamic_cast<const GeometryGroup*>(g.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(group->octree != nullptr, count > 20);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(group->children[i]->bounds_cached);
      EXPECT_TRUE(contains_world(*group->children[i], {2.0 * i, 0.4, 0}, true, 0));
    }
    // Asks at the centre of the last box. For count 0 the point is x = -2 and the empty group must
    // answer false.
    EXPECT_EQ(group->contains({2.0 * (count - 1), 0, 0}, true, 0), count > 0);
    EXPECT_TRUE(group->has_edges == (count > 0));
  }
  for (const json& absent : {json{{"type", "GeometryGroup"}},
                             json{{"type", "GeometryGroup"}, {"geometries", nullptr}}}) {
    const auto g = load(absent);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(dynamic_cast<const GeometryGroup&>(*g).children.empty());
  }
}

TEST(GeometryGroupEntry, FirstBadMemberEndsTheGroup) {
  std::string err;
  const json entry{
      {"type", "GeometryGroup"},
      {"geometries", {box_entry(0, 0, 0), json{{"type", "Cone"}}, json{{"type", "Tube"}}}}};
  EXPECT_EQ(load_capturing(entry, err), nullptr);
  EXPECT_NE(err.find("'Cone'"), std::string::npos);
  EXPECT_EQ(err.find("'Tube'"), std::string::npos);  // not loaded
  // A null inside the array is a bad member, unlike a null in place of the array, which gives an
  // empty group.
  EXPECT_EQ(load_capturing(json{{"type", "GeometryGroup"}, {"geometries", {nullptr}}}, err),
            nullptr);
  EXPECT_NE(err.find("'<missing>'"), std::string::npos);
  EXPECT_EQ(load_capturing(json{{"type", "GeometryGroup"}, {"geometries", 5}}, err), nullptr);
}

// A slanted slab whose axis a "Transformed" tilts becomes a mesh in the frame
// the PolySlab would have had; turned about its own axis it stays a PolySlab.
TEST(MeshedPolySlabEntry, TiltedSlabBecomesAMeshThatMatchesThePolySlab) {
  using shape_test::rotation;
  const shape_test::Matrix3 tilt = rotation({1, 0, 0}, 0.5);
  const json slab = slanted_slab("z", 0.15);
  const json tilted{
      {"type", "Transformed"}, {"transform", column_matrix(tilt)}, {"geometry", slab}};
  const auto g = load(tilted);
  const auto* mesh = dynamic_cast<const TriangleMesh*>(g.get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->axis, 2);
  EXPECT_TRUE(mesh->sampling_allowed);
  EXPECT_FALSE(load(tilted, false)->sampling_allowed);

  const json turned{{"type", "Transformed"},
                    {"transform", column_matrix(rotation({0, 0, 1}, 0.5))},
                    {"geometry", slab}};
  EXPECT_NE(dynamic_cast<const PolySlab*>(load(turned).get()), nullptr);

  // The untilted slab in its own local frame (origin at the mid-plane).
  const PolySlab reference({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 1.0, 0.0, 0.15,
                           Transform{});
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-0.5, 2.5);
  int inside = 0;
  for (int i = 0; i < 1500; ++i) {
    // x and y cover the 2 by 2 outline with a margin of 0.5, and z runs from -1.5 to 1.5 around
    // the slab's -0.5 to 0.5. Braces evaluate the draws left to right, so the coordinates keep
    // their order.
    const Point3 local{u(rng), u(rng), u(rng) - 1.0};
    // Local point of the slab -> world: up to z_cent, then the tilt.
    const Point3 shifted{local.x, local.y, local.z + 0.5};
    Point3 world{};
    for (int j = 0; j < 3; ++j) {
      // Row vector times tilt, the same rotation that column_matrix() transposed for the entry.
      world[j] = shifted.x * tilt[0][j] + shifted.y * tilt[1][j] + shifted.z * tilt[2][j];
    }
    Point3 n;
    double d = 0;
    bool un = true;
    surface_normal_world(n, *mesh, world, d, un, false, 0);
    // Within 1e-7 of the surface, rounding in the tilt can put the point on either side, so the
    // two shapes may disagree there.
    if (std::fabs(d) < 1e-7) continue;
    const bool expected = reference.contains(local, true, 0);
    ASSERT_EQ(contains_world(*mesh, world, true, 0), expected);
    inside += expected;
  }
  // Guards against a run that compares outside points alone. An upright slab of volume 3 in the
  // sampled volume of 27 would catch about 167 of 1500 points; the lean of the walls shifts that.
  EXPECT_GT(inside, 100);
}

TEST(MeshedPolySlabEntry, UnmeshableSlabsAreRejectedWithAMessage) {
  const shape_test::Matrix3 tilt = shape_test::rotation({1, 0, 0}, 0.5);
  auto tilted = [&](json slab) {
    return json{{"type", "Transformed"}, {"transform", column_matrix(tilt)}, {"geometry", slab}};
  };
  std::vector<json> bad;
  {
    json s = slanted_slab("z", 0.1);
    s["z_size"] = 0;
    bad.push_back(s);
  }
  {
    json s = slanted_slab("z", 0.1);
    s["z_size"] = 1e20;  // what "Infinity" reads as
    bad.push_back(s);
  }
  {
    json s = slanted_slab("z", 1.0);  // the top section folds over
    bad.push_back(s);
  }
  for (const json& s : bad) {
    std::string err;
    EXPECT_EQ(load_capturing(tilted(s), err), nullptr) << s.dump();
    EXPECT_NE(err.find("Error: PolySlab entry rejected: "), std::string::npos) << err;
  }
}

// A self-intersecting section reaches the cap triangulation, whose failure
// ends the run.
TEST(MeshedPolySlabEntryDeathTest, SelfIntersectingSectionEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  json s = slanted_slab("z", 0.01);
  // A bow tie: the edge from (0, 0) to (2, 2) crosses the one from (2, 0) to (0, 2) at (1, 1).
  s["vertices"] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  const json entry{{"type", "Transformed"},
                   {"transform", column_matrix(shape_test::rotation({1, 0, 0}, 0.5))},
                   {"geometry", s}};
  EXPECT_EXIT(load(entry), testing::ExitedWithCode(1),
              "An internal error has occured. Please contact Stelvanorix support.");
}

}  // namespace
}  // namespace vexlam
