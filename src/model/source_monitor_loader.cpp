#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/message_text.h"
#include "model/json_reader.h"
#include "model/monitor.h"
#include "model/simulation.h"
#include "model/source.h"

namespace vexlam {

// With "sources" null or empty this returns before looking at "source_time_list", so that key is
// required only when there is at least one source.
void load_sources(Simulation& sim) {
  const JsonField root(sim.spec, "");
  const JsonField sources = root["sources"];
  if (sources.is_null()) return;
  const size_t count = sources.array_size();
  if (count == 0) return;
  const JsonField times = root["source_time_list"];
  if (times.is_null())
    times.fail("required key is missing: there are " + std::to_string(count) + " sources");
  // Sources and times are matched by index in the loop below, so the lengths have to agree.
  times.array_size(count);
  for (size_t i = 0; i < count; ++i) {
    const JsonField entry = sources[i];
    auto source = std::make_shared<Source>();
    source->type = entry["type"].as_string();
    source->freq0 = times[i]["freq0"].as_float();
    // Other types keep the defaults, so direction stays 0 for them and is +1 or -1 only for this
    // type.
    if (source->type == "TFSF") {
      source->injection_axis = entry["injection_axis"].as_int32();
      source->direction = entry["direction"].as_string() == "+" ? 1 : -1;
      if (entry.has("angular_spec")) {
        const JsonField spec = entry["angular_spec"];
        if (spec.has("type")) {
          const JsonField type = spec["type"];
          // The string test must come first, because get_ref throws on a value of another type; a
          // non-string "type" simply leaves the flag false.
          source->is_fixed_angle =
              type.is_string() && type.json().get_ref<const std::string&>() == "FixedAngleSpec";
        }
      }
    }
    sim.sources.push_back(std::move(source));
  }
}

namespace {

// Selects the keys load_monitor reads after the type row; a DROPPED monitor is never stored.
enum class MonitorGroup { FREQUENCY, TIME, DROPPED };

bool one_of(const std::string& text, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

// Field-monitor rules: "fields" decide E and H; the planar rule (a monitor
// with exactly one zero size needs both) applies unless planar is false.
void apply_field_rules(const JsonField& entry, Monitor& m, bool planar, bool d_is_structure) {
  const JsonField fields = entry["fields"];
  const size_t count = fields.array_size();
  // Cleared first so that the flags follow from the listed names and the planar rule alone.
  m.needs_e = false;
  m.needs_h = false;
  for (size_t n = 0; n < count; ++n) {
    std::string name = fields[n].as_string();
    // Only the first letter counts: "Ex" and "Dx" both ask for E, "Hz" for H. An empty name sets
    // no flag but is still stored.
    const char first = name.empty() ? '\0' : name[0];
    if (first == 'D' || first == 'E') m.needs_e = true;
    if (first == 'H') m.needs_h = true;
    if (d_is_structure && first == 'D') m.structure_data = true;
    m.fields.push_back(std::move(name));
  }
  if (planar) {
    // A size of (2, 0, 3) has one zero and forces both E and H; (0, 0, 3) has two and keeps what
    // the names chose.
    const int zeros = (m.size[0] == 0.0) + (m.size[1] == 0.0) + (m.size[2] == 0.0);
    if (zeros == 1) {
      m.needs_e = true;
      m.needs_h = true;
    }
  }
}

// Stores the names without deriving needs_e or needs_h from them; callers set any flags
// themselves.
void read_fields(const JsonField& entry, Monitor& m) {
  const JsonField fields = entry["fields"];
  const size_t count = fields.array_size();
  for (size_t n = 0; n < count; ++n) m.fields.push_back(fields[n].as_string());
}

// The row of the monitor type table: flags, and which group it belongs to.
MonitorGroup apply_type_row(const JsonField& entry, Monitor& m, Simulation& sim) {
  const std::string& t = m.type;
  if (t == "FieldMonitor") {
    apply_field_rules(entry, m, true, false);
  } else if (t == "FieldTimeMonitor") {
    apply_field_rules(entry, m, true, false);
    return MonitorGroup::TIME;
  } else if (t == "SurfaceFieldMonitor") {
    // Overrides the entry's own "colocate", which load_monitor has already read.
    m.colocate = false;
    sim.has_surface_field_monitor = true;
    apply_field_rules(entry, m, true, false);
  } else if (t == "SurfaceFieldTimeMonitor") {
    m.colocate = false;
    sim.has_surface_field_monitor = true;
    apply_field_rules(entry, m, true, false);
    return MonitorGroup::TIME;
  } else if (t == "PointCloudFieldMonitor") {
    m.colocate = false;
    apply_field_rules(entry, m, false, true);
  } else if (t == "AuxFieldTimeMonitor") {
    read_fields(entry, m);
    m.is_aux = true;
    return MonitorGroup::TIME;
  } else if (t == "FluxMonitor") {
    m.is_flux = true;
  } else if (t == "FluxTimeMonitor") {
    m.is_flux = true;
    return MonitorGroup::TIME;
  } else if (one_of(t, {"ModeMonitor", "MicrowaveModeMonitor", "DiffractionMonitor",
                        "GaussianOverlapMonitor", "AstigmaticGaussianOverlapMonitor",
                        "ThinLensOverlapMonitor"})) {
    m.needs_e = true;
    m.needs_h = true;
  } else if (t == "ModeTimeMonitor") {
    m.is_mode_time = true;
    m.needs_e = false;
    m.needs_h = false;
    return MonitorGroup::TIME;
  } else if (one_of(t, {"ModeSolverMonitor", "MicrowaveModeSolverMonitor"})) {
    return MonitorGroup::DROPPED;
  } else if (t == "DirectivityMonitor") {
    // Both flux and projection, so it reads the approximation flag as the projection types do.
    m.is_flux = true;
    m.projection = MONITOR_PROJECTION_ANGLE;
    m.far_field_approx = entry["far_field_approx"].as_bool();
  } else if (t == "FieldProjectionAngleMonitor") {
    m.projection = MONITOR_PROJECTION_ANGLE;
    m.far_field_approx = entry["far_field_approx"].as_bool();
  } else if (t == "FieldProjectionKSpaceMonitor") {
    m.projection = MONITOR_PROJECTION_KSPACE;
    m.far_field_approx = entry["far_field_approx"].as_bool();
  } else if (t == "FieldProjectionCartesianMonitor") {
    m.projection = MONITOR_PROJECTION_CARTESIAN;
    m.far_field_approx = entry["far_field_approx"].as_bool();
  } else if (t == "FieldStructureMonitor") {
    read_fields(entry, m);
    m.needs_e = true;
    m.needs_h = false;
    m.structure_data = true;
  } else if (one_of(t, {"PermittivityMonitor", "MediumMonitor", "PointCloudPermittivityMonitor"})) {
    m.structure_data = true;
    m.permittivity_data = true;
  }
  // A type name that matches no branch also ends here: it keeps the flags of a fresh Monitor and
  // is read as a frequency monitor.
  return MonitorGroup::FREQUENCY;
}

void read_frequency_keys(const JsonField& entry, Monitor& m, const Simulation& sim) {
  const JsonField freqs = entry["freqs"];
  const size_t count = freqs.array_size();
  m.freqs.reserve(count);
  for (size_t n = 0; n < count; ++n) m.freqs.push_back(freqs[n].as_float());

  m.apodization_start = 0.0f;
  // The default end lies two time steps past the run time: 1e-12 with a step of 1e-16 gives
  // 1.0002e-12. The sum is formed in double and rounded to float once.
  m.apodization_end = static_cast<float>(2.0 * static_cast<double>(sim.time_step) +
                                         static_cast<double>(sim.run_time));
  m.apodization_width = 1.0f;
  const JsonField apodization = entry["apodization"];
  if (apodization.is_null()) return;
  apodization.require_object();
  // Each key replaces its own default, so giving only "start" leaves end and width as set above.
  if (apodization.has_value("start")) m.apodization_start = apodization["start"].as_float();
  if (apodization.has_value("end")) m.apodization_end = apodization["end"].as_float();
  if (apodization.has_value("width")) m.apodization_width = apodization["width"].as_float();
}

void load_monitor(const JsonField& entry, Simulation& sim) {
  auto m = std::make_shared<Monitor>();
  m->name = entry["name"].as_string();
  m->type = entry["type"].as_string();
  m->colocate = entry["colocate"].as_flag();
  // The size must be stored before apply_type_row, whose planar rule counts its zeros.
  const JsonField size = entry["size"];
  size.array_size(3);
  for (size_t a = 0; a < 3; ++a) m->size[a] = size[a].as_double();

  const MonitorGroup group = apply_type_row(entry, *m, sim);
  // Has to follow apply_type_row, which sets the two members tested; for these monitors the other
  // key replaces "colocate".
  if (m->is_flux || m->projection != MONITOR_PROJECTION_NONE) {
    m->colocate = entry["use_colocated_integration"].as_flag();
  }
  switch (group) {
    case MonitorGroup::TIME: {
      m->start = entry["start"].as_float();
      m->stop = sim.run_time;
      if (entry.has_value("stop")) {
        const float stop = entry["stop"].as_float();
        // A stop beyond the run is cut to it: with a run time of 1e-12, 5e-12 becomes 1e-12 and
        // 4e-13 stays.
        m->stop = stop > sim.run_time ? sim.run_time : stop;
      }
      break;
    }
    // Leaves before the append; name, type, colocate and size were still read, so errors there are
    // still reported.
    case MonitorGroup::DROPPED: return;
    case MonitorGroup::FREQUENCY: read_frequency_keys(entry, *m, sim); break;
  }
  sim.monitors.push_back(std::move(m));
}

}  // namespace

void load_monitors(Simulation& sim) {
  sim.has_surface_field_monitor = false;
  const JsonField list = JsonField(sim.spec, "")["monitor_list"];
  if (list.is_null()) return;
  if (list.is_object()) {
    // Member values in key order.
    for (auto it = list.json().begin(); it != list.json().end(); ++it) {
      load_monitor(JsonField(it.value(), "monitor_list." + text_excerpt(it.key())), sim);
    }
    return;
  }
  const size_t count = list.array_size();
  for (size_t i = 0; i < count; ++i) load_monitor(list[i], sim);
}

}  // namespace vexlam
