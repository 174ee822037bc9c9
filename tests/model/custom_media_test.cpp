#include "model/custom_media.h"

#include <gtest/gtest.h>

#include "common/fatal_test_support.h"
#include <hdf5.h>

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/input_error.h"
#include "model_test_support.h"

namespace vexlam {
namespace {

using model_test::base_spec;
using model_test::box_structure;
using model_test::FATAL;
using model_test::TempDir;
using nlohmann::json;

// One dataset's values; the memory type follows the alternative.
using Values = std::variant<std::vector<float>, std::vector<uint32_t>, std::vector<int32_t>,
                            std::vector<uint8_t> /* booleans */>;
using Group = std::map<std::string, Values>;

// T and type must describe the same element: the buffer reaches HDF5 as an untyped pointer, so the
// compiler cannot catch a mismatch.
template <class T>
void write_dataset(hid_t loc, const std::string& name, const std::vector<T>& v, hid_t type) {
  const hsize_t dims[1] = {v.size()};
  hid_t space = H5Screate_simple(1, dims, nullptr);
  hid_t set = H5Dcreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  // An empty vector still leaves a dataset of extent 0 in the file, which lets a test tell an
  // empty dataset from a missing one.
  if (!v.empty()) H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  H5Dclose(set);
  H5Sclose(space);
}

// The alternative held by the variant selects the HDF5 type. The uint8_t case passes its buffer as
// hbool_t, which relies on that type being one byte wide.
void write_values(hid_t loc, const std::string& name, const Values& values) {
  if (auto* f = std::get_if<std::vector<float>>(&values)) {
    write_dataset(loc, name, *f, H5T_NATIVE_FLOAT);
  } else if (auto* u = std::get_if<std::vector<uint32_t>>(&values)) {
    write_dataset(loc, name, *u, H5T_NATIVE_UINT);
  } else if (auto* i = std::get_if<std::vector<int32_t>>(&values)) {
    write_dataset(loc, name, *i, H5T_NATIVE_INT);
  } else {
    write_dataset(loc, name, std::get<std::vector<uint8_t>>(values), H5T_NATIVE_HBOOL);
  }
}

// Element k is start + k. These small whole numbers are exact in float, so the tests can compare
// them with EXPECT_EQ.
std::vector<float> iota_floats(size_t n, float start) {
  std::vector<float> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = start + static_cast<float>(k);
  return v;
}

// The required datasets of a box (x0, x1, y0, y1, z0, z1): eps_inf 100, 101,
// ... and sigma 0, 1, ... per value, so every value tells where it came from.
Group medium_group(std::array<uint32_t, 6> range, uint32_t identifier = 0) {
  // The ends are exclusive, so each side is end minus start. The cast on the first factor makes
  // the whole product size_t. For {0, 2, 0, 2, 0, 1}, n is 4 and eps_inf gets 12 values.
  const size_t n =
      static_cast<size_t>(range[1] - range[0]) * (range[3] - range[2]) * (range[5] - range[4]);
  // The 99 after the identifier is surplus on purpose: a reader that took anything but the first
  // value would fail the check for 17.
  return Group{
      {"eps_inf", iota_floats(3 * n, 100.0f)},
      {"sigma", iota_floats(3 * n, 0.0f)},
      {"inds_range", std::vector<uint32_t>(range.begin(), range.end())},
      {"subpixel", std::vector<uint8_t>{1, 0, 1}},
      {"subpixel_identifier", std::vector<uint32_t>{identifier, 99}},
      {"dispersive", std::vector<uint8_t>{0, 0, 0}},
      {"modulation_frequency", std::vector<float>{0, 0, 0}},
  };
}

// The index list and the groups are written independently, so a test can list a medium whose group
// does not exist. An existing file at the path is overwritten.
void write_custom_file(const std::string& path, const std::vector<int32_t>& istr_ind,
                       const std::map<std::string, Group>& groups) {
  hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hid_t root = H5Gcreate2(file, "custom_medium", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  write_dataset(root, "istr_ind", istr_ind, H5T_NATIVE_INT);
  for (const auto& [name, datasets] : groups) {
    hid_t g = H5Gcreate2(root, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (const auto& [set, values] : datasets) write_values(g, set, values);
    H5Gclose(g);
  }
  H5Gclose(root);
  H5Fclose(file);
}

// Casting to a reference throws std::bad_cast when the medium has another type, which fails the
// test. The result is valid only while some shared_ptr, here the one in the loaded list, keeps the
// medium alive.
const CustomMedium& as_custom(const std::shared_ptr<MediumModel>& m) {
  return dynamic_cast<const CustomMedium&>(*m);
}

// Loads custom media, expecting InputError; returns its message.
std::string load_error(const std::string& path) {
  try {
    // Only InputError is caught. Another exception type escapes and fails the test instead of
    // passing as a rejection.
    load_custom_media(path.c_str());
  } catch (const InputError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(CustomMediaNames, ZeroPaddedToFourDigits) {
  EXPECT_EQ(custom_medium_group_name(3), "custom_0003");
  EXPECT_EQ(custom_medium_group_name(0), "custom_0000");
  EXPECT_EQ(custom_medium_group_name(1234), "custom_1234");
  // Four digits is a minimum width, so larger indices are not cut.
  EXPECT_EQ(custom_medium_group_name(12345), "custom_12345");
}

// Covers three degrees of absence: no group, a group without istr_ind, and an istr_ind with no
// entries. Each one yields an empty result, not an error.
TEST(CustomMedia, NoGroupOrNoListGivesNoMedia) {
  TempDir dir;
  const std::string empty = dir.file("empty.h5");
  model_test::write_empty_hdf5(empty);
  EXPECT_TRUE(load_custom_media(empty.c_str()).media.empty());

  const std::string no_list = dir.file("nolist.h5");
  hid_t file = H5Fcreate(no_list.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  // The new group's id is closed at once, because HDF5 keeps a file open after H5Fclose while ids
  // of objects in it remain, and the loader opens this file next.
  H5Gclose(H5Gcreate2(file, "custom_medium", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  H5Fclose(file);
  EXPECT_TRUE(load_custom_media(no_list.c_str()).istr_ind.empty());

  const std::string empty_list = dir.file("emptylist.h5");
  write_custom_file(empty_list, {}, {});
  EXPECT_TRUE(load_custom_media(empty_list.c_str()).media.empty());
}

TEST(CustomMedia, ReadsEveryDatasetIntoItsPlace) {
  TempDir dir;
  Group g = medium_group({10, 12, 0, 1, 5, 8}, 17);  // 2 x 1 x 3, N = 6
  // Two poles on y (pole-major), a partial third pole ignored.
  std::vector<float> ar = iota_floats(2 * 6 + 1, 0.0f), ai = iota_floats(13, 100.0f),
                     cr = iota_floats(13, 200.0f), ci = iota_floats(13, 300.0f);
  g["dispersive"] = std::vector<uint8_t>{0, 1, 0};
  // 13 values at 6 points make two whole poles, and the one value left over is dropped without an
  // error.
  g["pole_ar_y"] = ar;
  g["pole_ai_y"] = ai;
  g["pole_cr_y"] = cr;
  g["pole_ci_y"] = ci;
  g["pole_ar_x"] = iota_floats(6, 0.0f);  // x is not dispersive: never read
  g["modulation_frequency"] = std::vector<float>{0.0f, 5.0f, 0.0f};
  g["eps_modulate_amp_x"] = std::vector<float>{1, 2};  // zero frequency on x: skipped
  g["eps_modulate_phi_x"] = std::vector<float>{3, 4};
  g["eps_modulate_amp_y"] = std::vector<float>{1, 2};
  // The amplitude list sets the number of modulation entries. The third phase has no amplitude and
  // is ignored, so two entries are expected below.
  g["eps_modulate_phi_y"] = std::vector<float>{3, 4, 5};
  g["sigma_modulate_phi_y"] = std::vector<float>{7};
  g["sigma_modulate_amp_y"] = std::vector<float>{8};
  // A nonzero numiters is what makes the loader read chi3; the test after this one shows that zero
  // leaves it at its default.
  g["nonlinear_spec_numiters"] = std::vector<float>{2.0f};
  g["nonlinear_spec_chi3"] = std::vector<float>{0.5f, 9.0f};
  g["clamp_sides"] = std::vector<uint8_t>{1, 0, 0, 1, 0, 0};
  const std::string path = dir.file("in.h5");
  write_custom_file(path, {3}, {{"custom_0003", g}});

  CustomMediaList list = load_custom_media(path.c_str());
  ASSERT_EQ(list.media.size(), 1u);
  EXPECT_EQ(list.istr_ind, std::vector<int32_t>{3});
  const CustomMedium& m = as_custom(list.media[0]);
  EXPECT_TRUE(m.is_uniformly(CUSTOM));
  EXPECT_EQ(m.size, (std::array<int32_t, 3>{2, 1, 3}));
  // The origin is the start of each range and the size its length: x from 10 to 12 gives origin 10
  // and size 2.
  EXPECT_EQ(m.origin, (std::array<int32_t, 3>{10, 0, 5}));
  EXPECT_EQ(m.eps_inf, iota_floats(18, 100.0f));
  EXPECT_EQ(m.sigma, iota_floats(18, 0.0f));
  EXPECT_EQ(m.subpixel, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(m.subpixel_identifier, 17u);
  EXPECT_TRUE(m.poles[0].empty());
  EXPECT_TRUE(m.poles[2].empty());
  ASSERT_EQ(m.poles[1].size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    for (size_t p = 0; p < 6; ++p) {
      // Pole k at point p sits at position k * 6 + p. Pole 1 at point 2 is value 8, so a is (8,
      // 108) and c is (208, 308).
      const float v = static_cast<float>(k * 6 + p);
      EXPECT_EQ(m.poles[1][k].a[p], std::complex<float>(v, 100.0f + v));
      EXPECT_EQ(m.poles[1][k].c[p], std::complex<float>(200.0f + v, 300.0f + v));
    }
  }
  EXPECT_TRUE(m.eps_modulation[0].empty());
  ASSERT_EQ(m.eps_modulation[1].size(), 2u);
  // Amplitude and phase are stored as they are in the real and imaginary parts, not converted from
  // polar form: entry 1 is (2, 4).
  EXPECT_EQ(m.eps_modulation[1][1], std::complex<float>(2, 4));
  ASSERT_EQ(m.sigma_modulation[1].size(), 1u);
  EXPECT_EQ(m.sigma_modulation[1][0], std::complex<float>(8, 7));
  EXPECT_EQ(m.nonlinear_spec.numiters, 2.0f);
  EXPECT_EQ(m.nonlinear_spec.chi3, 0.5f);
  EXPECT_EQ(m.nonlinear_spec.n0, 0.0f);
  EXPECT_EQ(m.clamp_sides, (std::array<bool, 6>{true, false, false, true, false, false}));

  // Evaluation reads the cell's own point: cell (11, 0, 6) is point 4.
  EXPECT_EQ(m.data_index(11, 0, 6), 4);
  // eps_inf is interleaved by component, three values per point: x of point 4 is value 12 and z is
  // value 14. The y component is left out because its poles would add to the real part.
  EXPECT_EQ(m.permittivity_at(1e14f, 0, 11, 0, 6).real(), 100.0f + 12.0f);
  EXPECT_EQ(m.permittivity_at(1e14f, 2, 11, 0, 6).real(), 100.0f + 14.0f);
}

TEST(CustomMedia, ShortPoleDataAndOptionalDatasets) {
  TempDir dir;
  Group g = medium_group({0, 2, 0, 2, 0, 1});  // N = 4
  g["dispersive"] = std::vector<uint8_t>{1, 0, 0};
  for (const char* name : {"pole_ar_x", "pole_ai_x", "pole_cr_x", "pole_ci_x"}) {
    g[name] = iota_floats(3, 1.0f);  // N - 1 values: no pole
  }
  // A nonzero frequency with neither amplitude nor phase means no modulation. Having just one of
  // the pair is an error, as the table of malformed data shows.
  g["modulation_frequency"] = std::vector<float>{1.0f, 0.0f, 0.0f};  // no modulation datasets
  g["nonlinear_spec_numiters"] = std::vector<float>{0.0f};
  g["nonlinear_spec_chi3"] = std::vector<float>{4.0f};     // not read with numiters 0
  g["clamp_sides"] = std::vector<uint8_t>{1, 1, 1, 1, 1};  // five values: no clamping
  const std::string path = dir.file("in.h5");
  write_custom_file(path, {9}, {{"custom_0009", g}});
  CustomMediaList list = load_custom_media(path.c_str());
  const CustomMedium& m = as_custom(list.media.at(0));
  EXPECT_TRUE(m.poles[0].empty());
  EXPECT_TRUE(m.eps_modulation[0].empty());
  EXPECT_EQ(m.nonlinear_spec.chi3, 0.0f);
  EXPECT_EQ(m.clamp_sides, (std::array<bool, 6>{}));
}

// Short value lists leave the remaining defaults (permittivity 1, conductivity
// 0, subpixel on, no modulation); surplus index and flag values are not used.
TEST(CustomMedia, ShortListsKeepDefaultsAndSurplusValuesAreIgnored) {
  TempDir dir;
  Group g = medium_group({0, 2, 0, 1, 0, 1});  // N = 2, six values each
  // Values fill the points in order: 5, 6, 7 belong to point 0 and 8 is x of point 1, which leaves
  // y and z of point 1 at the default.
  g["eps_inf"] = std::vector<float>{5, 6, 7, 8};
  g["sigma"] = std::vector<float>{0.5f};
  g["subpixel"] = std::vector<uint8_t>{0};
  g["modulation_frequency"] = std::vector<float>{0, 0};
  g["inds_range"] = std::vector<uint32_t>{0, 2, 0, 1, 0, 1, 77};
  g["dispersive"] = std::vector<uint8_t>{0, 0, 0, 1};
  const std::string path = dir.file("in.h5");
  write_custom_file(path, {3}, {{"custom_0003", g}});
  CustomMediaList list = load_custom_media(path.c_str());
  const CustomMedium& m = as_custom(list.media.at(0));
  EXPECT_EQ(m.size, (std::array<int32_t, 3>{2, 1, 1}));
  EXPECT_EQ(m.eps_inf, (std::vector<float>{5, 6, 7, 8, 1, 1}));
  EXPECT_EQ(m.sigma, (std::vector<float>{0.5f, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.subpixel, (std::array<bool, 3>{false, true, true}));
  EXPECT_EQ(m.modulation_frequency, (std::array<float, 3>{0, 0, 0}));
  for (const auto& list_c : m.poles) EXPECT_TRUE(list_c.empty());
  // Point 1 (cell x = 1) takes the defaults on y and z.
  EXPECT_EQ(m.permittivity_at(1e14f, 2, 1, 0, 0).real(), 1.0f);
  // x of point 1 is value 3 of the list, the last one supplied.
  EXPECT_EQ(m.permittivity_at(1e14f, 0, 1, 0, 0).real(), 8.0f);
}

// Each case breaks one thing in an otherwise valid input and looks for a fragment of the resulting
// message, so wording outside the fragment can change freely.
TEST(CustomMedia, MalformedDataIsRejectedNamingTheDataset) {
  struct Case {
    // Null leaves the group valid, so the defect lies in istr_ind alone.
    std::function<void(Group&)> edit;
    std::vector<int32_t> istr_ind;
    std::string message;
  };
  // The unedited box has 4 cells, so eps_inf and sigma have room for 12 values and a pole takes 4.
  // The oversized box asks for 100000 * 100000 = 10^10 cells, more than a 32-bit index can number,
  // and the end 3000000000 exceeds the largest int32_t, 2147483647.
  const std::vector<Case> cases = {
      {[](Group& g) { g["eps_inf"] = iota_floats(13, 0); },
       {3},
       "\"/custom_medium/custom_0003/eps_inf\" holds 13 values; the box of 2 x 2 x 1 cells (3 "
       "values per cell) has room for 12"},
      {[](Group& g) { g["sigma"] = iota_floats(13, 0); }, {3}, "custom_0003/sigma\" holds 13"},
      {[](Group& g) { g.erase("sigma"); },
       {3},
       "\"/custom_medium/custom_0003/sigma\" is missing or cannot be read as float"},
      {[](Group& g) {
         g["inds_range"] = std::vector<uint32_t>{0, 2, 0, 2, 0};
       },
       {3},
       "inds_range\" holds 5 values"},
      {[](Group& g) { g["inds_range"] = std::vector<uint32_t>{0, 2, 3, 1, 0, 1}; },
       {3},
       "inds_range\" is not a box: along y the end 1 is below the start 3"},
      {[](Group& g) { g["inds_range"] = std::vector<uint32_t>{0, 100000, 0, 100000, 0, 1}; },
       {3},
       "more than a custom medium can index"},
      {[](Group& g) { g["inds_range"] = std::vector<uint32_t>{0, 2, 0, 2, 0, 3000000000u}; },
       {3},
       "beyond the largest cell index"},
      {[](Group& g) {
         // Surplus is an error for subpixel and modulation_frequency, while inds_range and
         // dispersive accept it.
         g["subpixel"] = std::vector<uint8_t>{1, 1, 1, 1};
       },
       {3},
       "subpixel\" holds 4 values"},
      {[](Group& g) { g["subpixel_identifier"] = std::vector<uint32_t>{}; },
       {3},
       "subpixel_identifier\" is empty"},
      {[](Group& g) {
         g["modulation_frequency"] = std::vector<float>{0, 0, 0, 0};
       },
       {3},
       "modulation_frequency\" holds 4 values"},
      {[](Group& g) {
         // Too few flags are an error here, whereas a short subpixel list keeps its defaults.
         g["dispersive"] = std::vector<uint8_t>{0, 0};
       },
       {3},
       "dispersive\" holds 2 values; one flag per component needs at least 3"},
      {[](Group& g) {
         g["dispersive"] = std::vector<uint8_t>{0, 0, 1};
         g["pole_ar_z"] = iota_floats(8, 0);
         g["pole_ai_z"] = iota_floats(8, 0);
         // pole_ar_z sets the expected length, 8 values for two poles. Only this list is short, so
         // the message has to name it.
         g["pole_ci_z"] = iota_floats(7, 0);
         g["pole_cr_z"] = iota_floats(8, 0);
       },
       {3},
       "pole_ci_z\" holds 7 values, fewer than the 8 of its partner \"pole_ar_z\""},
      {[](Group& g) {
         g["dispersive"] = std::vector<uint8_t>{0, 0, 1};
         // The other three lists are all absent; the message is expected to name pole_ai_z.
         g["pole_ar_z"] = iota_floats(4, 0);
       },
       {3},
       "pole_ai_z\" is missing"},
      {[](Group& g) {
         g["modulation_frequency"] = std::vector<float>{0, 0, 2};
         // One phase for two amplitudes is rejected; the opposite, more phases than amplitudes, is
         // accepted in ReadsEveryDatasetIntoItsPlace.
         g["sigma_modulate_phi_z"] = iota_floats(1, 0);
         g["sigma_modulate_amp_z"] = iota_floats(2, 0);
       },
       {3},
       "sigma_modulate_phi_z\" holds 1 value, fewer than the 2"},
      {[](Group& g) {
         g["modulation_frequency"] = std::vector<float>{3, 0, 0};
         g["eps_modulate_amp_x"] = iota_floats(2, 0);
       },
       {3},
       "eps_modulate_phi_x\" is missing"},
      {[](Group& g) { g["nonlinear_spec_numiters"] = std::vector<float>{}; },
       {3},
       "nonlinear_spec_numiters\" is empty"},
      {nullptr, {3, 3}, "\"/custom_medium/istr_ind\" is not increasing"},
      {nullptr, {3, 4}, "group \"/custom_medium/custom_0004\" is missing"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Group g = medium_group({0, 2, 0, 2, 0, 1});
    if (c.edit) c.edit(g);
    const std::string path = dir.file("in.h5");
    // Only custom_0003 is written, whatever istr_ind says, which is how the list {3, 4} comes to
    // name a missing group.
    write_custom_file(path, c.istr_ind, {{"custom_0003", g}});
    const std::string message = load_error(path);
    EXPECT_NE(message.find(c.message), std::string::npos)
        << "want: " << c.message << "\ngot: " << message;
    // Every rejection must also name the file that caused it.
    EXPECT_NE(message.find("HDF5 file \"" + path + "\""), std::string::npos) << message;
  }
}

// ---------------------------------------------------------------- through the loader

json custom_spec(int medium_list_size, const std::vector<int>& custom_str_indices) {
  json spec = base_spec();
  spec["medium_list"] = json::array();
  for (int n = 0; n < medium_list_size; ++n) spec["medium_list"].push_back({{"type", "Custom"}});
  // Replaces the first Custom entry with PEC, so the list keeps its length and holds
  // medium_list_size - 1 custom entries.
  spec["medium_list"][0] = {{"type", "PEC"}};
  for (int s : custom_str_indices) spec["struct_list"].push_back(box_structure(s, 1));
  return spec;
}

// Medium 3 covers one cell and medium 7 two, so size[0] tells them apart. Only medium 3 gets the
// identifier.
std::string two_media_file(const TempDir& dir, uint32_t identifier = 0) {
  const std::string path = dir.file("custom.h5");
  write_custom_file(path, {3, 7},
                    {{"custom_0003", medium_group({0, 1, 0, 1, 0, 1}, identifier)},
                     {"custom_0007", medium_group({0, 2, 0, 1, 0, 1})}});
  return path;
}

TEST(CustomMediaInTheSimulation, StructuresPointAtTheirOwnMedia) {
  TempDir dir;
  auto sim = model_test::load_ok(dir, custom_spec(5, {3, 7, 7}), two_media_file(dir, 4));
  // Media from the file follow the 5 of the JSON list, so 3 and 7 land at positions 5 and 6.
  ASSERT_EQ(sim->media.size(), 7u);
  EXPECT_NE(dynamic_cast<const CustomMedium*>(sim->media[5].get()), nullptr);
  EXPECT_EQ(as_custom(sim->media[6]).size[0], 2);
  ASSERT_EQ(sim->structures.size(), 3u);
  EXPECT_EQ(sim->structures[0]->medium_index, 5);
  EXPECT_EQ(sim->structures[1]->medium_index, 6);
  // Two structures with the same str_index share one medium.
  EXPECT_EQ(sim->structures[2]->medium_index, 6);
  EXPECT_TRUE(sim->has_subpixel_identifiers);

  TempDir dir2;
  auto two = model_test::load_ok(dir2, custom_spec(2, {7}), two_media_file(dir2));
  // Medium 3 takes position 2 although no structure uses it: the position follows istr_ind, not
  // use.
  EXPECT_EQ(two->structures[0]->medium_index, 2 + 1);
  EXPECT_FALSE(two->has_subpixel_identifiers);
}

// A str_index must appear in istr_ind, and the indices may repeat but not fall from one structure
// to the next.
TEST(CustomMediaInTheSimulation, UnlistedOrOutOfOrderStructuresAreRejected) {
  {
    TempDir dir;
    auto r = model_test::load_json(dir, custom_spec(2, {3, 5}), two_media_file(dir));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.stderr_text,
              "Error: struct_list[1]: \"str_index\" 5 of a custom medium structure is not listed "
              "in \"custom_medium/istr_ind\" of the HDF5 input.\n");
  }
  {
    TempDir dir;
    auto r = model_test::load_json(dir, custom_spec(2, {7, 3}), two_media_file(dir));
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.stderr_text.find("struct_list[1]: \"str_index\" 3 of a custom medium structure "
                                 "comes after"),
              std::string::npos)
        << r.stderr_text;
  }
  {
    // No custom data at all.
    TempDir dir;
    // Without an HDF5 file no index is listed, so the first structure is already rejected.
    auto r = model_test::load_json(dir, custom_spec(2, {3}));
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.stderr_text.find("struct_list[0]: \"str_index\" 3"), std::string::npos);
  }
}

TEST(CustomMediaInTheSimulationDeathTest, CellOutsideTheBoxTakesTheFatalExit) {
  TempDir dir;
  const std::string path = dir.file("box.h5");
  Group g = medium_group({2, 4, 0, 2, 0, 2});
  g["clamp_sides"] = std::vector<uint8_t>{1, 1, 0, 0, 0, 0};
  write_custom_file(path, {1}, {{"custom_0001", g}});
  CustomMediaList list = load_custom_media(path.c_str());
  const MediumModel& m = *list.media.at(0);
  EXPECT_EQ(m.data_index(-3, 1, 1), m.data_index(2, 1, 1));
  EXPECT_EQ(m.data_index(50, 1, 1), m.data_index(3, 1, 1));
  // The medium is named by its group in the HDF5 input.
  EXPECT_EXIT(m.permittivity_at(1e14f, 0, 2, 2, 0), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "HDF5 file \"" + path +
                  "\": group \"/custom_medium/custom_0001\": cell (2, 2, 0) of a structure of "
                  "this custom medium lies outside its box along y (cells 0 to 1), and that side "
                  "is not clamped"));
  EXPECT_EXIT(evaluate_medium_at_frequency(m, 2, 0, -1, 1e14f), ::testing::ExitedWithCode(1),
              FATAL);
}

}  // namespace
}  // namespace vexlam
