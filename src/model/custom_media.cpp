#include "model/custom_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/hdf5_dataset.h"
#include "common/input_error.h"
#include "common/message_text.h"
#include "common/tolerance.h"

namespace vexlam {

namespace {

[[noreturn]] void fail_dataset(hid_t group, const char* name, const std::string& problem) {
  throw InputError(hdf5_describe(group, "dataset", name) + " " + problem);
}

// More values than the medium has room for make the input malformed; fewer
// leave the remaining defaults in place.
void require_at_most(hid_t group, const char* name, size_t have, size_t room,
                     const std::string& what) {
  if (have > room) {
    fail_dataset(
        group, name,
        "holds " + values_text(have) + "; " + what + " has room for " + std::to_string(room));
  }
}

// Fewer values than the readers use make the input malformed; the values
// beyond them are not used.
void require_at_least(hid_t group, const char* name, size_t have, size_t need,
                      const std::string& why) {
  if (have < need) {
    fail_dataset(
        group, name,
        "holds " + values_text(have) + "; " + why + " needs at least " + std::to_string(need));
  }
}

void require_not_empty(hid_t group, const char* name, size_t have) {
  if (have == 0) fail_dataset(group, name, "is empty; at least one value is needed");
}

// The partner of a paired dataset must have a value for every value of the
// dataset that sets the count.
void require_partner(hid_t group, const char* partner, size_t have, const char* leader,
                     size_t need) {
  if (have < need) {
    fail_dataset(group, partner,
                 "holds " + values_text(have) + ", fewer than the " + std::to_string(need) +
                     " of its partner \"" + leader + "\"");
  }
}

const char* const AXIS_SUFFIX[3] = {"_x", "_y", "_z"};

std::string with_axis(const char* stem, int c) { return std::string(stem) + AXIS_SUFFIX[c]; }

// The box of "inds_range" as origin and size, validated so that every index
// of the medium fits the engine's signed 32-bit cell indices and data index.
void read_box(hid_t group, std::array<int32_t, 3>& origin, std::array<int32_t, 3>& size) {
  std::vector<uint32_t> range;
  read_required_hdf5_dataset(group, "inds_range", range);
  require_at_least(group, "inds_range", range.size(), 6, "x0, x1, y0, y1, z0, z1");
  constexpr int64_t max_index = std::numeric_limits<int32_t>::max();
  int64_t points = 1;
  for (int a = 0; a < 3; ++a) {
    const int64_t lo = range[2 * a];
    const int64_t hi = range[2 * a + 1];
    if (lo > max_index || hi > max_index) {
      fail_dataset(group, "inds_range",
                   "holds the cell index " + std::to_string(std::max(lo, hi)) +
                       ", beyond the largest cell index " + std::to_string(max_index));
    }
    if (hi < lo) {
      fail_dataset(group, "inds_range",
                   "is not a box: along " + std::string(1, "xyz"[a]) + " the end " +
                       std::to_string(hi) + " is below the start " + std::to_string(lo));
    }
    origin[a] = static_cast<int32_t>(lo);
    size[a] = static_cast<int32_t>(hi - lo);
    points *= hi - lo;  // at most 2^31 per axis, checked below before it can overflow
    if (points > max_index) {
      fail_dataset(group, "inds_range",
                   "describes a box of more than " + std::to_string(max_index) +
                       " cells, more than a custom medium can index");
    }
  }
}

// An optional pair of modulation datasets: when `first` exists, it and
// `second` are read in that order and one (amplitude, phase) pair is appended
// per amplitude value; the phases must cover every amplitude.
void read_modulation(hid_t group, const std::string& first, const std::string& second,
                     bool first_is_amplitude, std::vector<std::complex<float>>& out) {
  if (!hdf5_member_exists(group, first.c_str())) return;
  std::vector<float> a, b;
  read_required_hdf5_dataset(group, first.c_str(), a);
  read_required_hdf5_dataset(group, second.c_str(), b);
  const std::vector<float>& amp = first_is_amplitude ? a : b;
  const std::vector<float>& phi = first_is_amplitude ? b : a;
  const std::string& amp_name = first_is_amplitude ? first : second;
  const std::string& phi_name = first_is_amplitude ? second : first;
  require_partner(group, phi_name.c_str(), phi.size(), amp_name.c_str(), amp.size());
  for (size_t p = 0; p < amp.size(); ++p) out.emplace_back(amp[p], phi[p]);
}

// The medium over its "inds_range" box with the values that every custom
// medium has: "eps_inf", "sigma" and the "subpixel" flags (read in that
// order, the box between the values and the flags).
std::shared_ptr<CustomMedium> read_box_values(hid_t group) {
  std::vector<float> eps_inf;
  std::vector<float> sigma;
  std::vector<bool> subpixel;
  read_required_hdf5_dataset(group, "eps_inf", eps_inf);
  read_required_hdf5_dataset(group, "sigma", sigma);
  std::array<int32_t, 3> origin{};
  std::array<int32_t, 3> size{};
  read_box(group, origin, size);
  read_required_hdf5_dataset(group, "subpixel", subpixel);

  auto medium = std::make_shared<CustomMedium>(size, origin, hdf5_describe(group, "group", ""));
  const auto points = static_cast<size_t>(medium->point_count());
  const std::string box_text = "the box of " + std::to_string(size[0]) + " x " +
                               std::to_string(size[1]) + " x " + std::to_string(size[2]) +
                               " cells (3 values per cell)";
  require_at_most(group, "eps_inf", eps_inf.size(), 3 * points, box_text);
  require_at_most(group, "sigma", sigma.size(), 3 * points, box_text);
  require_at_most(group, "subpixel", subpixel.size(), 3, "a medium (one flag per component)");
  std::copy(eps_inf.begin(), eps_inf.end(), medium->eps_inf.begin());
  std::copy(sigma.begin(), sigma.end(), medium->sigma.begin());
  for (size_t c = 0; c < subpixel.size(); ++c) medium->subpixel[c] = subpixel[c];
  return medium;
}

// "subpixel_identifier": its first value.
void read_identifier(hid_t group, CustomMedium& medium) {
  std::vector<uint32_t> identifier;
  read_required_hdf5_dataset(group, "subpixel_identifier", identifier);
  require_not_empty(group, "subpixel_identifier", identifier.size());
  medium.subpixel_identifier = identifier[0];
}

// The poles of component c from "pole_ar", "pole_ai", "pole_ci", "pole_cr"
// with the component's suffix, pole-major over the medium's points.
void read_component_poles(hid_t group, int c, size_t points, std::vector<Pole>& list) {
  const std::string names[4] = {with_axis("pole_ar", c), with_axis("pole_ai", c),
                                with_axis("pole_ci", c), with_axis("pole_cr", c)};
  std::vector<float> ar, ai, ci, cr;
  read_required_hdf5_dataset(group, names[0].c_str(), ar);
  read_required_hdf5_dataset(group, names[1].c_str(), ai);
  read_required_hdf5_dataset(group, names[2].c_str(), ci);
  read_required_hdf5_dataset(group, names[3].c_str(), cr);
  require_partner(group, names[1].c_str(), ai.size(), names[0].c_str(), ar.size());
  require_partner(group, names[2].c_str(), ci.size(), names[0].c_str(), ar.size());
  require_partner(group, names[3].c_str(), cr.size(), names[0].c_str(), ar.size());
  // Pole-major: value k N + p is pole k at point p; a partial last pole is
  // not used.
  const size_t pole_count = points == 0 ? 0 : ar.size() / points;
  list.resize(pole_count);
  for (size_t k = 0; k < pole_count; ++k) {
    Pole& pole = list[k];
    pole.a.resize(points);
    pole.c.resize(points);
    const size_t base = k * points;
    for (size_t p = 0; p < points; ++p) {
      pole.a[p] = {ar[base + p], ai[base + p]};
      pole.c[p] = {cr[base + p], ci[base + p]};
    }
  }
}

// The "dispersive" flags and the poles of every component they name.
void read_poles(hid_t group, CustomMedium& medium) {
  std::vector<bool> dispersive;
  read_required_hdf5_dataset(group, "dispersive", dispersive);
  require_at_least(group, "dispersive", dispersive.size(), 3, "one flag per component");
  const auto points = static_cast<size_t>(medium.point_count());
  for (int c = 0; c < 3; ++c) {
    if (dispersive[c]) read_component_poles(group, c, points, medium.poles[c]);
  }
}

// "modulation_frequency" and, for every component modulated, its eps and
// sigma modulation pairs.
void read_modulations(hid_t group, CustomMedium& medium) {
  std::vector<float> modulation;
  read_required_hdf5_dataset(group, "modulation_frequency", modulation);
  require_at_most(group, "modulation_frequency", modulation.size(), 3,
                  "a medium (one value per component)");
  for (size_t c = 0; c < modulation.size(); ++c) medium.modulation_frequency[c] = modulation[c];
  for (int c = 0; c < 3; ++c) {
    if (!(std::fabs(medium.modulation_frequency[c]) >= FLOAT_EPSILON)) continue;
    // The eps pair is keyed by its amplitudes, the sigma pair by its phases;
    // the two are independent.
    read_modulation(group, with_axis("eps_modulate_amp", c), with_axis("eps_modulate_phi", c), true,
                    medium.eps_modulation[c]);
    read_modulation(group, with_axis("sigma_modulate_phi", c), with_axis("sigma_modulate_amp", c),
                    false, medium.sigma_modulation[c]);
  }
}

// The optional nonlinear values: "nonlinear_spec_numiters" and, when it is
// not zero, every other "nonlinear_spec_..." value present.
void read_nonlinear_spec(hid_t group, NonlinearSpec& spec) {
  if (!hdf5_member_exists(group, "nonlinear_spec_numiters")) return;
  std::vector<float> values;
  read_required_hdf5_dataset(group, "nonlinear_spec_numiters", values);
  require_not_empty(group, "nonlinear_spec_numiters", values.size());
  spec.numiters = values[0];
  if (!(std::fabs(spec.numiters) > FLOAT_EPSILON)) return;
  const std::pair<const char*, float*> others[13] = {{"nonlinear_spec_freq0_set", &spec.freq0_set},
                                                     {"nonlinear_spec_freq0", &spec.freq0},
                                                     {"nonlinear_spec_n0_set", &spec.n0_set},
                                                     {"nonlinear_spec_n0", &spec.n0},
                                                     {"nonlinear_spec_chi3", &spec.chi3},
                                                     {"nonlinear_spec_n2", &spec.n2},
                                                     {"nonlinear_spec_beta", &spec.beta},
                                                     {"nonlinear_spec_tau", &spec.tau},
                                                     {"nonlinear_spec_sigma", &spec.sigma},
                                                     {"nonlinear_spec_e_e", &spec.e_e},
                                                     {"nonlinear_spec_e_h", &spec.e_h},
                                                     {"nonlinear_spec_c_e", &spec.c_e},
                                                     {"nonlinear_spec_c_h", &spec.c_h}};
  for (const auto& [name, target] : others) {
    if (!hdf5_member_exists(group, name)) continue;
    read_required_hdf5_dataset(group, name, values);
    require_not_empty(group, name, values.size());
    *target = values[0];
  }
}

// The optional "clamp_sides": any count other than six means no clamping.
void read_clamp_sides(hid_t group, CustomMedium& medium) {
  if (!hdf5_member_exists(group, "clamp_sides")) return;
  std::vector<bool> clamp;
  read_required_hdf5_dataset(group, "clamp_sides", clamp);
  if (clamp.size() == 6) {
    for (int s = 0; s < 6; ++s) medium.clamp_sides[s] = clamp[s];
  }
}

// One "custom_NNNN" group, its datasets read in a fixed order so that the
// first malformed one is the one reported.
std::shared_ptr<CustomMedium> read_custom_medium(hid_t group) {
  std::shared_ptr<CustomMedium> medium = read_box_values(group);
  read_identifier(group, *medium);
  read_poles(group, *medium);
  read_modulations(group, *medium);
  read_nonlinear_spec(group, medium->nonlinear_spec);
  read_clamp_sides(group, *medium);
  return medium;
}

}  // namespace

std::string custom_medium_group_name(int32_t v) {
  char name[32];
  std::snprintf(name, sizeof name, "custom_%04d", static_cast<int>(v));
  return name;
}

CustomMediaList load_custom_media(const char* hdf5_path) {
  CustomMediaList result;
  Hdf5Handle file = open_hdf5_input_file(hdf5_path, "HDF5 input file");
  // No custom media at all is the common case: tested without an HDF5 report.
  if (!hdf5_member_exists(file.get(), "custom_medium")) return result;
  Hdf5Handle root(H5Gopen(file.get(), "custom_medium", H5P_DEFAULT));
  if (!root || !hdf5_member_exists(root.get(), "istr_ind")) return result;
  std::vector<int32_t> istr_ind;
  if (!read_hdf5_dataset(root.get(), "istr_ind", istr_ind) || istr_ind.empty()) return result;
  for (size_t n = 1; n < istr_ind.size(); ++n) {
    if (istr_ind[n] <= istr_ind[n - 1]) {
      fail_dataset(root.get(), "istr_ind",
                   "is not increasing: value " + std::to_string(istr_ind[n]) + " at position " +
                       std::to_string(n) + " follows " + std::to_string(istr_ind[n - 1]));
    }
  }

  result.media.reserve(istr_ind.size());
  for (int32_t v : istr_ind) {
    const std::string name = custom_medium_group_name(v);
    if (!hdf5_member_exists(root.get(), name.c_str())) {
      throw InputError(hdf5_describe(root.get(), "group", name) +
                       " is missing; \"istr_ind\" lists " + std::to_string(v));
    }
    Hdf5Handle group(H5Gopen(root.get(), name.c_str(), H5P_DEFAULT));
    if (!group) {
      throw InputError(hdf5_describe(root.get(), "group", name) + " cannot be opened");
    }
    result.media.push_back(read_custom_medium(group.get()));
  }
  result.istr_ind = std::move(istr_ind);
  return result;
}

}  // namespace vexlam
