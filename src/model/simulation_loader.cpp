#include "model/simulation_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fatal_error.h"
#include "common/input_error.h"
#include "common/json_excerpt.h"
#include "common/message_text.h"
#include "common/regular_file.h"
#include "common/tolerance.h"
#include "geometry/geometry_loader.h"
#include "geometry/transform.h"
#include "model/custom_media.h"
#include "model/json_reader.h"
#include "model/medium_loader.h"
#include "model/simulation.h"

namespace vexlam {

void replace_infinity_strings(nlohmann::json& value) {
  if (!value.is_structured()) return;
  // An explicit stack: documents may nest deeper than the call stack allows.
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* current = pending.back();
    pending.pop_back();
    for (nlohmann::json& member : *current) {
      if (member.is_string()) {
        if (member.get_ref<const std::string&>() == "Infinity") member = 1e20;
      } else if (member.is_structured()) {
        pending.push_back(&member);
      }
    }
  }
}

std::string json_string_or(const nlohmann::json& value, const char* key,
                           const std::string& default_text, const std::string& where) {
  if (!value.is_object()) return default_text;
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return default_text;
  const JsonField field(*it, where.empty() ? std::string(key) : where + "." + key);
  return field.as_string();
}

void load_internal_absorbers(Simulation& sim) {
  const JsonField list = JsonField(sim.spec, "")["internal_absorbers"];
  if (list.is_null()) return;
  const size_t count = list.array_size();
  for (size_t n = 0; n < count; ++n) {
    const JsonField entry = list[n];
    auto absorber = std::make_shared<InternalAbsorber>();
    const JsonField size = entry["size"];
    size.array_size(3);
    double s[3];
    for (size_t a = 0; a < 3; ++a) s[a] = size[a].as_double();
    // The last component that is exactly zero wins.
    for (int a = 0; a < 3; ++a) {
      if (s[a] == 0.0) absorber->normal_axis = a;
    }
    absorber->direction = entry["direction"].as_string() == "+" ? 1 : -1;
    sim.internal_absorbers.push_back(std::move(absorber));
  }
}

namespace {

// How much of the JSON library's own message a rejection line shows.
constexpr std::size_t PARSER_MESSAGE_BYTES = 512;

nlohmann::json parse_simulation_json(const char* json_path) {
  const std::string text = read_regular_file(json_path, "simulation specification");
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw InputError("the simulation specification " + path_in_quotes(json_path) + " is empty");
  }
  try {
    return nlohmann::json::parse(text, nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message quotes the text it last read, which may hold
    // anything the file holds.
    throw InputError("the simulation specification " + path_in_quotes(json_path) +
                     " is not valid JSON: " + text_excerpt(e.what(), PARSER_MESSAGE_BYTES));
  }
}

// The accepted texts of one material class, in the order they are tried.
SubpixelMethod read_subpixel_method(const JsonField& methods, const char* name,
                                    SubpixelMethods& out) {
  const JsonField entry = methods[name];
  if (entry.is_null()) {
    fatal_internal_error("%s is missing; every material class needs its subpixel method",
                         entry.path().c_str());
  }
  entry.require_object();
  const JsonField type_field = entry["type"];
  if (!type_field.is_string()) {
    fatal_internal_error(
        "%s is %s; it must be the text of a subpixel method", type_field.path().c_str(),
        type_field.is_null() ? "missing" : json_excerpt(type_field.json()).c_str());
  }
  const std::string& type = type_field.json().get_ref<const std::string&>();
  const std::string cls(name);
  if (cls == "dielectric") {
    if (type == "PolarizedAveraging") return SUBPIXEL_POLARIZED_AVERAGING;
    if (type == "Staircasing") return SUBPIXEL_STAIRCASING;
    if (type == "ContourPathAveraging") return SUBPIXEL_CONTOUR_PATH_AVERAGING;
  } else if (cls == "metal" || cls == "lossy_metal") {
    if (type == "VolumetricAveraging") {
      return entry["staircase_normal_component"].as_bool() ? SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL
                                                           : SUBPIXEL_VOLUMETRIC_AVERAGING;
    }
    if (type == "Staircasing") return SUBPIXEL_STAIRCASING;
    if (cls == "lossy_metal" && type == "SurfaceImpedance") {
      out.lossy_metal_edge_singularity_correction = entry["edge_singularity_correction"].as_bool();
      return SUBPIXEL_SURFACE_IMPEDANCE;
    }
  } else if (cls == "pec") {
    if (type == "Staircasing") return SUBPIXEL_STAIRCASING;
    if (type == "HeuristicPECStaircasing") return SUBPIXEL_HEURISTIC_PEC_STAIRCASING;
    if (type == "PECConformal") {
      out.pec_edge_singularity_correction = entry["edge_singularity_correction"].as_bool();
      return SUBPIXEL_PEC_CONFORMAL;
    }
  } else if (cls == "pmc") {
    if (type == "Staircasing") return SUBPIXEL_STAIRCASING;
    if (type == "HeuristicPECStaircasing") return SUBPIXEL_HEURISTIC_PEC_STAIRCASING;
  }
  fatal_internal_error("%s %s is not a subpixel method of the class \"%s\"",
                       type_field.path().c_str(), json_excerpt(type_field.json()).c_str(), name);
}

void read_subpixel_methods(const JsonField& root, SubpixelMethods& out) {
  const JsonField methods = root["subpixel_method"];
  // Without the object every method text is missing.
  if (methods.is_null()) {
    fatal_internal_error(
        "\"subpixel_method\" is missing; it must name the method of the classes "
        "\"dielectric\", \"metal\", \"pec\", \"lossy_metal\" and \"pmc\"");
  }
  methods.require_object();
  out.dielectric = read_subpixel_method(methods, "dielectric", out);
  out.metal = read_subpixel_method(methods, "metal", out);
  out.pec = read_subpixel_method(methods, "pec", out);
  out.lossy_metal = read_subpixel_method(methods, "lossy_metal", out);
  out.pmc = read_subpixel_method(methods, "pmc", out);
}

void read_extrusion_clipping(const JsonField& root, Simulation& sim) {
  // Present means read: a null value there is not accepted.
  if (!root.has("apply_extrusion_bounds") || !root.has("extrusion_clipping_bounds")) return;
  const JsonField apply = root["apply_extrusion_bounds"];
  const JsonField planes = root["extrusion_clipping_bounds"];
  ClippingBounds& clip = sim.extrusion_clipping;
  for (size_t i = 0; i < 3; ++i) {
    clip.apply[2 * i] = apply[size_t{0}][i].as_bool();
    clip.apply[2 * i + 1] = apply[size_t{1}][i].as_bool();
    clip.bounds[i][0] = planes[size_t{0}][i].as_double();
    clip.bounds[i][1] = planes[size_t{1}][i].as_double();
  }
  for (int s = 0; s < 6; ++s) {
    clip.tolerance[s] = ulp_tolerance(std::max(1.0, std::fabs(clip.bounds[s / 2][s % 2])));
  }
  for (int i = 0; i < 3; ++i) {
    if (sim.periodic_boundary[i] && (clip.apply[2 * i] || clip.apply[2 * i + 1])) {
      fatal_internal_error(
          "\"apply_extrusion_bounds\" clips the %c axis, which \"periodic_boundary\" makes "
          "periodic; extrusion clipping is not accepted on a periodic axis",
          "xyz"[i]);
    }
  }
  const double t = sim.bounds_tolerance;
  for (int i = 0; i < 3; ++i) {
    const double s0 = sim.simulation_bounds[i][0];
    const double s1 = sim.simulation_bounds[i][1];
    const double c0 = clip.bounds[i][0];
    const double c1 = clip.bounds[i][1];
    const char x = "xyz"[i];
    const auto below_bounds = [&] {
      fatal_internal_error(
          "the %c minimum of \"extrusion_clipping_bounds\" (%s) lies below the simulation "
          "bounds (%c from %s) by more than their tolerance %s",
          x, NumberText(c0).c_str(), x, NumberText(s0).c_str(), NumberText(t).c_str());
    };
    const auto above_bounds = [&] {
      fatal_internal_error(
          "the %c maximum of \"extrusion_clipping_bounds\" (%s) lies above the simulation "
          "bounds (%c up to %s) by more than their tolerance %s",
          x, NumberText(c1).c_str(), x, NumberText(s1).c_str(), NumberText(t).c_str());
    };
    if (clip.apply[2 * i]) {
      if (s0 - t > c0) below_bounds();
      if (clip.apply[2 * i + 1]) {
        if (c1 > s1 + t) above_bounds();
        // Written so that NaN does not trigger it.
        if (c0 >= c1) {
          fatal_internal_error(
              "the %c minimum of \"extrusion_clipping_bounds\" (%s) is not below its "
              "maximum (%s)",
              x, NumberText(c0).c_str(), NumberText(c1).c_str());
        }
      }
    } else if (clip.apply[2 * i + 1]) {
      if (c1 > s1 + t) above_bounds();
    }
  }
}

// The "type" of a rejected structure as its message shows it.
std::string type_text_for_message(const nlohmann::json& entry) {
  if (!entry.is_object()) return "<unknown>";
  auto it = entry.find("type");
  if (it == entry.end() || it->is_null()) return "<unknown>";
  if (it->is_string()) return text_excerpt(it->get_ref<const std::string&>());
  if (it->is_primitive()) return json_excerpt(*it);
  return it->is_array() ? "<array>" : "<object>";
}

// Position of a custom structure's medium among the custom media: the first
// "istr_ind" value not less than str_index, searched from where the previous
// custom structure's search ended.
size_t find_custom_medium(const std::vector<int32_t>& istr_ind, size_t& search_start,
                          int32_t str_index, const std::string& where) {
  const auto begin = istr_ind.begin();
  const auto it = std::lower_bound(begin + static_cast<std::ptrdiff_t>(search_start),
                                   istr_ind.end(), str_index);
  if (it == istr_ind.end() || *it != str_index) {
    const bool earlier = std::binary_search(begin, istr_ind.end(), str_index);
    throw InputError(where + ": \"str_index\" " + std::to_string(str_index) +
                     (earlier ? " of a custom medium structure comes after a custom structure with "
                                "a larger \"str_index\"; custom structures must appear in "
                                "increasing \"str_index\" order"
                              : " of a custom medium structure is not listed in "
                                "\"custom_medium/istr_ind\" of the HDF5 input"));
  }
  search_start = static_cast<size_t>(it - begin);
  return search_start;
}

// How the loaded media are counted, as the structures' medium indices need
// it: the media from "medium_list" come first in sim.media, the custom media
// of the HDF5 input after them.
struct MediaCounts {
  size_t medium_list_count = 0;
  std::vector<int32_t> istr_ind;  // the custom media's structure indices
};

// The medium index a structure carries: the special codes for uniformly
// PEC, PMC and vacuum media, and the position of a custom structure's own
// medium. A "mat_index" that is no medium position and none of the
// background, PEC and PMC codes throws.
int32_t remap_medium_index(const Simulation& sim, int32_t index, int32_t str_index,
                           const MediaCounts& media, size_t& custom_search_start,
                           const std::string& where) {
  const size_t medium_list_count = media.medium_list_count;
  const size_t custom_count = sim.media.size() - medium_list_count;
  if (!is_medium_position(index)) {
    // Beyond the positions only the codes a structure may carry name a
    // medium; anything else (a negative value, the engine's "no medium",
    // an unassigned code, a value past 16 bits) would reach the engine as
    // an index of nothing.
    if (index == MEDIUM_INDEX_BACKGROUND || index == MEDIUM_INDEX_PEC ||
        index == MEDIUM_INDEX_PMC) {
      return index;
    }
    throw InputError(where + ": \"mat_index\" " + std::to_string(index) +
                     " is neither a medium position (0 to " +
                     std::to_string(MEDIUM_INDEX_LAST_POSITION) + ") nor one of the codes " +
                     std::to_string(MEDIUM_INDEX_BACKGROUND) + " (background), " +
                     std::to_string(MEDIUM_INDEX_PEC) + " (PEC), " +
                     std::to_string(MEDIUM_INDEX_PMC) + " (PMC)");
  }
  if (static_cast<size_t>(index) >= sim.media.size()) {
    std::string of = custom_count == 0
                         ? "the " + std::to_string(medium_list_count) + " in \"medium_list\""
                         : "the " + std::to_string(sim.media.size()) + " loaded (" +
                               std::to_string(medium_list_count) + " in \"medium_list\", " +
                               std::to_string(custom_count) + " custom)";
    throw InputError(where + ": \"mat_index\" " + std::to_string(index) + " is not a medium of " +
                     of);
  }
  const MediumModel& medium = *sim.media[static_cast<size_t>(index)];
  const ComponentKind kind = medium.component_kind[0];
  if (!medium.is_uniformly(kind)) return index;
  switch (kind) {
    case PEC: return MEDIUM_INDEX_PEC;
    case PMC: return MEDIUM_INDEX_PMC;
    case MEDIUM: return is_vacuum_medium(medium) ? MEDIUM_INDEX_BACKGROUND : index;
    case CUSTOM:
      return static_cast<int32_t>(medium_list_count + find_custom_medium(media.istr_ind,
                                                                         custom_search_start,
                                                                         str_index, where));
    default: return index;
  }
}

// Parses the simulation description into sim.spec, with "Infinity"
// strings as numbers; anything but a JSON object throws.
void parse_description(Simulation& sim, const char* json_path) {
  sim.spec = parse_simulation_json(json_path);
  replace_infinity_strings(sim.spec);
  if (!sim.spec.get().is_object()) {
    throw InputError("the simulation specification " + path_in_quotes(json_path) +
                     " is not a JSON object but " + describe_json_value(sim.spec));
  }
}

// "version", the run time, shutoff and Courant settings, and "symmetry".
void read_run_settings(const JsonField& root, Simulation& sim) {
  sim.version = root["version"].as_string();
  sim.run_time = root["run_time"].as_float();
  sim.shutoff = root["shutoff"].as_float();
  sim.courant = root["courant"].as_float();
  sim.courant_scaling = root["courant_scaling"].as_float();
  const JsonField symmetry = root["symmetry"];
  symmetry.array_size(3);
  for (size_t i = 0; i < 3; ++i) sim.symmetry[i] = symmetry[i].as_int32();
}

// The optional "normalize_index", the time step and step count, the
// fixed-angle axis (a number, its integer part's low 8 bits) and the
// optional "relax_courant".
void read_stepping_settings(const JsonField& root, Simulation& sim) {
  if (root.has_value("normalize_index")) sim.normalize_index = root["normalize_index"].as_int32();
  sim.time_step = root["time_step"].as_float();
  sim.total_time_steps = root["total_time_steps"].as_int32();
  // as_float refuses what no float holds, so the value is finite.
  sim.fixed_angle_axis =
      static_cast<int8_t>(low_bits_of_integer_part(root["fixed_angle_axis"].as_float(), 8));
  if (root.has("relax_courant")) sim.relax_courant = root["relax_courant"].as_bool();
}

// The fixed-angle direction and centre, the periodic axes and the
// simulation bounds, read axis by axis, with the simulation's size and the
// bounds tolerance that follow from the bounds.
void read_angle_and_bounds(const JsonField& root, Simulation& sim) {
  const JsonField dir = root["fixed_angle_dir"];
  const JsonField center = root["fixed_angle_center"];
  const JsonField periodic = root["periodic_boundary"];
  const JsonField bounds = root["simulation_bounds"];
  double largest_bound = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    sim.fixed_angle_dir[i] = dir[i].as_float();
    sim.fixed_angle_center[i] = center[i].as_float();
    sim.periodic_boundary[i] = periodic[i].as_bool();
    sim.simulation_bounds[i][0] = bounds[size_t{0}][i].as_double();
    sim.simulation_bounds[i][1] = bounds[size_t{1}][i].as_double();
    sim.simulation_size[i] = sim.simulation_bounds[i][1] - sim.simulation_bounds[i][0];
    largest_bound = std::max({largest_bound, std::fabs(sim.simulation_bounds[i][0]),
                              std::fabs(sim.simulation_bounds[i][1])});
  }
  sim.bounds_tolerance = ulp_tolerance(largest_bound);
}

// Loads "medium_list" and then the HDF5 input's custom media into
// sim.media, notes a fully anisotropic medium, and checks the count and
// every medium's component kinds.
MediaCounts load_media(const JsonField& root, const char* hdf5_path, Simulation& sim) {
  MediaCounts counts;
  sim.has_fully_anisotropic = false;
  const JsonField medium_list = root["medium_list"];
  counts.medium_list_count = medium_list.is_null() ? 0 : medium_list.array_size();
  for (size_t n = 0; n < counts.medium_list_count; ++n) {
    const JsonField entry = medium_list[n];
    sim.media.push_back(load_medium(entry.json(), entry.path()));
    if (sim.media.back()->component_kind[0] == FULLY_ANISOTROPIC) sim.has_fully_anisotropic = true;
  }
  CustomMediaList custom = load_custom_media(hdf5_path);
  for (auto& medium : custom.media) sim.media.push_back(std::move(medium));
  if (sim.media.size() > static_cast<size_t>(MEDIUM_INDEX_LAST_POSITION) + 1) {
    throw InputError("there are " + std::to_string(sim.media.size()) +
                     " media (\"medium_list\" and custom media); at most " +
                     std::to_string(MEDIUM_INDEX_LAST_POSITION + 1) + " can be indexed");
  }
  for (const auto& medium : sim.media) check_component_kinds(*medium);
  counts.istr_ind = std::move(custom.istr_ind);
  return counts;
}

// Loads one "struct_list" entry into sim.structures with its public index.
// Returns false, after writing the rejection line, when its geometry is
// unsupported or malformed.
bool load_structure(const JsonField& entry, const MediaCounts& media, const Transform& identity,
                    size_t& custom_search_start, Simulation& sim) {
  const std::string& where = entry.path();
  const std::string name = json_string_or(entry.json(), "name", "", where);
  const int32_t str_index = entry["str_index"].as_int32();
  const int32_t mat_index = entry["mat_index"].as_int32();

  // The geometry loader reports its own failures (naming the entry's path)
  // and gives a null geometry for them.
  const std::shared_ptr<Geometry> geometry =
      load_geometry(entry.json(), identity, GeometryLoadOptions{1.0, true, where, name});
  if (!geometry) {
    // Written whole, so that a name holding a NUL character is not cut off.
    const std::string line = "Error loading structure index " + std::to_string(str_index) +
                             " (name='" + text_excerpt(name) + "', type='" +
                             type_text_for_message(entry.json()) +
                             "'): unsupported or malformed geometry; rejecting simulation.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return false;
  }

  auto structure = std::make_shared<Structure>();
  structure->geometry = geometry;
  structure->is_modal_pec_frame = name.rfind(MODAL_PEC_FRAME_PREFIX, 0) == 0;

  sim.public_str_indices.push_back(
      entry.has("public_str_index") ? entry["public_str_index"].as_int32() : -1);

  structure->medium_index =
      remap_medium_index(sim, mat_index, str_index, media, custom_search_start, where);
  sim.structures.push_back(std::move(structure));
  return true;
}

// Loads every "struct_list" entry in order; false when one was rejected.
bool load_structures(const JsonField& root, const MediaCounts& media, Simulation& sim) {
  const JsonField struct_list = root["struct_list"];
  const size_t struct_count = struct_list.is_null() ? 0 : struct_list.array_size();
  size_t custom_search_start = 0;
  const Transform identity;
  for (size_t n = 0; n < struct_count; ++n) {
    if (!load_structure(struct_list[n], media, identity, custom_search_start, sim)) return false;
  }
  return true;
}

// Which of the engine's passes the request needs: conformal metal (PEC
// present with the conformal method, or a lossy metal with surface
// impedance), PMC, and the merge of media sharing a subpixel identifier.
void note_needed_passes(Simulation& sim) {
  bool pec_structure = false;
  bool pmc_structure = false;
  for (const auto& s : sim.structures) {
    pec_structure = pec_structure || s->medium_index == MEDIUM_INDEX_PEC;
    pmc_structure = pmc_structure || s->medium_index == MEDIUM_INDEX_PMC;
  }
  bool pec_medium = false;
  bool pmc_medium = false;
  bool lossy_medium = false;
  bool identifiers = false;
  for (const auto& m : sim.media) {
    pec_medium = pec_medium || m->has_component(PEC);
    pmc_medium = pmc_medium || m->has_component(PMC);
    lossy_medium = lossy_medium || m->has_component(LOSSY_METAL);
    identifiers = identifiers || m->subpixel_identifier != 0;
  }
  const SubpixelMethods& methods = sim.subpixel_method;
  if (methods.pec == SUBPIXEL_PEC_CONFORMAL && (pec_structure || pec_medium)) {
    sim.has_conformal_metal = true;
  } else {
    sim.has_conformal_metal = methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE && lossy_medium;
  }
  sim.has_pmc = pmc_structure || pmc_medium;
  if (identifiers) sim.has_subpixel_identifiers = true;
}

// Loads the whole request's description in the order its parts are checked,
// so that the first fault met is the one reported. Returns -1 for a rejected
// geometry (its line already written), 0 otherwise; other faults throw.
int load_steps(Simulation& sim, const char* json_path, const char* hdf5_path) {
  parse_description(sim, json_path);
  const JsonField root(sim.spec, "");
  read_run_settings(root, sim);
  read_subpixel_methods(root, sim.subpixel_method);
  read_stepping_settings(root, sim);
  read_angle_and_bounds(root, sim);
  read_extrusion_clipping(root, sim);
  const MediaCounts media = load_media(root, hdf5_path, sim);
  if (!load_structures(root, media, sim)) return -1;
  note_needed_passes(sim);
  load_sources(sim);
  load_monitors(sim);
  load_internal_absorbers(sim);
  return 0;
}

}  // namespace

int load_simulation(Simulation& sim, const char* json_path, const char* hdf5_path) {
  try {
    return load_steps(sim, json_path, hdf5_path);
  } catch (const InputError& e) {
    std::fprintf(stderr, "Error: %s.\n", e.what());
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "Error: simulation specification %s: %s.\n",
                 path_in_quotes(json_path).c_str(),
                 text_excerpt(e.what(), PARSER_MESSAGE_BYTES).c_str());
  }
  std::fflush(stderr);
  return -1;
}

}  // namespace vexlam
