// "Cylinder" and "PolySlab" entries through the geometry loader.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/fatal_test_support.h"
#include "geometry/cylinder.h"
#include "geometry/extruded_circle.h"
#include "geometry/extruded_polygon.h"
#include "geometry/geometry.h"
#include "geometry/geometry_loader.h"
#include "geometry/polyslab.h"

namespace vexlam {
namespace {

using nlohmann::json;

// Gives a null pointer for a rejected entry, which the last test relies on. The scale stays at 1
// except where a test checks it.
std::shared_ptr<Geometry> load(const json& entry, double scale = 1.0) {
  GeometryLoadOptions options;
  options.length_scale = scale;
  return load_geometry(entry, Transform{}, options);
}

// The entry as the simulation loader hands it over: with its place and its
// structure's name.
std::shared_ptr<Geometry> load_named(const json& entry) {
  GeometryLoadOptions options;
  options.where = "struct_list[4]";
  options.structure_name = "pillar";
  return load_geometry(entry, Transform{}, options);
}

// Works in world coordinates with zero tolerance, so points 0.001 either side of a surface can be
// told apart.
bool inside(const std::shared_ptr<Geometry>& g, double x, double y, double z) {
  return contains_world(*g, Point3{x, y, z}, true, 0.0);
}

// Centred on (1, 2, 3) and reaching 1 either way along its axis. The angle decides the type that
// comes back: 0 loads as an ExtrudedCircle, 0.1 as a Cylinder.
json cylinder(const std::string& axis, double angle) {
  return json{{"type", "Cylinder"}, {"axis", axis},  {"x_cent", 1.0}, {"y_cent", 2.0},
              {"z_cent", 3.0},      {"radius", 0.5}, {"height", 2.0}, {"sidewall_angle", angle}};
}

// Spans 4 to 6 along its axis. The 2 by 1 rectangle has unequal sides, so a swap of the two
// in-plane axes shows up.
json slab(const std::string& axis) {
  return json{{"type", "PolySlab"},
              {"axis", axis},
              {"z_cent", 5.0},
              {"z_size", 2.0},
              {"vertices", json::array({json::array({0, 0}), json::array({2, 0}),
                                        json::array({2, 1}), json::array({0, 1})})}};
}

TEST(ExtrusionEntries, StraightCylinderOnEachAxis) {
  for (const char* axis : {"x", "y", "z"}) {
    const auto g = load(cylinder(axis, 0.0));
    ASSERT_TRUE(g) << axis;
    ASSERT_TRUE(std::dynamic_pointer_cast<ExtrudedCircle>(g));
    const int a = axis[0] - 'x';
    EXPECT_EQ(g->axis, a);
    Point3 c{1, 2, 3};
    Point3 p = c;
    p[a] += 0.9;  // within the half height along the axis
    p[(a + 1) % 3] += 0.45;
    EXPECT_TRUE(inside(g, p.x, p.y, p.z)) << axis;
    // Now 1.1 from the centre along the axis, past the half height of 1, while the radial offset
    // of 0.45 still fits.
    p[a] += 0.2;
    EXPECT_FALSE(inside(g, p.x, p.y, p.z)) << axis;
    Point3 q = c;
    q[(a + 2) % 3] += 0.55;
    EXPECT_FALSE(inside(g, q.x, q.y, q.z)) << axis;
    const BoundingBox& b = world_bounds(*g);
    EXPECT_DOUBLE_EQ(b.min[a], c[a] - 1.0);
    EXPECT_DOUBLE_EQ(b.max[a], c[a] + 1.0);
    EXPECT_DOUBLE_EQ(b.max[(a + 1) % 3], c[(a + 1) % 3] + 0.5);
  }
  // "reference_plane" plays no part in a straight cylinder.
  json e = cylinder("z", 0.0);
  e["reference_plane"] = "top";
  const auto g = load(e);
  EXPECT_TRUE(inside(g, 1, 2, 2.1));
  EXPECT_FALSE(inside(g, 1, 2, 4.1));
}

TEST(ExtrusionEntries, SlantedCylinderReferencePlanes) {
  struct Case {
    const char* plane;
    int32_t code;
    double z_ref;  // world z of the reference plane, where the radius applies
  };
  for (const Case& c :
       {Case{"top", REFERENCE_TOP, 4.0}, Case{"middle", REFERENCE_MIDDLE, 3.0},
        Case{"bottom", REFERENCE_BOTTOM, 2.0}, Case{"other", REFERENCE_BOTTOM, 2.0}}) {
    json e = cylinder("z", 0.1);
    e["reference_plane"] = c.plane;
    const auto g = std::dynamic_pointer_cast<Cylinder>(load(e));
    ASSERT_TRUE(g) << c.plane;
    EXPECT_EQ(g->reference_plane, c.code);
    EXPECT_DOUBLE_EQ(g->radius, 0.5);
    const Point3 origin = transform_point(Point3{0, 0, 0}, g->to_world.forward);
    // The local origin sits on the reference plane, not at the centre, so it moves to 4, 3 or 2
    // with the plane; the unknown name "other" falls back to the bottom.
    EXPECT_DOUBLE_EQ(origin.z, c.z_ref);
    EXPECT_TRUE(inside(g, 1.499, 2, c.z_ref));
    EXPECT_FALSE(inside(g, 1.501, 2, c.z_ref));
    // The choice of plane moves where the radius holds, not the body: the height still covers 2 to
    // 4.
    EXPECT_TRUE(inside(g, 1, 2, 2.01));
    EXPECT_FALSE(inside(g, 1, 2, 4.01));
  }
}

TEST(ExtrusionEntries, PolySlabAxesLayTheVerticesOut) {
  // "axis" "y": vertex a along world x, b along world z.
  auto g = load(slab("y"));
  ASSERT_TRUE(std::dynamic_pointer_cast<ExtrudedPolygon>(g));
  EXPECT_EQ(g->axis, 1);
  EXPECT_TRUE(inside(g, 1.5, 5.5, 0.5));
  EXPECT_TRUE(inside(g, 1.5, 4.1, 0.9));
  // z = 1.5 is past the side of length 1. With the two vertex coordinates swapped this point would
  // be inside.
  EXPECT_FALSE(inside(g, 0.5, 5.0, 1.5));
  EXPECT_FALSE(inside(g, 1.5, 6.1, 0.5));
  // "axis" "x": a along y, b along z.
  g = load(slab("x"));
  EXPECT_TRUE(inside(g, 5.5, 1.5, 0.5));
  EXPECT_FALSE(inside(g, 5.5, 0.5, 1.5));
  // A number is no axis: z.
  json e = slab("z");
  e["axis"] = 1;
  g = load(e);
  EXPECT_EQ(g->axis, 2);
  EXPECT_TRUE(inside(g, 1.5, 0.5, 5.5));
  // The length scale applies to vertices, centre and size.
  g = load(slab("z"), 2.0);
  // Doubled, the slab covers 0 to 4 in x, 0 to 2 in y and 8 to 12 in z.
  EXPECT_TRUE(inside(g, 3.5, 1.5, 11.5));
  EXPECT_FALSE(inside(g, 3.5, 1.5, 7.9));
  EXPECT_TRUE(inside(g, 3.5, 1.5, 8.1));
}

TEST(ExtrusionEntries, BulgesAndTheTree) {
  json e = slab("z");
  // Zero bulges leave straight edges, so the presence of the key alone does not cost the tree.
  e["bulges"] = {0.0, 0.0, 0.0, 0.0};
  auto g = std::dynamic_pointer_cast<ExtrudedPolygon>(load(e));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->use_tree);
  e["bulges"] = {0.0, 0.5, 0.0, 0.0};  // unscaled by the length scale
  g = std::dynamic_pointer_cast<ExtrudedPolygon>(load(e, 3.0));
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->use_tree);
  ASSERT_TRUE(g->polygon.arcs[1].present);
  // The bulge is a shape ratio: scaling the slab by 3 leaves the arc's form, and so this value,
  // unchanged.
  EXPECT_DOUBLE_EQ(g->polygon.arcs[1].bulge, 0.5);
  e["bulges"] = nullptr;  // reads as none
  g = std::dynamic_pointer_cast<ExtrudedPolygon>(load(e));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->polygon.arcs.empty());
  // Two vertices joined by arcs bound an area: a full circle.
  e["vertices"] = {{1, 0}, {-1, 0}};
  // At 1 in size each arc is a half circle. The first runs from (1, 0) to (-1, 0) and the second
  // back on the other side, making the unit disk.
  e["bulges"] = {-1.0, -1.0};
  g = std::dynamic_pointer_cast<ExtrudedPolygon>(load(e));
  ASSERT_TRUE(g);
  EXPECT_TRUE(inside(g, 0.0, 0.9, 5.0));
  EXPECT_TRUE(inside(g, 0.0, -0.9, 5.0));
  EXPECT_FALSE(inside(g, 0.8, 0.8, 5.0));
}

TEST(ExtrusionEntriesDeathTest, DilatedArcsEndTheRun) {
  json e = slab("z");
  e["bulges"] = {0.0, 0.5, 0.0, 0.0};
  e["dilation"] = 0.1;
  EXPECT_EXIT(load(e), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "an unnamed geometry: a PolySlab with both a \"dilation\" (0.1) and bulge arcs "
                  "(\"bulges\") is not accepted; arcs cannot be dilated"));
  EXPECT_EXIT(load_named(e), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "struct_list[4] (structure \"pillar\"): a PolySlab with both a \"dilation\" "
                  "(0.1) and bulge arcs (\"bulges\") is not accepted; arcs cannot be dilated"));
}

// Every shape an entry makes is labelled by the entry, once it is built.
TEST(ExtrusionEntries, ShapesAreLabelledByTheirEntry) {
  json slanted = slab("z");
  slanted["sidewall_angle"] = 0.2;
  for (const json& e : {slab("z"), slanted, cylinder("y", 0.0), cylinder("y", 0.2)}) {
    EXPECT_EQ(load_named(e)->label, "struct_list[4] (structure \"pillar\")") << e.dump();
    EXPECT_EQ(load(e)->label, "an unnamed geometry") << e.dump();
  }
}

// A cylinder's reference plane code is set by the loader; one that is none
// of the three is a broken invariant, and the reason names the entry.
TEST(ExtrusionEntriesDeathTest, CylinderWithAnUnknownReferencePlaneNamesItsEntry) {
  const auto g = std::dynamic_pointer_cast<Cylinder>(load_named(cylinder("y", 0.2)));
  ASSERT_TRUE(g);
  g->reference_plane = 7;
  BoundingBox b;
  EXPECT_EXIT(g->bounds(b), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "struct_list[4] (structure \"pillar\"): a Cylinder holds the reference plane "
                  "code 7, which is none of bottom, middle and top"));
}

TEST(ExtrusionEntries, SlantedPolySlabKeepsOrMeshesItsAxis) {
  json e = slab("z");
  e["sidewall_angle"] = 0.2;
  e["dilation"] = 0.05;
  auto g = std::dynamic_pointer_cast<PolySlab>(load(e));
  ASSERT_TRUE(g);
  // Local heights run from -1 to 1 about the origin, which lies on the world mid-plane z = 5,
  // where the vertices and the dilation hold.
  EXPECT_EQ(g->z_min, -1.0);
  EXPECT_DOUBLE_EQ(transform_point(Point3{0, 0, 0}, g->to_world.forward).z, 5.0);
  EXPECT_DOUBLE_EQ(g->dilation, 0.05);
  EXPECT_TRUE(inside(g, 2.04, 0.5, 5.0));  // dilated by 0.05 on the mid-plane
  EXPECT_FALSE(inside(g, 2.06, 0.5, 5.0));
  // At 0.9 above the mid-plane the wall has moved in by 0.9 * tan(0.2), about 0.18, from 2.05 to
  // about 1.87.
  EXPECT_FALSE(inside(g, 2.04, 0.5, 5.9));  // leaning in above
  // A rotation about the slab's own axis keeps it a PolySlab.
  const double c = std::cos(0.5), s = std::sin(0.5);
  const json about_z = {{"type", "Transformed"},
                        {"transform", {{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
                        {"geometry", e}};
  EXPECT_TRUE(std::dynamic_pointer_cast<PolySlab>(load(about_z)));
  // A rotation that tilts the axis hands the slab to the mesher.
  const json about_x = {{"type", "Transformed"},
                        {"transform", {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}}},
                        {"geometry", e}};
  EXPECT_FALSE(std::dynamic_pointer_cast<PolySlab>(load(about_x)));
}

TEST(ExtrusionEntries, RejectedValuesGiveNoGeometryAndAMessage) {
  struct Case {
    json entry;
    const char* message;  // a part of the message on standard error; empty: no check
  };
  json negative_size = slab("z");
  negative_size["z_size"] = -1.0;
  json negative_height = cylinder("z", 0.0);
  negative_height["height"] = -2.0;
  json steep_slab = slab("z");
  // A quarter turn would lay the wall flat, so the limit itself is rejected; the cylinder below is
  // past it on the negative side.
  steep_slab["sidewall_angle"] = 1.5707963267948966;
  json steep_cylinder = cylinder("x", -2.0);
  json short_bulges = slab("z");
  short_bulges["bulges"] = {0.1, 0.2};
  json two_vertices = slab("z");
  two_vertices["vertices"] = {{0, 0}, {1, 1}};
  json duplicates = slab("z");
  // Four vertices are listed, but they hold two distinct points, so no area is left.
  duplicates["vertices"] = {{0, 0}, {1, 1}, {1, 1}, {0, 0}};
  json slanted_line = two_vertices;
  slanted_line["sidewall_angle"] = 0.1;
  slanted_line["bulges"] = {1.0, 1.0};  // unused by a slanted slab: still a line
  json empty = slab("z");
  empty["vertices"] = json::array();
  json short_vertex = slab("z");
  short_vertex["vertices"][2] = {2};
  json bad_bulge = slab("z");
  bad_bulge["bulges"] = {0, "1", 0, 0};
  json null_dilation = slab("z");
  // Null is refused here, although null "bulges" read as none.
  null_dilation["dilation"] = nullptr;
  json no_radius = cylinder("z", 0.0);
  no_radius.erase("radius");
  json bool_height = cylinder("z", 0.0);
  bool_height["height"] = true;
  for (const Case& c :
       {Case{negative_size, "\"z_size\" is negative"},
        Case{negative_height, "\"height\" is negative"}, Case{steep_slab, "\"sidewall_angle\""},
        Case{steep_cylinder, "\"sidewall_angle\""},
        Case{short_bulges, "\"bulges\" has 2 values for 4 vertices"},
        Case{two_vertices, "fewer than three"}, Case{duplicates, "fewer than three"},
        Case{slanted_line, "fewer than three"}, Case{empty, "fewer than three"},
        Case{short_vertex, ""}, Case{bad_bulge, ""}, Case{null_dilation, ""}, Case{no_radius, ""},
        Case{bool_height, ""}}) {
    ::testing::internal::CaptureStderr();
    const auto g = load(c.entry);
    // Ends the capture before the checks, so their failure output reaches the console and the next
    // pass can start a new one.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g) << c.entry.dump();
    if (c.message[0] != '\0') {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace vexlam
