#include "model/medium_loader.h"

#include "model/json_reader.h"

namespace vexlam {

namespace {

bool type_is(const JsonField& entry, const char* text) {
  const JsonField type = entry["type"];
  return type.is_string() && type.json().get_ref<const std::string&>() == text;
}

// One pole entry [a.re, a.im, c.re, c.im] as a single-point Pole.
Pole read_pole(const JsonField& entry) {
  entry.array_size(4);
  Pole pole;
  // size_t{0} instead of a bare 0, which is also a null pointer constant and could match the
  // lookup by key.
  pole.a.emplace_back(entry[size_t{0}].as_float(), entry[size_t{1}].as_float());
  pole.c.emplace_back(entry[size_t{2}].as_float(), entry[size_t{3}].as_float());
  return pole;
}

// Paired by position with the fields array in read_nonlinear_spec: a key moved here without the
// same change there puts values into the wrong member.
constexpr const char* NONLINEAR_KEYS[14] = {"numiters", "freq0_set", "freq0", "n0_set", "n0",
                                            "chi3",     "n2",        "beta",  "tau",    "sigma",
                                            "e_e",      "e_h",       "c_e",   "c_h"};

void read_nonlinear_spec(const JsonField& spec, NonlinearSpec& out) {
  float* fields[14] = {&out.numiters, &out.freq0_set, &out.freq0, &out.n0_set, &out.n0,
                       &out.chi3,     &out.n2,        &out.beta,  &out.tau,    &out.sigma,
                       &out.e_e,      &out.e_h,       &out.c_e,   &out.c_h};
  spec.require_object();
  for (int n = 0; n < 14; ++n) *fields[n] = spec[NONLINEAR_KEYS[n]].as_float();
}

}  // namespace

void load_medium_component(int c, const nlohmann::json& entry_json, MediumModel& medium,
                           const std::string& where) {
  const JsonField entry(entry_json, where);
  const JsonField permittivity = entry["permittivity"];
  const JsonField conductivity = entry["conductivity"];
  const auto index = static_cast<size_t>(c);
  // The form of both keys follows "permittivity" alone: one element means a
  // single number for every component.
  if (!permittivity.is_null() && permittivity.json().size() == 1) {
    // nlohmann::json reports size() 1 for a plain number. With "permittivity" 2.25, the call for
    // each component stores 2.25 at its own index, and "conductivity" is read as a single number
    // too.
    medium.eps_inf[index] = permittivity.as_float();
    medium.sigma[index] = conductivity.as_float();
  } else {
    medium.eps_inf[index] = permittivity[index].as_float();
    medium.sigma[index] = conductivity[index].as_float();
  }

  const JsonField list = entry["poles"][index];
  if (list.is_null()) return;
  const size_t count = list.array_size();
  // Also guards the lossy-metal branch, where count - 1 would wrap around for an empty list.
  if (count == 0) return;
  if (type_is(entry, "LossyMetal")) {
    // The first list of a lossy metal is its surface data: the scalar in the
    // last entry, the poles before it. The other two lists are not used.
    if (c != 0) return;
    // With three entries, entry 2 gives the scalar and entries 0 and 1 become poles.
    medium.lossy_metal_scalar = list[count - 1][size_t{0}].as_float();
    for (size_t n = 0; n + 1 < count; ++n) medium.lossy_metal_poles.push_back(read_pole(list[n]));
  } else {
    for (size_t n = 0; n < count; ++n) medium.poles[index].push_back(read_pole(list[n]));
  }
}

std::shared_ptr<MediumModel> load_medium(const nlohmann::json& entry_json,
                                         const std::string& where) {
  const JsonField entry(entry_json, where);
  entry.require_object();
  auto medium = std::make_shared<UniformMedium>(3, MEDIUM, where);

  bool penetrable = false;
  if (entry.has_value("penetrable")) penetrable = entry["penetrable"].as_bool();

  if (type_is(entry, "Medium") || type_is(entry, "LossyMetal")) {
    for (int c = 0; c < 3; ++c) load_medium_component(c, entry_json, *medium, where);
    if (type_is(entry, "LossyMetal") && !penetrable) set_component_kinds(*medium, LOSSY_METAL);
  } else if (type_is(entry, "PEC")) {
    set_component_kinds(*medium, PEC);
  } else if (type_is(entry, "PMC")) {
    set_component_kinds(*medium, PMC);
  } else if (type_is(entry, "Custom")) {
    set_component_kinds(*medium, CUSTOM);
  } else if (type_is(entry, "Anisotropic")) {
    const JsonField comp_types = entry["comp_types"];
    if (!comp_types.is_null()) {
      const size_t count = comp_types.array_size();
      for (size_t c = 0; c < 3 && c < count; ++c) {
        const std::string kind = comp_types[c].as_string();
        if (kind == "PEC") {
          set_component_kinds(*medium, PEC);
          break;
        }
        if (kind == "PMC") {
          set_component_kinds(*medium, PMC);
          break;
        }
        if (kind == "Medium") {
          medium->component_kind[c] = MEDIUM;
          load_medium_component(static_cast<int>(c), entry_json, *medium, where);
        }
      }
    }
  } else if (type_is(entry, "FullyAnisotropic")) {
    set_component_kinds(*medium, FULLY_ANISOTROPIC);
    medium->eps_inf.resize(9, 0.0f);
    medium->sigma.resize(9, 0.0f);
    const JsonField permittivity = entry["permittivity"];
    const JsonField conductivity = entry["conductivity"];
    permittivity.array_size(9);
    conductivity.array_size(9);
    for (size_t n = 0; n < 9; ++n) {
      medium->eps_inf[n] = permittivity[n].as_float();
      medium->sigma[n] = conductivity[n].as_float();
    }
  }

  if (entry.has_value("nonlinear_spec")) {
    read_nonlinear_spec(entry["nonlinear_spec"], medium->nonlinear_spec);
  }
  return medium;
}

}  // namespace vexlam
