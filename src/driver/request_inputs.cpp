#include "driver/request_inputs.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fatal_error.h"
#include "common/hdf5_dataset.h"
#include "common/input_error.h"
#include "common/message_text.h"
#include "common/regular_file.h"

namespace vexlam {

namespace {

// A value read from a dataset, for messages.
std::string value_text(float v) { return NumberText(v).c_str(); }

// The first six values of a member group's "span_inds": the dataset must
// open and be of the integer class (else the fatal exit) and hold at least
// six values.
void read_span(hid_t member, Subdomain& sub) {
  const std::string dataset_text = hdf5_describe(member, "dataset", "span_inds");
  Hdf5Handle dataset(H5Dopen(member, "span_inds", H5P_DEFAULT));
  if (!dataset) {
    fatal_internal_error("%s is missing or cannot be opened; every subdomain group needs one",
                         dataset_text.c_str());
  }
  {
    Hdf5Handle type(H5Dget_type(dataset.get()));
    const H5T_class_t type_class = type ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    if (type_class != H5T_INTEGER) {
      fatal_internal_error("%s holds %s values; the span indices must be an integer dataset",
                           dataset_text.c_str(), hdf5_class_name(type_class));
    }
  }
  hssize_t count = -1;
  {
    Hdf5Handle space(H5Dget_space(dataset.get()));
    if (space) count = H5Sget_simple_extent_npoints(space.get());
  }
  if (count < 0) fatal_internal_error("%s: its size cannot be read", dataset_text.c_str());
  if (count < 6) {
    throw InputError(dataset_text + " holds " + values_text(static_cast<size_t>(count)) +
                     "; it needs six: x0, x1, y0, y1, z0, z1");
  }
  std::vector<int32_t> values(static_cast<size_t>(count));
  if (H5Dread(dataset.get(), H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
    fatal_internal_error("%s cannot be read as 32-bit integers", dataset_text.c_str());
  }
  for (int i = 0; i < 6; ++i) sub.span_inds[i] = values[static_cast<size_t>(i)];
}

}  // namespace

std::vector<Subdomain> read_subdomains(const char* hdf5_path) {
  std::vector<Subdomain> subdomains;
  Hdf5Handle file = open_hdf5_input_file(hdf5_path, "HDF5 input file");
  Hdf5Handle group(H5Gopen(file.get(), "/subdomains", H5P_DEFAULT));
  if (!group) {
    throw InputError(hdf5_describe(file.get(), "group", "/subdomains") +
                     " is missing or cannot be opened");
  }
  H5G_info_t info;
  if (H5Gget_info(group.get(), &info) < 0) {
    throw InputError(hdf5_describe(group.get(), "cannot list group", ""));
  }
  for (hsize_t j = 0; j < info.nlinks; ++j) {
    char name[1024];
    // A longer name is truncated to 1023 bytes by the library.
    if (H5Lget_name_by_idx(group.get(), ".", H5_INDEX_NAME, H5_ITER_INC, j, name, sizeof name,
                           H5P_DEFAULT) < 0) {
      throw InputError(hdf5_describe(group.get(), "cannot read the name of a member of group", ""));
    }
    name[sizeof name - 1] = '\0';
    // Members that are not groups (datasets, named types, dangling links)
    // are skipped without a report.
    H5O_info_t object;
    herr_t status;
    H5E_BEGIN_TRY {
      status =
          H5Oget_info_by_idx(group.get(), ".", H5_INDEX_NAME, H5_ITER_INC, j, &object, H5P_DEFAULT);
    }
    H5E_END_TRY;
    if (status < 0 || object.type != H5O_TYPE_GROUP) continue;
    // Opened by position, so that a truncated name still finds its group.
    Hdf5Handle member(H5Oopen_by_idx(group.get(), ".", H5_INDEX_NAME, H5_ITER_INC, j, H5P_DEFAULT));
    if (!member) {
      throw InputError(hdf5_describe(group.get(), "cannot open group", name));
    }
    Subdomain sub;
    sub.name = name;
    read_span(member.get(), sub);
    subdomains.push_back(std::move(sub));
  }
  return subdomains;
}

std::vector<float> read_frequencies(const char* frequency_path) {
  // A file that cannot be opened is a missing "frequency" group; one that
  // is there but is no regular file is refused before it is opened.
  require_regular_input_file(frequency_path, "frequency file");
  Hdf5Handle file(H5Fopen(frequency_path, H5F_ACC_RDONLY, H5P_DEFAULT));
  if (!file) {
    fatal_internal_error("cannot open the frequency file %s as an HDF5 file: %s",
                         path_in_quotes(frequency_path).c_str(),
                         hdf5_open_failure(frequency_path).c_str());
  }
  Hdf5Handle group(H5Gopen(file.get(), "frequency", H5P_DEFAULT));
  if (!group) {
    fatal_internal_error("%s is missing or cannot be opened; it must hold the dataset \"freqs\"",
                         hdf5_describe(file.get(), "group", "/frequency").c_str());
  }
  // The library would convert an enumeration (h5py's booleans) to numbers;
  // only numbers are frequencies. A dataset that cannot be opened is left to
  // the reader's own report.
  const H5T_class_t type_class = hdf5_dataset_class(group.get(), "freqs");
  if (type_class != H5T_NO_CLASS && type_class != H5T_INTEGER && type_class != H5T_FLOAT) {
    throw InputError(hdf5_describe(group.get(), "dataset", "freqs") + " holds " +
                     hdf5_class_name(type_class) +
                     " values; the frequencies must be an integer or floating-point dataset");
  }
  std::vector<float> freqs;
  read_required_hdf5_dataset(group.get(), "freqs", freqs);
  for (size_t n = 0; n < freqs.size(); ++n) {
    // As read in single precision: a value beyond the float range reads as
    // infinite, one below its smallest step as 0.
    if (!(std::isfinite(freqs[n]) && freqs[n] > 0.0f)) {
      throw InputError(hdf5_describe(group.get(), "dataset", "freqs") + ": value " +
                       std::to_string(n) + " reads as " + value_text(freqs[n]) +
                       "; every frequency must be a finite number of hertz above 0");
    }
  }
  return freqs;
}

void set_yee_axis(YeeGrid& grid, int axis, std::vector<float> boundaries) {
  const size_t n = boundaries.size() - 1;
  std::vector<float> centers(n + 1);
  const double last_half =
      0.5 * static_cast<double>(boundaries[n]) - 0.5 * static_cast<double>(boundaries[n - 1]);
  centers[0] = static_cast<float>(static_cast<double>(boundaries[0]) - last_half);
  for (size_t i = 0; i < n; ++i) {
    centers[i + 1] = static_cast<float>(0.5 * static_cast<double>(boundaries[i + 1]) +
                                        0.5 * static_cast<double>(boundaries[i]));
  }
  grid.num_cells[axis] = n;
  grid.boundaries[axis] = std::move(boundaries);
  grid.centers[axis] = std::move(centers);
}

namespace {

// The boundaries of one axis: at least two, finite and strictly
// increasing.
void check_grid_axis(const std::vector<float>& boundaries, const char* hdf5_path,
                     const char* axis_name) {
  const std::string dataset =
      hdf5_object_text(hdf5_path, "dataset", std::string("/grid/") + axis_name);
  if (boundaries.size() < 2) {
    throw InputError(dataset + " holds " + values_text(boundaries.size()) +
                     "; a grid axis needs at least two cell boundaries");
  }
  const std::string where = dataset + ": boundary ";
  for (size_t n = 0; n < boundaries.size(); ++n) {
    const float b = boundaries[n];
    if (!std::isfinite(b)) {
      throw InputError(where + std::to_string(n) + " reads as " + value_text(b) +
                       "; cell boundaries must be finite numbers");
    }
    if (n > 0 && !(b > boundaries[n - 1])) {
      throw InputError(where + std::to_string(n) + " (" + value_text(b) +
                       ") is not above boundary " + std::to_string(n - 1) + " (" +
                       value_text(boundaries[n - 1]) +
                       "); the cell boundaries of an axis must increase strictly");
    }
  }
}

}  // namespace

YeeGrid read_yee_grid(const char* hdf5_path) {
  Hdf5Handle file = open_hdf5_input_file(hdf5_path, "HDF5 input file");
  Hdf5Handle group(H5Gopen(file.get(), "grid", H5P_DEFAULT));
  if (!group) {
    fatal_internal_error(
        "%s is missing or cannot be opened; it must hold the datasets \"x\", \"y\" and \"z\"",
        hdf5_describe(file.get(), "group", "/grid").c_str());
  }
  std::vector<float> axes[3];
  static const char* const names[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) read_required_hdf5_dataset(group.get(), names[a], axes[a]);
  group.close();
  file.close();
  YeeGrid grid;
  for (int a = 0; a < 3; ++a) {
    check_grid_axis(axes[a], hdf5_path, names[a]);
    set_yee_axis(grid, a, std::move(axes[a]));
  }
  return grid;
}

void check_subdomain_spans(const std::vector<Subdomain>& subdomains, const YeeGrid& grid,
                           const char* hdf5_path) {
  static const char axis_names[3] = {'x', 'y', 'z'};
  for (const Subdomain& sub : subdomains) {
    for (int a = 0; a < 3; ++a) {
      const int64_t lo = sub.span_inds[2 * a], hi = sub.span_inds[2 * a + 1];
      const int64_t cells = static_cast<int64_t>(grid.num_cells[a]);
      if (lo < 0 || hi < lo || hi > cells) {
        throw InputError(
            hdf5_object_text(hdf5_path, "dataset", "/subdomains/" + sub.name + "/span_inds") +
            ": " + axis_names[a] + " range " + std::to_string(lo) + ", " + std::to_string(hi) +
            " is not accepted; it needs 0 <= " + axis_names[a] + "0 <= " + axis_names[a] +
            "1 <= " + std::to_string(cells) + " (the grid's cell count)");
      }
    }
  }
}

int32_t parse_subpixel_scheme(const char* text) {
  const int32_t scheme = static_cast<int32_t>(std::strtol(text, nullptr, 10));
  if (static_cast<uint32_t>(scheme) > 2u) {
    fatal_internal_error(
        "subpixel_scheme %d is not accepted; it must be 0 (adaptive), 1 (always "
        "analytic) or 2 (always sampled)",
        static_cast<int>(scheme));
  }
  return scheme;
}

}  // namespace vexlam
