/*
 * Checks how load_sources and load_monitors turn a JSON simulation description into the sources
 * and monitors of a Simulation. Most tests build a spec in memory: monitor() supplies a complete
 * monitor entry, loaded() puts it into the base spec and runs both loaders, and the test compares
 * the resulting fields. The last two tests instead go through load_json and load_ok with a
 * temporary directory, to check error messages and the full loading path. Run time and time step
 * must be set before the monitors are loaded, because default and capped end times are worked out
 * from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/monitor.h"
#include "model/simulation.h"
#include "model/source.h"
#include "model_test_support.h"

namespace vexlam {
namespace {

using model_test::base_spec;
using model_test::load_json;
using model_test::load_ok;
using model_test::TempDir;
using nlohmann::json;

// Loads the monitors and sources of a simulation description without files.
Simulation loaded(const json& spec_changes) {
  Simulation sim;
  sim.spec = base_spec();
  // Each change replaces a whole top-level key. Nothing is merged deeper, so a test that passes
  // "monitor_list" supplies the complete list.
  for (auto it = spec_changes.begin(); it != spec_changes.end(); ++it)
    sim.spec.get()[it.key()] = *it;
  // Set directly and before load_monitors, since the expected stop and apodization_end values in
  // the tests are computed from these two numbers.
  sim.run_time = 1e-12f;
  sim.time_step = 1e-17f;
  load_sources(sim);
  load_monitors(sim);
  return sim;
}

// Builds a monitor entry holding the keys the tests rely on, then lets extra overwrite or add keys
// one by one. There is no "stop" and no "apodization" by default, so a test that leaves them out
// exercises the loader's defaults.
json monitor(const std::string& type, json extra = json::object()) {
  json m = {{"name", "m"},
            {"type", type},
            {"colocate", true},
            {"size", {1.0, 1.0, 1.0}},
            {"fields", {"Ex"}},
            {"freqs", {1e14, 2e14}},
            {"start", 0.0},
            {"use_colocated_integration", false},
            {"far_field_approx", false}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = *it;
  return m;
}

// ---------------------------------------------------------------- sources

TEST(Sources, FreqZeroAndTfsfKeys) {
  // The odd values are deliberate: a fractional axis, a boolean axis, a direction with a trailing
  // letter and a numeric angular_spec type must all load without an error.
  const json sources = json::array({
      {{"type", "PointDipole"}},
      {{"type", "TFSF"},
       {"injection_axis", 2.7},
       {"direction", "+"},
       {"angular_spec", {{"type", "FixedAngleSpec"}}}},
      {{"type", "TFSF"}, {"injection_axis", true}, {"direction", "-"}},
      {{"type", "TFSF"},
       {"injection_axis", 0},
       {"direction", "+x"},
       {"angular_spec", {{"type", 5}}}},
      {{"type", "TFSF"},
       {"injection_axis", 1},
       {"direction", "+"},
       {"angular_spec", {{"type", "Other"}}}},
  });
  // Times pair with sources by index, so the third source takes its freq0 from the boolean entry
  // and gets 1.0.
  const json times = json::array(
      {{{"freq0", 1e14}}, {{"freq0", 2e14}}, {{"freq0", true}}, {{"freq0", 4}}, {{"freq0", 5e14}}});
  Simulation sim = loaded({{"sources", sources}, {"source_time_list", times}});
  ASSERT_EQ(sim.sources.size(), 5u);
  EXPECT_EQ(sim.sources[0]->type, "PointDipole");
  EXPECT_EQ(sim.sources[0]->freq0, 1e14f);
  EXPECT_FALSE(sim.sources[0]->is_fixed_angle);
  // An axis of 2.7 is cut down to 2, not rounded to 3.
  EXPECT_EQ(sim.sources[1]->injection_axis, 2);
  EXPECT_EQ(sim.sources[1]->direction, 1);
  EXPECT_TRUE(sim.sources[1]->is_fixed_angle);
  EXPECT_EQ(sim.sources[2]->freq0, 1.0f);
  EXPECT_EQ(sim.sources[2]->injection_axis, 1);
  EXPECT_EQ(sim.sources[2]->direction, -1);
  EXPECT_FALSE(sim.sources[2]->is_fixed_angle);
  // Only the exact string "+" gives 1 in these cases; "+x" counts as negative just like "-".
  EXPECT_EQ(sim.sources[3]->direction, -1);
  // An angular_spec whose type is the number 5 is tolerated and means not fixed angle, whereas a
  // source's own type must be a string.
  EXPECT_FALSE(sim.sources[3]->is_fixed_angle);
  EXPECT_FALSE(sim.sources[4]->is_fixed_angle);
}

TEST(Sources, NoSourcesKeyReadsNoTimeList) {
  Simulation sim;
  sim.spec = base_spec();
  // A string here would be an error if the list were looked at, so loading without failure shows
  // that it is skipped when there are no sources. This depends on the base spec having no
  // "sources" key.
  sim.spec.get()["source_time_list"] = "not read";
  load_sources(sim);
  EXPECT_TRUE(sim.sources.empty());
}

// ---------------------------------------------------------------- monitor table

TEST(Monitors, TypeTable) {
  // Expected result for one monitor type. The rows are filled by position, so a new column must go
  // into the same place in every row. The last row uses an unknown type name: it is still kept,
  // but asks for no field data.
  struct Row {
    const char* type;
    // A row with kept false describes a type that the loader drops from the list, so its other
    // columns are not compared.
    bool time, kept, colocate, e, h, flux, aux, structure, permittivity, mode_time;
    // Zero means no projection; the angle, k-space and Cartesian kinds are 1, 2 and 3, and
    // DirectivityMonitor shares 1 with the angle kind while also counting as flux.
    uint8_t projection;
  };
  // Every monitor has "colocate" true, size (1, 1, 1), fields ["Ex"] and
  // "use_colocated_integration" false.
  const Row rows[] = {
      {"FieldMonitor", false, true, true, true, false, false, false, false, false, false, 0},
      {"FieldTimeMonitor", true, true, true, true, false, false, false, false, false, false, 0},
      {"SurfaceFieldMonitor", false, true, false, true, false, false, false, false, false, false,
       0},
      {"SurfaceFieldTimeMonitor", true, true, false, true, false, false, false, false, false, false,
       0},
      {"PointCloudFieldMonitor", false, true, false, true, false, false, false, false, false, false,
       0},
      {"AuxFieldTimeMonitor", true, true, true, false, false, false, true, false, false, false, 0},
      {"FluxMonitor", false, true, false, false, false, true, false, false, false, false, 0},
      {"FluxTimeMonitor", true, true, false, false, false, true, false, false, false, false, 0},
      {"ModeMonitor", false, true, true, true, true, false, false, false, false, false, 0},
      {"MicrowaveModeMonitor", false, true, true, true, true, false, false, false, false, false, 0},
      {"DiffractionMonitor", false, true, true, true, true, false, false, false, false, false, 0},
      {"GaussianOverlapMonitor", false, true, true, true, true, false, false, false, false, false,
       0},
      {"AstigmaticGaussianOverlapMonitor", false, true, true, true, true, false, false, false,
       false, false, 0},
      {"ThinLensOverlapMonitor", false, true, true, true, true, false, false, false, false, false,
       0},
      {"ModeTimeMonitor", true, true, true, false, false, false, false, false, false, true, 0},
      {"ModeSolverMonitor", false, false, true, false, false, false, false, false, false, false, 0},
      {"MicrowaveModeSolverMonitor", false, false, true, false, false, false, false, false, false,
       false, 0},
      {"DirectivityMonitor", false, true, false, false, false, true, false, false, false, false, 1},
      {"FieldProjectionAngleMonitor", false, true, false, false, false, false, false, false, false,
       false, 1},
      {"FieldProjectionKSpaceMonitor", false, true, false, false, false, false, false, false, false,
       false, 2},
      {"FieldProjectionCartesianMonitor", false, true, false, false, false, false, false, false,
       false, false, 3},
      {"FieldStructureMonitor", false, true, true, true, false, false, false, true, false, false,
       0},
      {"PermittivityMonitor", false, true, true, false, false, false, false, true, true, false, 0},
      {"MediumMonitor", false, true, true, false, false, false, false, true, true, false, 0},
      {"PointCloudPermittivityMonitor", false, true, true, false, false, false, false, true, true,
       false, 0},
      {"SomethingNew", false, true, true, false, false, false, false, false, false, false, 0},
  };
  for (const Row& r : rows) {
    Simulation sim = loaded({{"monitor_list", json::array({monitor(r.type)})}});
    ASSERT_EQ(sim.monitors.size(), r.kept ? 1u : 0u) << r.type;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // PointCloudFieldMonitor therefore does not count as a surface type.
    const bool surface = std::string(r.type).rfind("SurfaceField", 0) == 0;
    EXPECT_EQ(sim.has_surface_field_monitor, surface) << r.type;
    // A dropped type leaves the list empty, so reading element 0 below would be out of range.
    if (!r.kept) continue;
    const Monitor& m = *sim.monitors[0];
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.name, "m");
    EXPECT_EQ(m.colocate, r.colocate) << r.type;
    EXPECT_EQ(m.needs_e, r.e) << r.type;
    EXPECT_EQ(m.needs_h, r.h) << r.type;
    EXPECT_EQ(m.is_flux, r.flux) << r.type;
    EXPECT_EQ(m.is_aux, r.aux) << r.type;
    EXPECT_EQ(m.structure_data, r.structure) << r.type;
    EXPECT_EQ(m.permittivity_data, r.permittivity) << r.type;
    EXPECT_EQ(m.is_mode_time, r.mode_time) << r.type;
    EXPECT_EQ(m.projection, r.projection) << r.type;
    // Every entry says false, yet true is expected for non-projection types: the key is read only
    // for projection monitors and the others keep their initial true.
    EXPECT_EQ(m.far_field_approx, r.projection == 0) << r.type;
    // Picks the rows whose field list is compared: those needing E but not H, plus the aux type.
    // Types that need both, such as ModeMonitor, are left out. The std::string makes this a
    // comparison of text, not of pointers.
    const bool has_fields = r.e && !r.h && r.type != std::string("FieldStructureMonitor");
    if (has_fields || r.aux) {
      EXPECT_EQ(m.fields, std::vector<std::string>{"Ex"}) << r.type;
    }
    // Time monitors ignore the "freqs" in their entry. With no "stop" given they run until the run
    // time.
    if (r.time) {
      EXPECT_TRUE(m.freqs.empty()) << r.type;
      EXPECT_EQ(m.stop, 1e-12f) << r.type;
      EXPECT_EQ(m.apodization_end, 1e20f) << r.type;  // creation values
      EXPECT_EQ(m.apodization_width, 1.0f) << r.type;
    } else {
      EXPECT_EQ(m.freqs, (std::vector<float>{1e14f, 2e14f})) << r.type;
      EXPECT_EQ(m.apodization_start, 0.0f);
      // The default end is the run time plus two time steps. The sum is done in double and rounded
      // once to float. Two steps are 2e-17, well above float spacing near 1e-12, so the result
      // differs from the run time and an exact comparison would notice a missing term.
      EXPECT_EQ(m.apodization_end, static_cast<float>(2.0 * 1e-17f + 1e-12f)) << r.type;
      EXPECT_EQ(m.apodization_width, 1.0f);
    }
  }
}

TEST(Monitors, FieldMonitorRules) {
  // One combination of field list, size and type with the needs it must produce. A size with
  // exactly one zero is planar and makes a FieldMonitor need both E and H: {1, 0, 1} with only
  // "Ex" needs both, while {0, 0, 1} and {1, 1, 1} need E alone. An empty field list on a plane
  // still needs both.
  struct Case {
    json fields;
    json size;
    const char* type;
    bool e, h, structure;
  };
  // "Dx" counts as needing E, and sets structure_data for the point cloud type but not for
  // FieldMonitor. Names like "" and "x" match nothing and are accepted without an error.
  const Case cases[] = {
      {{"Ex", "Hy"}, {1, 1, 1}, "FieldMonitor", true, true, false},
      {{"Ex"}, {1, 0, 1}, "FieldMonitor", true, true, false},
      {{"Ex"}, {0, 0, 1}, "FieldMonitor", true, false, false},
      {{"Ex"}, {1, 1, 1}, "FieldMonitor", true, false, false},
      {{"Hz"}, {1, 1, 1}, "FieldTimeMonitor", false, true, false},
      {{"Dx"}, {1, 1, 1}, "FieldMonitor", true, false, false},
      {json::array(), {1, 1, 0}, "FieldMonitor", true, true, false},
      {{"", "x"}, {1, 1, 1}, "FieldMonitor", false, false, false},
      {{"Dx"}, {1, 0, 1}, "PointCloudFieldMonitor", true, false, true},  // no planar rule
      {{"Hx"}, {0, 1, 1}, "SurfaceFieldMonitor", true, true, false},
  };
  for (const Case& c : cases) {
    Simulation sim =
        loaded({{"monitor_list",
                 json::array({monitor(c.type, {{"fields", c.fields}, {"size", c.size}})})}});
    // at() throws if the monitor was dropped, instead of reading past the end.
    const Monitor& m = *sim.monitors.at(0);
    EXPECT_EQ(m.needs_e, c.e) << c.type << c.fields.dump() << c.size.dump();
    EXPECT_EQ(m.needs_h, c.h) << c.type << c.fields.dump() << c.size.dump();
    EXPECT_EQ(m.structure_data, c.structure) << c.type << c.fields.dump();
  }
}

TEST(Monitors, TimeStopCappedAndApodizationKeys) {
  Simulation sim =
      loaded({{"monitor_list",
               json::array({
                   monitor("FieldTimeMonitor", {{"start", 1e-13}, {"stop", 5e-12}}),
                   monitor("FieldTimeMonitor", {{"stop", 5e-13}}),
                   monitor("FluxTimeMonitor", {{"stop", nullptr}}),
                   monitor("FieldMonitor",
                           {{"apodization", {{"start", 1}, {"end", nullptr}, {"width", 3}}}}),
                   monitor("FieldMonitor", {{"apodization", nullptr}}),
               })}});
  ASSERT_EQ(sim.monitors.size(), 5u);
  EXPECT_EQ(sim.monitors[0]->start, 1e-13f);
  // The requested stop of 5e-12 lies beyond the run time and is cut to 1e-12. The next monitor's
  // 5e-13 is earlier and stays, and a null stop acts like a missing one.
  EXPECT_EQ(sim.monitors[0]->stop, 1e-12f);
  EXPECT_EQ(sim.monitors[1]->stop, 5e-13f);
  EXPECT_EQ(sim.monitors[2]->stop, 1e-12f);
  EXPECT_EQ(sim.monitors[3]->apodization_start, 1.0f);
  // A null end inside a given apodization falls back to the default end, while start and width
  // from the same object are still used.
  EXPECT_EQ(sim.monitors[3]->apodization_end, static_cast<float>(2.0 * 1e-17f + 1e-12f));
  EXPECT_EQ(sim.monitors[3]->apodization_width, 3.0f);
  EXPECT_EQ(sim.monitors[4]->apodization_width, 1.0f);
}

TEST(Monitors, ColocateNumbersAndFluxOverride) {
  // Numbers are accepted and behave as if cut to an integer and then reduced to the low byte: 256
  // leaves 0 and is false, 257 leaves 1, 0.9 becomes 0, and -1.5 becomes -1, whose low byte is not
  // zero.
  const std::pair<json, bool> cases[] = {
      {256, false}, {257, true}, {0.9, false}, {-1.5, true}, {false, false}};
  for (const auto& [value, want] : cases) {
    Simulation sim =
        loaded({{"monitor_list", json::array({monitor("FieldMonitor", {{"colocate", value}})})}});
    EXPECT_EQ(sim.monitors.at(0)->colocate, want) << value.dump();
  }
  Simulation flux =
      loaded({{"monitor_list",
               json::array({monitor(
                   "FluxMonitor", {{"colocate", false}, {"use_colocated_integration", true}})})}});
  // A flux monitor takes its value from use_colocated_integration and not from "colocate". The
  // type table covers the opposite pairing, which gives false.
  EXPECT_TRUE(flux.monitors.at(0)->colocate);
}

// The list may also be an object, whose keys serve only for ordering. nlohmann::json keeps object
// keys sorted, so "a" comes first although "b" is written first; the names come from the entries
// themselves.
TEST(Monitors, ObjectListInKeyOrder) {
  Simulation sim = loaded({{"monitor_list",
                            {{"b", monitor("FieldMonitor", {{"name", "second"}})},
                             {"a", monitor("FluxMonitor", {{"name", "first"}})}}}});
  ASSERT_EQ(sim.monitors.size(), 2u);
  EXPECT_EQ(sim.monitors[0]->name, "first");
  EXPECT_EQ(sim.monitors[1]->name, "second");
}

// ---------------------------------------------------------------- malformed, through the loader

TEST(SourcesAndMonitors, MalformedEntriesAreRejectedNamingThePlace) {
  // Changes to the base spec and the text that must appear in the error output. The message
  // includes the path to the bad value, with array indexes, so it is part of what is checked.
  struct Case {
    json changes;
    std::string message;
  };
  const json tfsf = {{"type", "TFSF"}, {"injection_axis", 0}, {"direction", "+"}};
  // Brace depth matters: {{"freq0", 1}} is an object, and one more pair makes an array holding it.
  // The ModeSolverMonitor case shows that size is checked even for a type that is later dropped,
  // and the far_field_approx case that a number is refused there, unlike for "colocate".
  const Case cases[] = {
      {{{"sources", "x"}}, "sources: expected an array"},
      {{{"sources", {tfsf}}}, "source_time_list: required key is missing"},
      {{{"sources", {tfsf, tfsf}}, {"source_time_list", {{{"freq0", 1}}}}},
       "source_time_list: expected an array of at least 2 elements, found 1"},
      {{{"sources", {{{"type", "TFSF"}, {"direction", "+"}}}},
        {"source_time_list", {{{"freq0", 1}}}}},
       "sources[0].injection_axis: required key is missing"},
      {{{"sources", {{{"type", 1}}}}, {"source_time_list", {{{"freq0", 1}}}}},
       "sources[0].type: expected a string"},
      {{{"sources", {tfsf}}, {"source_time_list", {{{"freq0", "1"}}}}},
       "source_time_list[0].freq0: expected a number"},
      {{{"monitor_list", {monitor("FieldMonitor", {{"name", nullptr}})}}},
       "monitor_list[0].name: expected a string, found null"},
      {{{"monitor_list", {monitor("ModeSolverMonitor", {{"size", {1, 1}}})}}},
       "monitor_list[0].size: expected an array of at least 3 elements"},
      {{{"monitor_list", {monitor("FieldMonitor", {{"fields", {"Ex", 3}}})}}},
       "monitor_list[0].fields[1]: expected a string"},
      {{{"monitor_list", {monitor("FieldMonitor", {{"freqs", 5}})}}},
       "monitor_list[0].freqs: expected an array"},
      {{{"monitor_list", {monitor("FieldTimeMonitor", {{"start", nullptr}})}}},
       "monitor_list[0].start: expected a number, found null"},
      {{{"monitor_list", {monitor("FieldMonitor", {{"apodization", 1}})}}},
       "monitor_list[0].apodization: expected an object"},
      {{{"monitor_list", {monitor("FieldProjectionAngleMonitor", {{"far_field_approx", 1}})}}},
       "monitor_list[0].far_field_approx: expected a boolean"},
      {{{"monitor_list", {monitor("FieldMonitor", {{"colocate", "yes"}})}}},
       "monitor_list[0].colocate: expected a boolean"},
      {{{"monitor_list", 3}}, "monitor_list: expected an array"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    json spec = base_spec();
    for (auto it = c.changes.begin(); it != c.changes.end(); ++it) spec[it.key()] = *it;
    auto r = load_json(dir, spec);
    EXPECT_EQ(r.status, -1) << spec.dump();
    // Searches for a substring, so the loader may print more around the expected text. EXPECT lets
    // the remaining cases run after a mismatch.
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos)
        << "want: " << c.message << "\ngot: " << r.stderr_text;
  }
}

TEST(SourcesAndMonitors, LoadedThroughTheSimulation) {
  TempDir dir;
  json spec = base_spec();
  spec["sources"] = {{{"type", "UniformCurrentSource"}}};
  spec["source_time_list"] = {{{"freq0", 3e14}}};
  // The string "Infinity" is accepted as a stop time and then capped like any other value that is
  // too late.
  spec["monitor_list"] = {monitor("SurfaceFieldTimeMonitor", {{"stop", "Infinity"}})};
  auto sim = load_ok(dir, spec);
  ASSERT_EQ(sim->sources.size(), 1u);
  EXPECT_EQ(sim->sources[0]->freq0, 3e14f);
  ASSERT_EQ(sim->monitors.size(), 1u);
  // Compared with the loaded run_time, because this path takes it from the base spec and not from
  // the constants in loaded().
  EXPECT_EQ(sim->monitors[0]->stop, sim->run_time);
  EXPECT_TRUE(sim->has_surface_field_monitor);
}

}  // namespace
}  // namespace vexlam
