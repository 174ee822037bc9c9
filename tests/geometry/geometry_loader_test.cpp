#include "geometry/geometry_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "common/fatal_test_support.h"
#include "geometry/box.h"
#include "geometry/geometry_json.h"
#include "geometry/geometry_loader_branches.h"
#include "geometry/sphere.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

using nlohmann::json;

// Spans are full widths, not half widths: the defaults describe a cube from -1 to 1 on the three
// axes.
json box_entry(double cx = 0, double cy = 0, double cz = 0, double sx = 2, double sy = 2,
               double sz = 2) {
  return json{{"type", "Box"}, {"x_cent", cx}, {"y_cent", cy}, {"z_cent", cz},
              {"x_span", sx},  {"y_span", sy}, {"z_span", sz}};
}

json sphere_entry(double cx, double cy, double cz, double r) {
  return json{{"type", "Sphere"}, {"x_cent", cx}, {"y_cent", cy}, {"z_cent", cz}, {"radius", r}};
}

// Column-vector 4x4 "transform" of a row-vector affine map world = p · a + t.
json column_matrix(const shape_test::Matrix3& a, const Point3& t) {
  // JSON row i holds the coefficients of world component i, which is column i of a, followed by
  // t[i]. The loader must therefore transpose the matrix to get back the row-vector form, where t
  // is the last row.
  json m = json::array();
  for (int i = 0; i < 3; ++i) m.push_back({a[0][i], a[1][i], a[2][i], t[i]});
  m.push_back({0, 0, 0, 1});
  return m;
}

// The inner entry is nested under "geometry", and this key becomes a step in the path that error
// messages show.
json transformed(const json& matrix, const json& inner) {
  return json{{"type", "Transformed"}, {"transform", matrix}, {"geometry", inner}};
}

// Starts from an identity enclosing transform, so placement comes from the entry alone. It leaves
// options.where at its default; tests that check paths call load_geometry themselves.
std::shared_ptr<Geometry> load(const json& entry, double scale = 1.0) {
  GeometryLoadOptions options;
  options.length_scale = scale;
  return load_geometry(entry, Transform{}, options);
}

// Loads with standard error captured; returns what was written.
std::string load_capturing(const json& entry, std::shared_ptr<Geometry>& out) {
  ::testing::internal::CaptureStderr();
  // The shape goes out through the reference because the return value is the captured text. Only
  // one capture of standard error can be open at a time, so it must be closed before the next one
  // begins.
  out = load(entry);
  return ::testing::internal::GetCapturedStderr();
}

TEST(GeometryLoader, BoxIsPlacedAtItsCentre) {
  const auto g = load(box_entry(1, 1, 1, 2, 4, 6));
  ASSERT_NE(g, nullptr);
  const auto* box = dynamic_cast<const Box*>(g.get());
  ASSERT_NE(box, nullptr);
  // Half of the spans (2, 4, 6). With the centre at (1, 1, 1) the world box runs from 1-1, 1-2,
  // 1-3 to 1+1, 1+2, 1+3, which gives the bounds checked below.
  EXPECT_EQ(box->half_size, (Point3{1, 2, 3}));
  EXPECT_TRUE(box->has_edges);
  // This point lies 0.1 inside the corner (2, 3, 4) on the three axes. The next one keeps y and z
  // at the centre, so only the x face at 2 can exclude it.
  EXPECT_TRUE(contains_world(*g, Point3{1.9, 2.9, 3.9}, true, 1e-6));
  EXPECT_FALSE(contains_world(*g, Point3{2.1, 1, 1}, true, 1e-6));
  EXPECT_EQ(world_bounds(*g).min, (Point3{0, -1, -2}));
  EXPECT_EQ(world_bounds(*g).max, (Point3{2, 3, 4}));
}

TEST(GeometryLoader, LengthScaleAppliesToCentresSpansAndRadii) {
  const auto b = load(box_entry(1, 2, 3, 2, 4, 6), 0.5);
  ASSERT_NE(b, nullptr);
  // Spans 2, 4, 6 scaled by 0.5 and halved give 0.5, 1, 1.5. The centre scales to the same
  // numbers, so the lower corner falls exactly on the origin. Were the centre left unscaled, the
  // bounds check would fail.
  EXPECT_EQ(dynamic_cast<const Box&>(*b).half_size, (Point3{0.5, 1, 1.5}));
  EXPECT_EQ(world_bounds(*b).min, (Point3{0, 0, 0}));
  const auto s = load(sphere_entry(2, 0, 0, 3), 2.0);
  ASSERT_NE(s, nullptr);
  const auto& sphere = dynamic_cast<const Sphere&>(*s);
  EXPECT_EQ(sphere.radius, 6.0);
  EXPECT_FALSE(sphere.has_edges);
  // The centre x is 2 · 2 = 4 and the radius 3 · 2 = 6, so the lower x bound is 4 - 6 = -2.
  EXPECT_EQ(world_bounds(*s).min, (Point3{-2, -6, -6}));
}

TEST(GeometryLoader, AxisStringsAndTheirDefault) {
  struct Case {
    json axis;
    int expected;
  };
  // Only the lower-case strings select an axis. "X", null and the numbers 1 and 0 fall back to 2
  // without an error, so a numeric axis is not read as an index here.
  const Case cases[] = {{"x", 0}, {"y", 1}, {"z", 2}, {"X", 2}, {1, 2}, {0, 2}, {nullptr, 2}};
  for (const Case& c : cases) {
    json e = box_entry();
    e["axis"] = c.axis;
    const auto g = load(e);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->axis, c.expected) << c.axis.dump();
  }
  const auto plain = load(sphere_entry(0, 0, 0, 1));
  EXPECT_EQ(plain->axis, 2);
}

TEST(GeometryLoader, TransformedTranslationIsNotScaled) {
  // Last column (1, 2, 3, 1): a translation by (1, 2, 3) in any length scale.
  const json m =
      json::array({json{1, 0, 0, 1}, json{0, 1, 0, 2}, json{0, 0, 1, 3}, json{0, 0, 0, 1}});
  const auto g = load(transformed(m, sphere_entry(1, 0, 0, 1)), 10.0);
  ASSERT_NE(g, nullptr);
  // Centre: (1, 0, 0) · 10 + (1, 2, 3).
  EXPECT_TRUE(contains_world(*g, Point3{11, 2, 3}, true, 0));
  // The radius is scaled too: 1 · 10 = 10 around x = 11 puts the surface at x = 21, between this
  // point and the next.
  EXPECT_TRUE(contains_world(*g, Point3{20.9, 2, 3}, true, 0));
  EXPECT_FALSE(contains_world(*g, Point3{21.1, 2, 3}, true, 0));
}

TEST(GeometryLoader, TransformedMatrixIsTransposedAndInverted) {
  // A general affine map (rotation, anisotropic scale, translation): the
  // loaded forward matrix times the loaded inverse is the identity, and the
  // world queries match the map.
  const shape_test::Matrix3 a = shape_test::product(shape_test::diagonal(2, 0.5, 1.5),
                                                    shape_test::rotation(Point3{1, -1, 2}, 0.9));
  const Point3 t{0.25, -3, 4};
  const auto g = load(transformed(column_matrix(a, t), box_entry(1, 0, 0)));
  ASSERT_NE(g, nullptr);
  // The box's own centre offset is part of to_world, so this also checks that the offset entered
  // both matrices consistently.
  const Matrix4 prod = matrix_product(g->to_world.forward, g->to_world.inverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1.0 : 0.0, 1e-14);
  // The reference map leaves out the box centre, so the points fed to it are in the frame of the
  // inner entry, where the box covers x from 0 to 2. That is why x = 2.1 below is outside.
  const Transform ref = shape_test::affine(a, t);
  const Point3 local{1.3, -0.2, 0.9};  // inside the box centred at local (1, 0, 0)
  const Point3 world = transform_point(local, ref.forward);
  EXPECT_TRUE(contains_world(*g, world, true, 0));
  const Point3 w2 = transform_point(Point3{2.1, 0, 0}, ref.forward);
  EXPECT_FALSE(contains_world(*g, w2, true, 0));
  // The translation row of the forward matrix is the given last column.
  EXPECT_NEAR(g->to_world.forward[3][1], -3.0 + a[0][1], 1e-15);
}

TEST(GeometryLoader, TransformedRejectsSingularAndShortMatrices) {
  std::shared_ptr<Geometry> g;
  // The zero second row makes the determinant zero although the numbers are finite.
  const json singular =
      json::array({json{1, 0, 0, 0}, json{0, 0, 0, 0}, json{0, 0, 1, 0}, json{0, 0, 0, 1}});
  EXPECT_EQ(load_capturing(transformed(singular, box_entry()), g),
            "Error: geometry key \"transform\" is not an invertible matrix of finite numbers.\n");
  EXPECT_EQ(g, nullptr);
  // An inverse too large for a double.
  const json tiny = json::array(
      {json{1e-310, 0, 0, 0}, json{0, 1e-310, 0, 0}, json{0, 0, 1e-310, 0}, json{0, 0, 0, 1}});
  // The entries are finite and nonzero, but 1 / 1e-310 is about 1e310, beyond the largest double
  // of about 1.8e308. Checking the input numbers alone would let this matrix through.
  EXPECT_EQ(load(transformed(tiny, box_entry())), nullptr);
  const json short_rows =
      json::array({json{1, 0, 0, 0}, json{0, 1, 0}, json{0, 0, 1, 0}, json{0, 0, 0, 1}});
  EXPECT_EQ(load(transformed(short_rows, box_entry())), nullptr);
  const json three = json::array({json{1, 0, 0, 0}, json{0, 1, 0, 0}, json{0, 0, 1, 0}});
  EXPECT_EQ(load(transformed(three, box_entry())), nullptr);
  json text =
      json::array({json{1, 0, 0, 0}, json{0, 1, 0, 0}, json{0, 0, 1, 0}, json{0, 0, "0", 1}});
  // The string "0" is not converted to a number, even though it sits in the bottom row.
  EXPECT_EQ(load(transformed(text, box_entry())), nullptr);
  // Extra elements beyond the 4x4 are ignored.
  json big = json::array(
      {json{1, 0, 0, 0, 9}, json{0, 1, 0, 0}, json{0, 0, 1, 0}, json{0, 0, 0, 1}, json{5}});
  EXPECT_NE(load(transformed(big, box_entry())), nullptr);
}

TEST(GeometryLoader, TransformedKeepsTheInnerAxis) {
  json inner = box_entry();
  inner["axis"] = "x";
  json outer = transformed(column_matrix(shape_test::diagonal(1, 1, 1), Point3{}), inner);
  outer["axis"] = "y";  // not applied to a "Transformed" entry
  const auto g = load(outer);
  ASSERT_NE(g, nullptr);
  // The inner "x" gives 0, the outer "y" would give 1 and the default is 2, so the result shows
  // which one was used.
  EXPECT_EQ(g->axis, 0);
}

TEST(GeometryLoader, UnsupportedTypesAreReportedWithTheirName) {
  struct Case {
    json entry;
    std::string message;
  };
  const Case cases[] = {
      {json{{"type", "Foo"}}, "Error: unsupported or malformed geometry type 'Foo'.\n"},
      {json{{"type", "box"}}, "Error: unsupported or malformed geometry type 'box'.\n"},
      {json{{"x_cent", 1}}, "Error: unsupported or malformed geometry type '<missing>'.\n"},
      {json(nullptr), "Error: unsupported or malformed geometry type '<missing>'.\n"},
      {json{{"type", 5}}, "Error: unsupported or malformed geometry type '5'.\n"},
      {json{{"type", nullptr}}, "Error: unsupported or malformed geometry type 'null'.\n"},
      // The type string itself, whole, a NUL and a line break inside escaped
      // so that the line stays one line.
      {json{{"type", std::string("Fo\0o\nError: x", 13)}},
       "Error: unsupported or malformed geometry type 'Fo\\u0000o\\nError: x'.\n"},
      // A non-string value is shown as a bounded excerpt of its JSON text, so
      // a value nested 100000 deep is no danger.
      {json{{"type", json::parse(std::string(100000, '[') + std::string(100000, ']'))}},
       "Error: unsupported or malformed geometry type '" + std::string(64, '[') + "...'.\n"},
      {json{{"type", json::parse(R"({"a": [1, "b"]})")}},
       "Error: unsupported or malformed geometry type '{\"a\":[1,\"b\"]}'.\n"},
      // A missing inner geometry is a null entry, named ahead of the type line.
      {json{{"type", "Transformed"},
            {"transform", column_matrix(shape_test::diagonal(1, 1, 1), Point3{})}},
       "Error: geometry: the geometry object is missing.\n"
       "Error: unsupported or malformed geometry type '<missing>'.\n"},
      {transformed(column_matrix(shape_test::diagonal(1, 1, 1), Point3{}), json{{"type", "Bar"}}),
       "Error: unsupported or malformed geometry type 'Bar'.\n"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Geometry> g;
    EXPECT_EQ(load_capturing(c.entry, g), c.message) << c.message;
    EXPECT_EQ(g, nullptr);
  }
}

// A malformed value gives the null result after one line that names the
// entry by its path below options.where and the key; the structure line of
// the simulation loader comes after it.
TEST(GeometryLoader, MalformedValuesAreNamedByEntryAndKey) {
  json misspelled = box_entry();
  // The value is kept under the wrong name, so the entry still has six numbers and only the key
  // can be at fault.
  misspelled["x_cnet"] = misspelled["x_cent"];
  misspelled.erase("x_cent");
  json null_span = box_entry();
  // A key that holds null is reported as a wrong type, not as missing.
  null_span["z_span"] = nullptr;
  json bool_span = box_entry();
  bool_span["y_span"] = true;
  json no_radius = sphere_entry(0, 0, 0, 1);
  no_radius.erase("radius");
  json short_vertex{
      {"type", "PolySlab"}, {"z_cent", 0}, {"z_size", 1}, {"vertices", {{0, 0}, {1}, {0, 1}}}};
  const json identity = column_matrix(shape_test::diagonal(1, 1, 1), Point3{});
  // The first operand is valid, so the error has to come from the second one. Reusing this entry
  // inside a transform checks that the path grows by one step per level.
  const json clip{{"type", "ClipOperation"}, {"operand_a", box_entry()}, {"operand_b", no_radius}};
  // One bad member voids the whole group: the valid boxes around the number 4 do not save it.
  const json group{{"type", "GeometryGroup"}, {"geometries", {box_entry(), 4, box_entry()}}};
  const json misspelled_operand{
      {"type", "ClipOperation"}, {"operand_a", box_entry()}, {"operand_bb", box_entry()}};
  const json untyped_member{{"type", "GeometryGroup"}, {"geometries", {json{{"x_cent", 0}}}}};
  struct Case {
    json entry;
    std::string message;
  };
  // The extra unsupported-type line appears only where no type could be read from an absent or
  // untyped object. A number or an array in place of an object gives a single line, as does a bad
  // value in an entry of known type.
  const Case cases[] = {
      {misspelled,
       "Error: struct_list[2]: geometry key \"x_cent\" is missing; expected a number.\n"},
      {null_span, "Error: struct_list[2]: geometry key \"z_span\": expected a number, got null.\n"},
      {bool_span,
       "Error: struct_list[2]: geometry key \"y_span\": expected a number, got boolean.\n"},
      {short_vertex,
       "Error: struct_list[2]: geometry key \"vertices[1]\": expected at least 2 "
       "elements, got 1.\n"},
      {clip,
       "Error: struct_list[2].operand_b: geometry key \"radius\" is missing; expected a "
       "number.\n"},
      {transformed(identity, clip),
       "Error: struct_list[2].geometry.operand_b: geometry key "
       "\"radius\" is missing; expected a number.\n"},
      {group, "Error: struct_list[2].geometries[1]: expected a geometry object, got number.\n"},
      {misspelled_operand,
       "Error: struct_list[2].operand_b: the geometry object is missing.\n"
       "Error: unsupported or malformed geometry type '<missing>'.\n"},
      {untyped_member,
       "Error: struct_list[2].geometries[0]: geometry key \"type\" is missing.\n"
       "Error: unsupported or malformed geometry type '<missing>'.\n"},
      {json::array({1, 2}), "Error: struct_list[2]: expected a geometry object, got array.\n"},
      {json(3.5), "Error: struct_list[2]: expected a geometry object, got number.\n"},
  };
  GeometryLoadOptions options;
  // This prefix starts the path, and nested entries append to it, as in
  // struct_list[2].geometry.operand_b.
  options.where = "struct_list[2]";
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const auto g = load_geometry(c.entry, Transform{}, options);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.entry.dump();
    EXPECT_EQ(g, nullptr) << c.entry.dump();
  }
}

TEST(GeometryLoader, SheetsTakeTheirNormalAxis) {
  struct Case {
    json two_d;
    json normal_axis;
    bool sheet;
    int axis;
  };
  // A sheet needs a "2dmaterial" that is a number equal to 1; true, "1", 0 and 2 leave a solid
  // with the default axis 2. The normal is truncated toward zero, so 2.9 gives 2 and -0.5 gives 0,
  // and booleans count as 1 and 0.
  const Case cases[] = {
      {1, 1, true, 1},    {1.0, 0, true, 0},   {1, 2.9, true, 2},   {1, -0.5, true, 0},
      {1, true, true, 1}, {1, false, true, 0}, {true, 1, false, 2}, {"1", 1, false, 2},
      {0, 1, false, 2},   {2, 1, false, 2},
  };
  for (const Case& c : cases) {
    json e = box_entry();
    e["2dmaterial"] = c.two_d;
    e["normal_axis"] = c.normal_axis;
    const auto g = load(e);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->is_2d, c.sheet) << e.dump();
    EXPECT_EQ(g->axis, c.axis) << e.dump();
  }
  // The sheet's normal axis wins over "axis".
  json e = box_entry();
  // On its own this string would give axis 0.
  e["axis"] = "x";
  e["2dmaterial"] = 1;
  e["normal_axis"] = 2;
  EXPECT_EQ(load(e)->axis, 2);
}

TEST(GeometryLoader, SheetWithoutAValidNormalAxisEndsTheRun) {
  const json bad_axes[] = {nullptr, 3, -1, 3.0, 1e300, -1e300, "1", json::array({1})};
  // Numbers as messages show them (3.0 as "3"), strings escaped and quoted.
  const char* const shown[] = {"missing", "3", "-1", "3", "1e+300", "-1e+300", "\"1\"", "[1]"};
  for (size_t n = 0; n < std::size(bad_axes); ++n) {
    json e = box_entry();
    e["2dmaterial"] = 1;
    if (!bad_axes[n].is_null()) e["normal_axis"] = bad_axes[n];
    EXPECT_EXIT(load(e), ::testing::ExitedWithCode(1),
                fatal_test::fatal_with_reason_text(std::string("an unnamed geometry: the 2D "
                                                               "sheet's \"normal_axis\" is ") +
                                                   shown[n] + "; it must be 0, 1 or 2"))
        << e.dump();
  }
  // A nested sheet is named by its place and its structure's name.
  json group{{"type", "GeometryGroup"}, {"geometries", json::array({box_entry(), box_entry()})}};
  group["geometries"][1]["2dmaterial"] = 1;
  GeometryLoadOptions named;
  named.where = "struct_list[4]";
  named.structure_name = "sheet \"A\"";
  EXPECT_EXIT(load_geometry(group, Transform{}, named), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "struct_list[4].geometries[1] (structure \"sheet \\\"A\\\"\"): the 2D sheet's "
                  "\"normal_axis\" is missing; it must be 0, 1 or 2"));
  // Also after the unsupported-type message.
  const json unsupported{{"type", "Foo"}, {"2dmaterial", 1}};
  EXPECT_EXIT(load(unsupported), ::testing::ExitedWithCode(1),
              "^Error: unsupported or malformed geometry type 'Foo'\\.\nError: an unnamed "
              "geometry: the 2D sheet's \"normal_axis\" is missing; it must be 0, 1 or 2\nAn "
              "internal error");
}

TEST(GeometryLoader, SheetNormalMustNotBeTiltedByTheEnclosingTransform) {
  json sheet = box_entry();
  sheet["2dmaterial"] = 1;
  sheet["normal_axis"] = 2;
  const auto about_z = transformed(
      column_matrix(shape_test::rotation(Point3{0, 0, 1}, 0.6), Point3{1, 2, 3}), sheet);
  const auto g = load(about_z);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->is_2d);
  EXPECT_EQ(g->axis, 2);
  const auto about_x = transformed(
      column_matrix(shape_test::rotation(Point3{1, 0, 0}, shape_test::kPi / 6), Point3{}), sheet);
  EXPECT_EXIT(load(about_x), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "geometry: the enclosing \"Transformed\" tilts the 2D "
                  "sheet's normal off the z axis (\"normal_axis\" 2); a sheet must stay on a "
                  "grid plane"));
  // The check uses the transform enclosing the sheet entry: a sheet key on
  // the "Transformed" entry itself does not see its own matrix.
  json outer_sheet = about_x;
  outer_sheet["geometry"] = box_entry();
  outer_sheet["2dmaterial"] = 1;
  outer_sheet["normal_axis"] = 2;
  const auto h = load(outer_sheet);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->is_2d);
}

TEST(GeometryLoader, NestingIsBounded) {
  const json id = column_matrix(shape_test::diagonal(1, 1, 1), Point3{});
  // Built by moving each level into the next, so that the deep one stays
  // linear to build.
  auto nest = [&id](int levels) {
    json e = box_entry();
    for (int i = 0; i < levels; ++i) {
      json t{{"type", "Transformed"}, {"transform", id}};
      t["geometry"] = std::move(e);
      e = std::move(t);
    }
    return e;
  };
  // The levels count the wrappers around the box: exactly the maximum still loads, and one more
  // gives null.
  EXPECT_NE(load(nest(MAX_GEOMETRY_DEPTH)), nullptr);
  EXPECT_EQ(load(nest(MAX_GEOMETRY_DEPTH + 1)), nullptr);
  // Far past the limit the answer must still be null, not a stack overflow from recursing through
  // the levels.
  EXPECT_EQ(load(nest(5000)), nullptr);
}

TEST(GeometryJson, ReadersNameTheKey) {
  const json e{{"a", 1.5}, {"b", "x"}, {"v", json::array({1, 2})}, {"n", nullptr}};
  EXPECT_EQ(geometry_number(e, "a"), 1.5);
  // The fallback covers only an absent key. The next check shows that a key holding null throws
  // instead.
  EXPECT_EQ(geometry_number_or(e, "missing", 7.0), 7.0);
  EXPECT_THROW(geometry_number_or(e, "n", 7.0), MalformedGeometry);
  try {
    geometry_number(e, "b");
    // Reached only if the reader did not throw; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const MalformedGeometry& error) {
    EXPECT_NE(std::string(error.what()).find("\"b\""), std::string::npos);
  }
  // Two elements are too few for a 3D point but enough for a 2D one, where the scale 2 turns (1,
  // 2) into (2, 4).
  EXPECT_THROW(geometry_point3(e["v"], 1.0, "v"), MalformedGeometry);
  EXPECT_EQ(geometry_point2(e["v"], 2.0, "v"), (Point2{2, 4}));
  // Unlike the number reader, the text reader falls back on a value of the wrong type: "a" holds
  // 1.5.
  EXPECT_EQ(geometry_text_or(e, "a", "other"), "other");
  EXPECT_EQ(geometry_text_or(e, "b", "other"), "x");
  // The entry has only the keys a, b, v and n, so this and the next check exercise the defaults.
  EXPECT_EQ(get_sidewall_angle(e), 0.0);
  EXPECT_EQ(geometry_axis(e), 2);
}

}  // namespace
}  // namespace vexlam
