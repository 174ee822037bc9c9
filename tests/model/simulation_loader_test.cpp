#include "model/simulation_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/simulation.h"
#include "model_test_support.h"

namespace vexlam {
namespace {

using model_test::base_spec;
using model_test::box_structure;
using model_test::FATAL;
using model_test::load_json;
using model_test::load_ok;
using model_test::TempDir;
using nlohmann::json;

// Takes the description by value, so the change lands on a copy and the caller's document stays as
// it was.
json with(json spec, const std::string& key, json value) {
  spec[key] = std::move(value);
  return spec;
}

// Runs the loader in a death-test child; the child exits 0 when the load
// returns 0, so "returns normally" and "fatal exit" are told apart.
void expect_fatal(const json& spec) {
  // Both inputs are written before the child starts, so the child has nothing to do but load. The
  // folder is named after the test and the process id; repeated calls within one test therefore
  // reuse one path, which works because each call removes the folder before the next creates it.
  TempDir dir;
  const std::string json_path = dir.file("spec.json");
  const std::string h5 = dir.file("input.h5");
  model_test::write_text(json_path, spec.dump());
  model_test::write_empty_hdf5(h5);
  // Three exit codes are possible: load_or_exit gives 0 for a load that succeeds and 2 for one
  // that returns an error, so 1 can only come from an exit inside the loader. An ordinary
  // rejection with -1 therefore fails this check. FATAL is a regular expression matched against
  // the child's standard error, which is why its dots are escaped.
  EXPECT_EXIT(model_test::load_or_exit(json_path, h5), ::testing::ExitedWithCode(1), FATAL)
      << spec.dump();
}

// Counterpart of expect_fatal for accepted input. It runs in the test process itself, so a fatal
// exit here would end the whole test program rather than fail one check.
void expect_loads(const json& spec) {
  TempDir dir;
  auto r = load_json(dir, spec);
  EXPECT_EQ(r.status, 0) << spec.dump() << "\n" << r.stderr_text;
}

// ---------------------------------------------------------------- settings

TEST(SimulationSettings, IntegerAndFloatFieldRules) {
  // Integer fields accept fractions and booleans: a fraction is cut toward zero, so 0.7 gives 0,
  // 2.9 gives 2 and -3.7 gives -3, and true counts as 1. Float fields take booleans too, so
  // run_time true becomes 1.0f.
  TempDir dir;
  json spec = base_spec();
  spec["symmetry"] = {1, 0.7, true};
  spec["fixed_angle_axis"] = 2.9;
  spec["total_time_steps"] = 1000.9;
  spec["run_time"] = true;
  spec["normalize_index"] = -3.7;
  spec["fixed_angle_dir"] = {0.1, false, 1};
  auto sim = load_ok(dir, spec);
  EXPECT_EQ(sim->symmetry, (std::array<int32_t, 3>{1, 0, 1}));
  EXPECT_EQ(sim->fixed_angle_axis, 2);
  EXPECT_EQ(sim->total_time_steps, 1000);
  EXPECT_EQ(sim->run_time, 1.0f);
  EXPECT_EQ(sim->normalize_index, -3);
  // Each element is read as a float and widened.
  EXPECT_EQ(sim->fixed_angle_dir[0], static_cast<double>(0.1f));
  // false in a float array reads as 0.0, the same rule as for run_time above.
  EXPECT_EQ(sim->fixed_angle_dir[1], 0.0);
  EXPECT_EQ(sim->version, "2.8.0");
  EXPECT_EQ(sim->courant, 0.99f);
  EXPECT_EQ(sim->time_step, 1e-17f);
}

TEST(SimulationSettings, FloatFieldsOutsideTheSinglePrecisionRangeAreRejected) {
  // Halfway between the largest float and 2^128: rounds to infinity (the
  // tie goes to the even one), while every number below it rounds to a
  // finite float.
  const double halfway = 0x1.ffffffp127;
  const json dielectric = {{"type", "Medium"},
                           {"permittivity", 2.0},
                           {"conductivity", 0.0},
                           {"poles", {nullptr, nullptr, nullptr}}};
  struct Case {
    std::function<void(json&)> edit;
    std::string place;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {[](json& s) { s["run_time"] = 1e39; }, "run_time"},
      {[&](json& s) {
         s["fixed_angle_dir"] = {0, -halfway, 0};
       },
       "fixed_angle_dir[1]"},
      {[](json& s) { s["run_time"] = 3.4028236e38; }, "run_time"},
      {[&](json& s) {
         s["medium_list"] = {dielectric};
         s["medium_list"][0]["permittivity"] = 1e39;
       },
       "medium_list[0].permittivity"},
      {[&](json& s) {
         s["medium_list"] = {dielectric};
         s["medium_list"][0]["conductivity"] = -1e300;
       },
       "medium_list[0].conductivity"},
      {[&](json& s) {
         s["medium_list"] = {dielectric};
         s["medium_list"][0]["poles"][2] = {{-1.0, 0.0, 1e300, 0.0}};
       },
       "medium_list[0].poles[2][0][2]"},
      // The largest float itself, what rounds to it, and the stand-in for
      // infinity, are numbers.
      {[](json& s) { s["run_time"] = static_cast<double>(FLT_MAX); }, ""},
      {[](json& s) { s["run_time"] = 3.4028235e38; }, ""},
      {[&](json& s) {
         s["fixed_angle_dir"] = {0, -std::nextafter(halfway, 0.0), 0};
       },
       ""},
      {[&](json& s) {
         s["medium_list"] = {dielectric};
         s["medium_list"][0]["permittivity"] = "Infinity";
       },
       ""},
      {[&](json& s) {
         s["medium_list"] = {dielectric};
         s["medium_list"][0]["conductivity"] = -1e20;
       },
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    json spec = base_spec();
    c.edit(spec);
    auto r = load_json(dir, spec);
    if (c.place.empty()) {
      EXPECT_EQ(r.status, 0) << spec.dump() << "\n" << r.stderr_text;
      continue;
    }
    EXPECT_EQ(r.status, -1) << c.place;
    EXPECT_EQ(r.stderr_text.rfind("Error: " + c.place + ": the number ", 0), 0u) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("is outside the single-precision range"), std::string::npos)
        << r.stderr_text;
  }
  // A literal beyond the double range is refused by the parser itself.
  TempDir dir;
  std::string text = base_spec().dump();
  text.pop_back();
  text += ",\"huge\": 1e400}";
  auto r = model_test::load_text(dir, text);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.stderr_text.find("number overflow parsing '1e400'"), std::string::npos)
      << r.stderr_text;
}

// Numbers just above the largest float round to it, with their sign.
TEST(SimulationSettings, NumbersThatRoundToTheLargestFloatReadAsIt) {
  TempDir dir;
  json spec = base_spec();
  spec["run_time"] = 3.4028235e38;
  spec["fixed_angle_dir"] = {0, -std::nextafter(0x1.ffffffp127, 0.0), 0};
  auto sim = load_ok(dir, spec);
  EXPECT_EQ(sim->run_time, FLT_MAX);
  EXPECT_EQ(sim->fixed_angle_dir[1], -static_cast<double>(FLT_MAX));
}

// Out-of-range integers are not rejected: the value is first cut toward zero and then reduced to
// the width of the field, 32 bits for the step count and 8 signed bits for the axis.
TEST(SimulationSettings, IntegersKeepTheirLow32BitsAndAxisItsLow8) {
  struct Case {
    json total;
    int32_t want;
  };
  // 4294967297 is 2^32 + 1 and leaves 1. 4294967295.9 is cut to 2^32 - 1, whose low 32 bits are
  // all set, hence -1. -2147483649 lies one below the smallest int32_t and wraps to 2147483647.
  // The largest unsigned 64-bit value also leaves 32 set bits, hence -1.
  const Case cases[] = {{4294967297LL, 1},  {-1, -1},
                        {4294967295.9, -1}, {-2147483649.0, 2147483647},
                        {false, 0},         {18446744073709551615ULL, -1},
                        {-7.9, -7}};
  for (const Case& c : cases) {
    TempDir dir;
    auto sim = load_ok(dir, with(base_spec(), "total_time_steps", c.total));
    EXPECT_EQ(sim->total_time_steps, c.want) << c.total.dump();
  }
  // 258 is 256 + 2 and keeps 2. 255 has all eight low bits set, which reads as -1 in a signed
  // byte, while -1.5 reaches -1 by being cut toward zero.
  const std::pair<json, int> axes[] = {{258, 2}, {-1.5, -1}, {255.0, -1}, {true, 1}};
  for (const auto& [value, want] : axes) {
    TempDir dir;
    auto sim = load_ok(dir, with(base_spec(), "fixed_angle_axis", value));
    EXPECT_EQ(sim->fixed_angle_axis, want) << value.dump();
  }
}

TEST(SimulationSettings, OptionalKeysAndDefaults) {
  TempDir dir;
  json spec = base_spec();
  // For this key null means the same as leaving it out, and the index falls back to 0. That is not
  // a general rule: a null relax_courant is rejected in the malformed-input table below.
  spec["normalize_index"] = nullptr;
  auto sim = load_ok(dir, spec);
  EXPECT_FALSE(sim->relax_courant);
  EXPECT_EQ(sim->normalize_index, 0);
  EXPECT_TRUE(sim->media.empty());
  EXPECT_TRUE(sim->structures.empty());
  EXPECT_TRUE(sim->sources.empty());
  EXPECT_TRUE(sim->monitors.empty());
  EXPECT_TRUE(sim->internal_absorbers.empty());
  EXPECT_FALSE(sim->has_conformal_metal);
  EXPECT_FALSE(sim->has_pmc);
  // The six slots pair up by axis: s / 2 is the axis and s % 2 the side, so slot 5 is the maximum
  // of axis 2. Without clipping keys a slot is not applied, has an infinite bound and a NaN
  // tolerance, and NaN makes any comparison with that tolerance false.
  for (int s = 0; s < 6; ++s) {
    EXPECT_FALSE(sim->extrusion_clipping.apply[s]);
    EXPECT_TRUE(std::isnan(sim->extrusion_clipping.tolerance[s]));
    EXPECT_TRUE(std::isinf(sim->extrusion_clipping.bounds[s / 2][s % 2]));
  }

  // dir2 resolves to the same folder as dir, since the name depends only on the test and the
  // process. The second load overwrites spec.json, which does no harm because the checks on the
  // first result are finished.
  TempDir dir2;
  auto relaxed = load_ok(dir2, with(base_spec(), "relax_courant", true));
  EXPECT_TRUE(relaxed->relax_courant);
}

TEST(SimulationSettings, BoundsSizeAndTolerance) {
  TempDir dir;
  json spec = base_spec();
  // The document lists the three minima and then the three maxima, while the record is indexed by
  // axis first and side second. The z maximum is therefore [1][2] in the document and
  // simulation_bounds[2][1] in the record.
  spec["simulation_bounds"] = {{-3.0, -0.5, 0.0}, {1.0, 0.5, 1000.0}};
  spec["periodic_boundary"] = {true, false, true};
  auto sim = load_ok(dir, spec);
  EXPECT_EQ(sim->simulation_bounds[0][0], -3.0);
  EXPECT_EQ(sim->simulation_bounds[2][1], 1000.0);
  // The size is maximum minus minimum on each axis, here 1 - (-3) = 4 for x.
  EXPECT_EQ(sim->simulation_size[0], 4.0);
  EXPECT_EQ(sim->simulation_size[1], 1.0);
  EXPECT_EQ(sim->simulation_size[2], 1000.0);
  EXPECT_EQ(sim->periodic_boundary, (std::array<bool, 3>{true, false, true}));
  // Twice the float spacing at 1000 (2^-14 there).
  EXPECT_EQ(sim->bounds_tolerance, std::ldexp(1.0, -13));
}

// ---------------------------------------------------------------- Infinity

TEST(InfinityStrings, ReplacedAtEveryDepthOnlyAsExactText) {
  // Only a value that is exactly "Infinity" becomes the number 1e20. The signed and lower-case
  // spellings stay strings, and an object key with that text is kept while the value under it is
  // still searched.
  json doc = json::parse(R"({"a": "Infinity", "b": [[["Infinity", "-Infinity", "infinity"]]],
                             "Infinity": {"c": {"d": ["x", "Infinity"]}}})");
  replace_infinity_strings(doc);
  EXPECT_EQ(doc["a"], 1e20);
  EXPECT_EQ(doc["b"][0][0][0], 1e20);
  EXPECT_EQ(doc["b"][0][0][1], "-Infinity");
  EXPECT_EQ(doc["b"][0][0][2], "infinity");
  EXPECT_TRUE(doc.contains("Infinity"));  // keys stay
  EXPECT_EQ(doc["Infinity"]["c"]["d"][1], 1e20);

  // A document that consists of the bare string is left alone: replacement applies to values
  // inside an array or object, not to the root.
  json lone = "Infinity";
  replace_infinity_strings(lone);
  EXPECT_EQ(lone, "Infinity");
}

// With 200000 nested arrays a walk that calls itself once per level could exhaust the stack, so
// the replacement has to keep its own list of pending values. A change to recursion there would
// crash this test rather than fail a check.
TEST(InfinityStrings, DeeplyNestedDocumentDoesNotOverflowTheStack) {
  constexpr int depth = 200000;
  std::string text(depth, '[');
  text += "\"Infinity\"";
  text += std::string(depth, ']');
  json doc = json::parse(text);
  replace_infinity_strings(doc);
  const json* v = &doc;
  // Follows the first element level by level in a plain loop, so the check itself does not recurse
  // either.
  for (int d = 0; d < depth; ++d) v = &(*v)[0];
  EXPECT_EQ(*v, 1e20);

  // The same document inside a simulation description loads (it is an unknown key).
  TempDir dir;
  // The nested part is spliced in as text, so that the test does not have to copy or dump a json
  // value that is 200000 levels deep.
  std::string spec_text = base_spec().dump();
  spec_text.pop_back();
  spec_text += ",\"deep\":" + text + "}";
  auto r = model_test::load_text(dir, spec_text);
  EXPECT_EQ(r.status, 0) << r.stderr_text;
}

TEST(InfinityStrings, SettingGivenAsInfinity) {
  TempDir dir;
  // The replacement happens before the fields are read, so a numeric field accepts the string and
  // ends up holding 1e20f.
  auto sim = load_ok(dir, with(base_spec(), "run_time", "Infinity"));
  EXPECT_EQ(sim->run_time, 1e20f);

  // "-Infinity" is not replaced, so it reaches the number reader as a string, and the message
  // quotes it in full.
  TempDir dir2;
  auto r = load_json(dir2, with(base_spec(), "run_time", "-Infinity"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.stderr_text.find("run_time: expected a number, found the string \"-Infinity\""),
            std::string::npos)
      << r.stderr_text;
}

// ---------------------------------------------------------------- subpixel methods

TEST(SubpixelMethodTexts, EachAcceptedTextGivesItsCode) {
  // cls is the key under "subpixel_method", and method replaces the whole object stored there. Two
  // accepted texts also depend on a flag: VolumetricAveraging gives one of two codes according to
  // staircase_normal_component.
  struct Case {
    const char* cls;
    json method;
    SubpixelMethod want;
  };
  const Case cases[] = {
      {"dielectric", {{"type", "PolarizedAveraging"}}, SUBPIXEL_POLARIZED_AVERAGING},
      {"dielectric", {{"type", "Staircasing"}}, SUBPIXEL_STAIRCASING},
      {"dielectric", {{"type", "ContourPathAveraging"}}, SUBPIXEL_CONTOUR_PATH_AVERAGING},
      {"metal",
       {{"type", "VolumetricAveraging"}, {"staircase_normal_component", false}},
       SUBPIXEL_VOLUMETRIC_AVERAGING},
      {"metal",
       {{"type", "VolumetricAveraging"}, {"staircase_normal_component", true}},
       SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL},
      {"metal", {{"type", "Staircasing"}}, SUBPIXEL_STAIRCASING},
      {"pec", {{"type", "Staircasing"}}, SUBPIXEL_STAIRCASING},
      {"pec", {{"type", "HeuristicPECStaircasing"}}, SUBPIXEL_HEURISTIC_PEC_STAIRCASING},
      {"pec",
       {{"type", "PECConformal"}, {"edge_singularity_correction", true}},
       SUBPIXEL_PEC_CONFORMAL},
      {"lossy_metal",
       {{"type", "VolumetricAveraging"}, {"staircase_normal_component", true}},
       SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL},
      {"lossy_metal", {{"type", "Staircasing"}}, SUBPIXEL_STAIRCASING},
      {"lossy_metal",
       {{"type", "SurfaceImpedance"}, {"edge_singularity_correction", true}},
       SUBPIXEL_SURFACE_IMPEDANCE},
      {"pmc", {{"type", "Staircasing"}}, SUBPIXEL_STAIRCASING},
      {"pmc", {{"type", "HeuristicPECStaircasing"}}, SUBPIXEL_HEURISTIC_PEC_STAIRCASING},
  };
  for (const Case& c : cases) {
    TempDir dir;
    json spec = base_spec();
    spec["subpixel_method"][c.cls] = c.method;
    auto sim = load_ok(dir, spec);
    const SubpixelMethods& m = sim->subpixel_method;
    const std::string cls = c.cls;
    // Selects the field that belongs to the row's class. A class name not listed here would fall
    // through to lossy_metal, so a new class needs its own branch.
    const SubpixelMethod got = cls == "dielectric" ? m.dielectric
                               : cls == "metal"    ? m.metal
                               : cls == "pec"      ? m.pec
                               : cls == "pmc"      ? m.pmc
                                                   : m.lossy_metal;
    EXPECT_EQ(got, c.want) << c.cls << " " << c.method.dump();
    // base_spec() sets both edge flags to false, and the rows with these two methods set them to
    // true. A true in the record therefore has to come from the row and cannot be left over from
    // the base description.
    if (c.want == SUBPIXEL_PEC_CONFORMAL) {
      EXPECT_TRUE(m.pec_edge_singularity_correction);
    }
    if (c.want == SUBPIXEL_SURFACE_IMPEDANCE) {
      EXPECT_TRUE(m.lossy_metal_edge_singularity_correction);
    }
  }
}

TEST(SubpixelMethodTextsDeathTest, MissingOrUnknownTextTakesTheFatalExit) {
  // The texts are case-sensitive and each class has its own list: VolumetricAveraging is accepted
  // for metal but fatal for dielectric, and SurfaceImpedance is accepted for lossy_metal but fatal
  // for metal. A number as the type, an empty object and null in place of the object end the same
  // way.
  const std::pair<const char*, json> cases[] = {
      {"dielectric", {{"type", "polarizedaveraging"}}},
      {"dielectric", {{"type", "VolumetricAveraging"}, {"staircase_normal_component", true}}},
      {"pmc", {{"type", "PECConformal"}, {"edge_singularity_correction", false}}},
      {"metal", {{"type", "SurfaceImpedance"}, {"edge_singularity_correction", false}}},
      {"pec", {{"type", "PolarizedAveraging"}}},
      {"lossy_metal", {{"type", 5}}},
      {"metal", json::object()},
      {"pmc", nullptr},
  };
  for (const auto& [cls, method] : cases) {
    json spec = base_spec();
    spec["subpixel_method"][cls] = method;
    expect_fatal(spec);
  }
  // An absent class, and then an absent "subpixel_method" as a whole, take the fatal exit too,
  // unlike other required keys such as "version", whose absence is an ordinary rejection.
  json spec = base_spec();
  spec["subpixel_method"].erase("lossy_metal");
  expect_fatal(spec);
  spec.erase("subpixel_method");
  expect_fatal(spec);
}

// Once the text is recognised, a problem with its flag is an ordinary rejection with -1 and not
// the fatal exit. The number 1 does not pass for true here, although integer fields accept true as
// 1.
TEST(SubpixelMethodTexts, FlagThatTheTextNeedsMustBeABoolean) {
  const std::pair<const char*, json> cases[] = {
      {"lossy_metal", {{"type", "SurfaceImpedance"}}},
      {"pec", {{"type", "PECConformal"}, {"edge_singularity_correction", 1}}},
      {"metal", {{"type", "VolumetricAveraging"}}},
  };
  for (const auto& [cls, method] : cases) {
    TempDir dir;
    json spec = base_spec();
    spec["subpixel_method"][cls] = method;
    auto r = load_json(dir, spec);
    EXPECT_EQ(r.status, -1);
    // The search text ends in a dot, so the message has to name a key below the class and not just
    // the class itself.
    EXPECT_NE(r.stderr_text.find(std::string("subpixel_method.") + cls + "."), std::string::npos)
        << r.stderr_text;
  }
}

// ---------------------------------------------------------------- clipping

json clipping(json spec, std::array<bool, 6> apply, std::array<double, 6> planes) {
  // apply and planes are given in slot order: x minimum, x maximum, y minimum, y maximum, z
  // minimum, z maximum. The document wants a row of minima followed by a row of maxima, so even
  // slots go to the first row and odd slots to the second; slot 3, the y maximum, lands in row 1,
  // column 1.
  spec["apply_extrusion_bounds"] = {{apply[0], apply[2], apply[4]}, {apply[1], apply[3], apply[5]}};
  spec["extrusion_clipping_bounds"] = {{planes[0], planes[2], planes[4]},
                                       {planes[1], planes[3], planes[5]}};
  // Overrides the domain of base_spec(), so planes passed to this helper are judged against -2 and
  // 2 on each axis.
  spec["simulation_bounds"] = {{-2.0, -2.0, -2.0}, {2.0, 2.0, 2.0}};
  return spec;
}

TEST(ExtrusionClipping, ReadOnlyWithBothKeysAndWithTolerances) {
  TempDir dir;
  auto sim = load_ok(dir, clipping(base_spec(), {true, false, false, true, false, false},
                                   {-2.0, 9.0, -1.0, 1.5, 0.0, 0.0}));
  const ClippingBounds& c = sim->extrusion_clipping;
  EXPECT_EQ(c.apply, (std::array<bool, 6>{true, false, false, true, false, false}));
  // Planes are stored by axis and side, like the simulation bounds: slot 0 is [0][0] and slot 3 is
  // [1][1].
  EXPECT_EQ(c.bounds[0][0], -2.0);
  EXPECT_EQ(c.bounds[1][1], 1.5);
  // The tolerance is twice the float spacing at the plane's magnitude, taken as at least 1. At 2
  // the spacing is 2^-22, giving 2^-21; at 0 the floor of 1 gives 2 * 2^-23 = 2^-22; at 9 the
  // spacing is 2^-20, giving 2^-19. Slots 1 and 4 are not applied and still get a tolerance.
  EXPECT_EQ(c.tolerance[0], std::ldexp(1.0, -21));  // |plane| 2
  EXPECT_EQ(c.tolerance[4], std::ldexp(1.0, -22));  // max(1, 0)
  EXPECT_EQ(c.tolerance[1], std::ldexp(1.0, -19));  // 9

  TempDir dir2;
  json only_apply = clipping(base_spec(), {true, true, true, true, true, true},
                             {5.0, -5.0, 5.0, -5.0, 5.0, -5.0});
  // With one of the two keys gone the other is ignored, so apply stays false although the document
  // sets it to true for all six slots.
  only_apply.erase("extrusion_clipping_bounds");
  auto sim2 = load_ok(dir2, only_apply);
  EXPECT_FALSE(sim2->extrusion_clipping.apply[0]);
  EXPECT_TRUE(std::isinf(sim2->extrusion_clipping.bounds[0][0]));
}

TEST(ExtrusionClippingDeathTest, ChecksInTheirOrder) {
  using A = std::array<bool, 6>;
  using P = std::array<double, 6>;
  // Accepted.
  expect_loads(clipping(base_spec(), A{true, false, false, false, false, false},
                        P{-2.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
  // The x minimum of 3 lies outside the domain but is not applied, so it is neither checked
  // against the bounds nor compared with the maximum of 1.5.
  expect_loads(clipping(base_spec(), A{false, true, false, false, false, false},
                        P{3.0, 1.5, 0.0, 0.0, 0.0, 0.0}));  // only the maximum is examined
  // Each plane is 1e-7 outside the domain, while the tolerance at magnitude 2 is 2^-21, about
  // 4.8e-7.
  expect_loads(clipping(base_spec(), A{true, true, false, false, false, false},
                        P{-2.0000001, 2.0000001, 0.0, 0.0, 0.0, 0.0}));  // within the tolerance
  expect_loads(clipping(base_spec(), A{false, false, false, false, false, false},
                        P{9.0, -9.0, 9.0, -9.0, 9.0, -9.0}));  // nothing applied, nothing examined
  // Fatal.
  expect_fatal(clipping(base_spec(), A{true, false, false, false, false, false},
                        P{-2.5, 0.0, 0.0, 0.0, 0.0, 0.0}));
  // Both x planes sit at 1, so nothing would be left between them. Equal planes are fatal even
  // though each lies inside the domain.
  expect_fatal(clipping(base_spec(), A{true, true, false, false, false, false},
                        P{1.0, 1.0, 0.0, 0.0, 0.0, 0.0}));
  expect_fatal(clipping(base_spec(), A{false, false, false, false, false, true},
                        P{0.0, 0.0, 0.0, 0.0, 0.0, 2.5}));
  // The y minimum of 1 is acceptable and the maximum of 3 is past the bound of 2, so one good
  // plane does not excuse the other side of the axis.
  expect_fatal(clipping(base_spec(), A{false, false, true, true, false, false},
                        P{0.0, 0.0, 1.0, 3.0, 0.0, 0.0}));
  // A plane at 1 is well inside the domain; what makes this fatal is that clipping is applied on y
  // while y is periodic.
  json periodic = clipping(base_spec(), A{false, false, false, true, false, false},
                           P{0.0, 0.0, 0.0, 1.0, 0.0, 0.0});
  periodic["periodic_boundary"] = {false, true, false};
  expect_fatal(periodic);
}

// ---------------------------------------------------------------- media and structures

TEST(StructureMediumIndex, RemappingTable) {
  TempDir dir;
  json spec = base_spec();
  // Each entry probes one condition for treating a medium as plain vacuum: unit permittivity, zero
  // conductivity, no poles and no nonlinear part. Null and an empty array both count as no poles.
  // The permittivity of entry 3 is the nearest miss, since 1.0000001 still differs from 1 as a
  // float (it rounds to 1 + 2^-23).
  spec["medium_list"] = json::array({
      {{"type", "PEC"}},  // 0
      {{"type", "PMC"}},  // 1
      {{"type", "Medium"},
       {"permittivity", 1.0},
       {"conductivity", 0.0},
       {"poles", {nullptr, json::array(), nullptr}}},  // 2 vacuum
      {{"type", "Medium"},
       {"permittivity", 1.0000001},
       {"conductivity", 0.0},
       {"poles", {nullptr, nullptr, nullptr}}},  // 3
      {{"type", "Medium"},
       {"permittivity", 1.0},
       {"conductivity", 0.0},
       {"poles", {nullptr, {{-1.0, 0.0, 1.0, 0.0}}, nullptr}}},  // 4 a pole
      {{"type", "Medium"},
       {"permittivity", 1.0},
       {"conductivity", 0.0},
       {"poles", {nullptr, nullptr, nullptr}},
       {"nonlinear_spec",
        {{"numiters", 1},
         {"freq0_set", 0},
         {"freq0", 0},
         {"n0_set", 0},
         {"n0", 0},
         {"chi3", 0},
         {"n2", 0},
         {"beta", 0},
         {"tau", 0},
         {"sigma", 0},
         {"e_e", 0},
         {"e_h", 0},
         {"c_e", 0},
         {"c_h", 0}}}},       // 5
      {{"type", "Unknown"}},  // 6 vacuum
      {{"type", "LossyMetal"},
       {"permittivity", 1.0},
       {"conductivity", 0.0},
       {"poles", {{{5.0, 0.0, 0.0, 0.0}}, nullptr, nullptr}}},  // 7
      {{"type", "Anisotropic"},
       {"comp_types", {"Medium", "PEC", "Medium"}},
       {"permittivity", 2.0},
       {"conductivity", 0.0},
       {"poles", {nullptr, nullptr, nullptr}}},  // 8
      {{"type", "Anisotropic"},
       {"comp_types", {"Medium", "Medium", "Medium"}},
       {"permittivity", {1.0, 1.0, 1.0}},
       {"conductivity", {0.0, 0.0, 0.0}},
       {"poles", {nullptr, nullptr, nullptr}}},  // 9 vacuum
  });
  // The three codes a structure may carry directly stay as they are.
  const int32_t mats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65530, 65532, 65533};
  // Matches mats slot for slot. Vacuum entries collapse to the background code, and pure PEC and
  // PMC entries to theirs. Entry 8 becomes PEC although only one of its three components is, while
  // the lossy metal and the other non-vacuum media keep their list position.
  const int32_t want[] = {MEDIUM_INDEX_PEC,
                          MEDIUM_INDEX_PMC,
                          MEDIUM_INDEX_BACKGROUND,
                          3,
                          4,
                          5,
                          MEDIUM_INDEX_BACKGROUND,
                          7,
                          MEDIUM_INDEX_PEC,
                          MEDIUM_INDEX_BACKGROUND,
                          MEDIUM_INDEX_BACKGROUND,
                          MEDIUM_INDEX_PEC,
                          MEDIUM_INDEX_PMC};
  // The structure index is offset by 100 so that it cannot be mistaken for the medium index in the
  // checks.
  for (int32_t m : mats) spec["struct_list"].push_back(box_structure(m + 100, m));
  auto sim = load_ok(dir, spec);
  ASSERT_EQ(sim->structures.size(), std::size(mats));
  for (size_t n = 0; n < std::size(mats); ++n) {
    EXPECT_EQ(sim->structures[n]->medium_index, want[n]) << "mat_index " << mats[n];
    EXPECT_NE(sim->structures[n]->geometry, nullptr);
  }
  // Remapping changes only what the structures refer to. The list keeps its ten media in place, so
  // the positions 3, 4, 5 and 7 stay valid indices into it.
  EXPECT_EQ(sim->media.size(), 10u);
  EXPECT_TRUE(sim->media[7]->is_uniformly(LOSSY_METAL));
  EXPECT_TRUE(sim->has_pmc);
  // Follows from the PEC entries in the list together with the PECConformal method that
  // base_spec() selects.
  EXPECT_TRUE(sim->has_conformal_metal);
}

TEST(StructureMediumIndex, PositionOutsideTheMediumListIsRejected) {
  TempDir dir;
  json spec = base_spec();
  spec["medium_list"] =
      json::array({{{"type", "PEC"}}, {{"type", "PEC"}}, {{"type", "PEC"}}, {{"type", "PEC"}}});
  // The first three structures are valid, so the message has to carry the position of the fourth.
  // 7 lies within the range of possible positions and fails only against the four media present,
  // which gives a different message from a value that can never name a medium.
  spec["struct_list"] = json::array(
      {box_structure(0, 0), box_structure(1, 1), box_structure(2, 2), box_structure(3, 7)});
  auto r = load_json(dir, spec);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(
      r.stderr_text,
      "Error: struct_list[3]: \"mat_index\" 7 is not a medium of the 4 in \"medium_list\".\n");
}

// Several of these values would look valid if they were cut to 16 bits before the check: 65536 + 2
// would become position 2, which exists in this list of three, and -6 would become 65530, the
// background code. The test therefore holds the loader to checking the full value first.
TEST(StructureMediumIndex, ValueThatNamesNoMediumIsRejected) {
  // Negative values, the unassigned codes 65531 and 65534, the engine's "no
  // medium" 65535 and values past 16 bits would reach the engine as indices
  // of nothing.
  for (const int32_t mat : {-1, -6, 65531, 65534, 65535, 65536, 65536 + 2, 2147483647}) {
    TempDir dir;
    json spec = base_spec();
    spec["medium_list"] = json::array({{{"type", "PEC"}}, {{"type", "PEC"}}, {{"type", "PEC"}}});
    spec["struct_list"] = json::array({box_structure(0, 0), box_structure(1, mat)});
    auto r = load_json(dir, spec);
    EXPECT_EQ(r.status, -1) << mat;
    EXPECT_EQ(r.stderr_text, "Error: struct_list[1]: \"mat_index\" " + std::to_string(mat) +
                                 " is neither a medium position (0 to 65529) nor one of the "
                                 "codes 65530 (background), 65532 (PEC), 65533 (PMC).\n");
  }
}

TEST(Structures, NamesPublicIndicesAndModalFrames) {
  TempDir dir;
  json spec = base_spec();
  spec["medium_list"] = json::array({{{"type", "PEC"}}});
  // A name marks a modal frame when it begins with this text; characters after it, such as the 12
  // in the second name, do not matter.
  spec["struct_list"] = json::array({
      box_structure(0, 0, "__vexlam_modal_pec_frame_"),
      box_structure(1, 0, "__vexlam_modal_pec_frame_12"),
      box_structure(2, 0, "x__vexlam_modal_pec_frame_"),
      box_structure(3, 0),
  });
  // Read by the integer rule, so 7.5 becomes 7. Structures without the key get -1, which keeps
  // public_str_indices the same length as the structure list.
  spec["struct_list"][1]["public_str_index"] = 7.5;
  // A null name loads as if there were none, whereas a number in its place is rejected.
  spec["struct_list"][2]["name"] = nullptr;
  auto sim = load_ok(dir, spec);
  ASSERT_EQ(sim->structures.size(), 4u);
  EXPECT_TRUE(sim->structures[0]->is_modal_pec_frame);
  EXPECT_TRUE(sim->structures[1]->is_modal_pec_frame);
  EXPECT_FALSE(sim->structures[2]->is_modal_pec_frame);
  EXPECT_FALSE(sim->structures[3]->is_modal_pec_frame);
  EXPECT_EQ(sim->public_str_indices, (std::vector<int32_t>{-1, 7, -1, -1}));
}

TEST(Structures, RejectedGeometryPrintsTheMessagesInOrderAndStops) {
  TempDir dir;
  json spec = base_spec();
  // There is no "medium_list" here, so mat_index 0 names no medium, yet the expected text holds
  // only geometry messages: the geometry failure is reported ahead of the medium index. The first
  // structure needs no list because it carries the background code.
  spec["struct_list"] = json::array({box_structure(0, MEDIUM_INDEX_BACKGROUND),
                                     box_structure(4, 0, "ring"), box_structure(5, 0)});
  spec["struct_list"][1]["type"] = "Foo";
  // Would be rejected if they were read.
  spec["sources"] = 5;
  spec["monitor_list"] = "x";
  spec["internal_absorbers"] = json::array({json::object()});
  auto r = load_json(dir, spec);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.stderr_text,
            "Error: unsupported or malformed geometry type 'Foo'.\n"
            "Error loading structure index 4 (name='ring', type='Foo'): unsupported or malformed "
            "geometry; rejecting simulation.\n");
  // A rejected load leaves the record partly filled: the structure before the bad one stays, and
  // the one after it is never added. A caller must not take a status of -1 to mean that the record
  // is untouched.
  EXPECT_EQ(r.sim->structures.size(), 1u);
  EXPECT_TRUE(r.sim->sources.empty());

  TempDir dir2;
  // With no type at all the two lines use different placeholders, "<missing>" from the geometry
  // reader and "<unknown>" from the structure loop. Both texts are compared exactly.
  spec["struct_list"][1].erase("type");
  r = load_json(dir2, spec);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.stderr_text,
            "Error: unsupported or malformed geometry type '<missing>'.\n"
            "Error loading structure index 4 (name='ring', type='<unknown>'): unsupported or "
            "malformed geometry; rejecting simulation.\n");
}

TEST(Structures, MalformedGeometryValueRejectsThroughTheStructureMessage) {
  TempDir dir;
  json spec = base_spec();
  // A mat_index of -1 would be refused on its own, but the expected output mentions only the
  // geometry, so the geometry is judged first.
  spec["struct_list"] = json::array({box_structure(3, -1)});
  spec["struct_list"][0]["x_span"] = "wide";
  auto r = load_json(dir, spec);
  EXPECT_EQ(r.status, -1);
  // The key is named first; the structure line follows unchanged.
  EXPECT_EQ(r.stderr_text,
            "Error: struct_list[0]: geometry key \"x_span\": expected a number, got string.\n"
            "Error loading structure index 3 (name='', type='Box'): unsupported or malformed "
            "geometry; rejecting simulation.\n");
}

// ---------------------------------------------------------------- derived flags

TEST(DerivedFlags, ConformalMetalPmcAndAnisotropy) {
  // media becomes the whole "medium_list", and mats gives one box per listed medium index. An
  // empty mats leaves the description without structures.
  struct Case {
    const char* pec_method;
    const char* lossy_method;
    json media;
    json mats;
    bool conformal, pmc, anisotropic;
  };
  const json pec = {{"type", "PEC"}};
  const json pmc = {{"type", "PMC"}};
  const json lossy = {{"type", "LossyMetal"},
                      {"permittivity", 1.0},
                      {"conductivity", 0.0},
                      {"poles", {nullptr, nullptr, nullptr}}};
  const json fa = {{"type", "FullyAnisotropic"},
                   {"permittivity", {2, 0, 0, 0, 2, 0, 0, 0, 2}},
                   {"conductivity", {0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  // has_conformal_metal needs a conformal method together with a medium of the matching kind in
  // the list; a structure using it is not required. SurfaceImpedance with only PEC present gives
  // false, and so does PECConformal with only lossy metal and PMC. The PMC and anisotropy flags
  // depend on the media alone, as the last row has no structures.
  const Case cases[] = {
      {"PECConformal", "Staircasing", {pec}, {0}, true, false, false},
      {"PECConformal", "Staircasing", {pec}, json::array(), true, false, false},  // medium alone
      {"Staircasing", "Staircasing", {pec}, {0}, false, false, false},
      {"Staircasing", "SurfaceImpedance", {pec, lossy}, {0}, true, false, false},
      {"Staircasing", "SurfaceImpedance", {pec}, {0}, false, false, false},
      {"PECConformal", "Staircasing", {lossy, pmc}, {1}, false, true, false},
      {"PECConformal", "Staircasing", {fa, pmc}, json::array(), false, true, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    json spec = base_spec();
    // The edge flag is written for both classes whatever the method, so that rows with
    // PECConformal or SurfaceImpedance have the boolean they require. Staircasing loads with the
    // extra key present.
    spec["subpixel_method"]["pec"] = {{"type", c.pec_method},
                                      {"edge_singularity_correction", false}};
    spec["subpixel_method"]["lossy_metal"] = {{"type", c.lossy_method},
                                              {"edge_singularity_correction", false}};
    spec["medium_list"] = c.media;
    for (const json& m : c.mats) spec["struct_list"].push_back(box_structure(0, m.get<int>()));
    auto sim = load_ok(dir, spec);
    EXPECT_EQ(sim->has_conformal_metal, c.conformal) << spec.dump();
    EXPECT_EQ(sim->has_pmc, c.pmc) << spec.dump();
    EXPECT_EQ(sim->has_fully_anisotropic, c.anisotropic) << spec.dump();
    EXPECT_FALSE(sim->has_subpixel_identifiers);
  }
}

// ---------------------------------------------------------------- absorbers

TEST(InternalAbsorbers, NormalAxisAndDirection) {
  TempDir dir;
  json spec = base_spec();
  // The normal is the axis whose size is 0, and the last such axis wins when there are several:
  // {0, 2, 0} gives 2, not 0. A fourth element is ignored. Direction is 1 for the exact text "+";
  // "+x" does not match and gives -1, just as "-" does.
  spec["internal_absorbers"] = json::array({
      {{"size", {0, 2, 0}}, {"direction", "+"}},
      {{"size", {0.0, 1, 1, 9}}, {"direction", "-"}},
      {{"size", {1, 0, 1}}, {"direction", "+x"}},
  });
  auto sim = load_ok(dir, spec);
  ASSERT_EQ(sim->internal_absorbers.size(), 3u);
  EXPECT_EQ(sim->internal_absorbers[0]->normal_axis, 2);
  EXPECT_EQ(sim->internal_absorbers[0]->direction, 1);
  EXPECT_EQ(sim->internal_absorbers[1]->normal_axis, 0);
  EXPECT_EQ(sim->internal_absorbers[1]->direction, -1);
  EXPECT_EQ(sim->internal_absorbers[2]->normal_axis, 1);
  EXPECT_EQ(sim->internal_absorbers[2]->direction, -1);
}

// ---------------------------------------------------------------- malformed input

TEST(MalformedSimulation, EachIsRejectedWithAMessageNamingThePlace) {
  struct Case {
    std::string text;  // the whole file; empty: built from `edit`
    std::function<void(json&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{\"version\": ", nullptr, "is not valid JSON"},
      {"{\"a\": 1} // comment", nullptr, "is not valid JSON"},
      {" \n", nullptr, "is empty"},
      {"[1, 2]", nullptr, "is not a JSON object"},
      {"", [](json& s) { s.erase("version"); }, "version: required key is missing"},
      {"", [](json& s) { s["version"] = 2; }, "version: expected a string, found the number 2"},
      {"", [](json& s) { s["courant"] = "fast"; }, "courant: expected a number"},
      // A long string is cut for the message at a character boundary (byte 64
      // would split an accented letter), before its closing quote.
      {"",
       [](json& s) {
         std::string text = "a";
         for (int n = 0; n < 40; ++n) text += "\xc3\xa9";
         s["courant"] = text;
       },
       [] {
         std::string shown = "courant: expected a number, found the string \"a";
         for (int n = 0; n < 31; ++n) shown += "\xc3\xa9";
         return shown + "...\".";
       }()},
      {"",
       [](json& s) {
         s["symmetry"] = {0, 0};
       },
       "symmetry: expected an array of at least 3 elements, found 2"},
      {"", [](json& s) { s["total_time_steps"] = json::array(); },
       "total_time_steps: expected an integer"},
      {"", [](json& s) { s["relax_courant"] = 1; }, "relax_courant: expected a boolean"},
      // A key that is present is read, even when its value is null.
      {"", [](json& s) { s["relax_courant"] = nullptr; },
       "relax_courant: expected a boolean, found null"},
      {"",
       [](json& s) {
         s["apply_extrusion_bounds"] = nullptr;
         s["extrusion_clipping_bounds"] = {{-1, -1, -1}, {1, 1, 1}};
       },
       "apply_extrusion_bounds: expected an array, found null"},
      {"",
       [](json& s) {
         s["apply_extrusion_bounds"] = {{true, false, false}, {false, false, false}};
         s["extrusion_clipping_bounds"] = nullptr;
       },
       "extrusion_clipping_bounds: expected an array, found null"},
      {"",
       [](json& s) {
         s["periodic_boundary"] = {false, 0, false};
       },
       "periodic_boundary[1]: expected a boolean"},
      {"",
       [](json& s) {
         s["simulation_bounds"] = {{0, 0, 0}};
       },
       "simulation_bounds: expected an array of at least 2 elements"},
      {"", [](json& s) { s["simulation_bounds"][1][2] = true; },
       "simulation_bounds[1][2]: expected a number, found true"},
      {"",
       [](json& s) {
         s["fixed_angle_center"] = {0, 0};
       },
       "fixed_angle_center"},
      {"",
       [](json& s) {
         s["medium_list"] = {{"type", "PEC"}};
       },
       "medium_list: expected an array"},
      {"", [](json& s) { s["medium_list"] = json::array({5}); },
       "medium_list[0]: expected an object"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "Medium"},
                                          {"permittivity", "2"},
                                          {"conductivity", 0},
                                          {"poles", {nullptr, nullptr, nullptr}}}});
       },
       "medium_list[0].permittivity: expected a number"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "Medium"},
                                          {"permittivity", {2, 2}},
                                          {"conductivity", {0, 0, 0}},
                                          {"poles", {nullptr, nullptr, nullptr}}}});
       },
       "medium_list[0].permittivity: expected an array of at least 3 elements"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "Medium"},
                                          {"permittivity", 2},
                                          {"conductivity", 0},
                                          {"poles", {nullptr, nullptr}}}});
       },
       "medium_list[0].poles: expected an array of at least 3 elements"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "Medium"},
                                          {"permittivity", 2},
                                          {"conductivity", 0},
                                          {"poles", {{{1, 2, 3}}, nullptr, nullptr}}}});
       },
       "medium_list[0].poles[0][0]: expected an array of at least 4 elements"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "LossyMetal"}, {"penetrable", "yes"}}});
       },
       "medium_list[0].penetrable: expected a boolean"},
      {"",
       [](json& s) {
         s["medium_list"] = json::array({{{"type", "PEC"}, {"nonlinear_spec", {{"numiters", 1}}}}});
       },
       "medium_list[0].nonlinear_spec.freq0_set: required key is missing"},
      {"",
       [](json& s) {
         s["struct_list"] = json::array({box_structure(0, 0)});
         s["struct_list"][0].erase("mat_index");
       },
       "struct_list[0].mat_index: required key is missing"},
      {"",
       [](json& s) {
         s["struct_list"] = json::array({box_structure(0, 0)});
         s["struct_list"][0]["name"] = 3;
       },
       "struct_list[0].name: expected a string"},
      {"",
       [](json& s) {
         s["struct_list"] = json::array({box_structure(0, -1)});
         s["struct_list"][0]["public_str_index"] = nullptr;
       },
       "struct_list[0].public_str_index: expected an integer, found null"},
      {"",
       [](json& s) {
         s["struct_list"] = json::array({box_structure(0, -1)});
         s["struct_list"][0]["str_index"] = "4";
       },
       "struct_list[0].str_index: expected an integer"},
      {"",
       [](json& s) {
         s["internal_absorbers"] = json::array({{{"size", {0, 1}}, {"direction", "+"}}});
       },
       "internal_absorbers[0].size: expected an array of at least 3 elements"},
      {"",
       [](json& s) {
         s["internal_absorbers"] = json::array({{{"size", {0, 1, 1}}}});
       },
       "internal_absorbers[0].direction: required key is missing"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string text = c.text;
    if (c.edit) {
      json spec = base_spec();
      c.edit(spec);
      text = spec.dump();
    }
    auto r = model_test::load_text(dir, text);
    EXPECT_EQ(r.status, -1) << text;
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos)
        << "want: " << c.message << "\ngot: " << r.stderr_text;
    EXPECT_EQ(r.stderr_text.rfind("Error: ", 0), 0u) << r.stderr_text;
  }
}

TEST(MalformedSimulation, UnreadableFiles) {
  TempDir dir;
  Simulation sim;
  ::testing::internal::CaptureStderr();
  // The same missing path serves as both inputs, so the expected message also shows that the
  // specification is opened before the HDF5 file is complained about.
  const std::string missing = dir.file("missing.json");
  EXPECT_EQ(load_simulation(sim, missing.c_str(), missing.c_str()), -1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot open the simulation specification"), std::string::npos) << err;

  // A simulation description that loads with an HDF5 input that is not HDF5.
  const std::string json_path = dir.file("spec.json");
  const std::string not_h5 = dir.file("input.h5");
  // The description is valid on its own, so the failure has to come from the second file.
  model_test::write_text(json_path, base_spec().dump());
  model_test::write_text(not_h5, "not hdf5");
  // A separate record, so that nothing from the failed first call can influence the second.
  Simulation sim2;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_simulation(sim2, json_path.c_str(), not_h5.c_str()), -1);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot open the HDF5 input file"), std::string::npos) << err;
}

TEST(MalformedSimulation, InputsThatAreNotRegularFilesAreRefusedUnopened) {
  // A named pipe is never opened (that would wait for a writer for ever),
  // a directory never read.
  TempDir dir;
  const std::string json_path = dir.file("spec.json");
  const std::string h5_path = dir.file("input.h5");
  const std::string folder = dir.file("folder");
  const std::string fifo = dir.file("fifo");
  model_test::write_text(json_path, base_spec().dump());
  // This file exists but is empty and thus not valid HDF5. In the first two rows the specification
  // has to be refused before the loader gets as far as opening it.
  model_test::write_text(h5_path, "");
  // These are assertions and not expectations because the rows below make sense only if the folder
  // and the pipe exist.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string json, hdf5, message;
  } cases[] = {
      {folder, h5_path,
       "cannot read the simulation specification \"" + folder +
           "\": it is a directory, not a regular file"},
      {fifo, h5_path,
       "cannot read the simulation specification \"" + fifo +
           "\": it is a named pipe (FIFO), not a regular file"},
      {json_path, folder,
       "cannot read the HDF5 input file \"" + folder + "\": it is a directory, not a regular file"},
      {json_path, fifo,
       "cannot read the HDF5 input file \"" + fifo +
           "\": it is a named pipe (FIFO), not a regular file"},
  };
  for (const auto& c : cases) {
    Simulation sim;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_simulation(sim, c.json.c_str(), c.hdf5.c_str()), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole output is compared, so a second message, for example from the HDF5 library, would
    // fail the test.
    EXPECT_EQ(err, "Error: " + c.message + ".\n");
  }
}

// The default is returned for an absent key, for a null value and for an entry that is not an
// object at all. Only a present value of another type is an error.
TEST(JsonStringOr, DefaultsAndTypes) {
  const json entry = {{"name", "ring"}, {"empty", nullptr}, {"num", 3}};
  EXPECT_EQ(json_string_or(entry, "name", "d"), "ring");
  EXPECT_EQ(json_string_or(entry, "empty", "d"), "d");
  EXPECT_EQ(json_string_or(entry, "absent", "d"), "d");
  EXPECT_EQ(json_string_or(json::array({1}), "name", "d"), "d");
  // The exception has to be a std::runtime_error. The JSON library's own type error derives from
  // std::exception by another route and would not satisfy this check.
  EXPECT_THROW(json_string_or(entry, "num", "d"), std::runtime_error);
}

}  // namespace
}  // namespace vexlam
