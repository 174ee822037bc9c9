// write_tensor_dataset and the complex types, read back with the C API.
#include "driver/tensor_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/complex_types.h"
#include "driver/request_error.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

// The tests write tensor datasets into a new HDF5 file and read them back through the C API,
// checking shape, element order, stored type and refused input. The fixture opens the file before
// each test and closes it after. One helper builds results whose values encode their own position,
// and the other returns a dataset's values with its dimensions. Values come back in this struct,
// whose two floats lie in the same order as the members of the complex64 memory type handed to
// H5Dread.
struct Pair {
  float r, i;
};

class TensorWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.path("out.h5");
    file_ = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file_, 0);
  }
  void TearDown() override { H5Fclose(file_); }

  // Results whose every value encodes (f, cell, component, eps or mu).
  static std::vector<FrequencyResult> coded_results(const Subdomain& sub) {
    // Spans hold a begin and an exclusive end per axis, so {3, 5, 10, 13, 0, 4} gives 2, 3 and 4
    // cells.
    const int64_t nx = sub.span_inds[1] - sub.span_inds[0];
    const int64_t ny = sub.span_inds[3] - sub.span_inds[2];
    const int64_t nz = sub.span_inds[5] - sub.span_inds[4];
    std::vector<FrequencyResult> results(sub.freqs.size());
    for (size_t f = 0; f < results.size(); ++f) {
      FrequencyResult& r = results[f];
      r.nx = nx;
      r.ny = ny;
      r.nz = nz;
      r.cells.resize(static_cast<size_t>(nx * ny * nz));
      for (size_t cell = 0; cell < r.cells.size(); ++cell) {
        for (int c = 0; c < 9; ++c) {
          // f = 1, cell = 2, c = 3 gives 100023. Codes stay distinct while a result has at most
          // 10000 cells, and at the sizes used here a float holds them and their halves exactly,
          // so tests can compare with ==.
          const float code = static_cast<float>(f * 100000 + cell * 10 + c);
          r.cells[cell].eps[c] = {code, -code};
          // Differs from eps in both parts, so swapped tensors or swapped real and imaginary parts
          // show up.
          r.cells[cell].mu[c] = {code + 0.5f, 2 * code};
        }
      }
    }
    return results;
  }

  // The name is resolved from the file root, so a path such as "identity/eps" works too. dims is
  // replaced with the stored extents, slowest-varying first.
  std::vector<Pair> read_back(const char* name, std::vector<hsize_t>& dims) {
    hid_t set = H5Dopen(file_, name, H5P_DEFAULT);
    EXPECT_GE(set, 0);
    hid_t space = H5Dget_space(set);
    dims.assign(static_cast<size_t>(H5Sget_simple_extent_ndims(space)), 0);
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    std::vector<Pair> values(static_cast<size_t>(H5Sget_simple_extent_npoints(space)));
    // A zero extent makes the point count 0; the shape is still returned, but there is no buffer
    // to read into.
    if (!values.empty()) {
      EXPECT_GE(
          H5Dread(set, complex_types().complex64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    H5Sclose(space);
    H5Dclose(set);
    return values;
  }

  test::TempFolder folder_{"vexlam_writer"};
  std::string path_;
  hid_t file_ = -1;
};

TEST(ComplexTypes, AreCompoundPairsOfRealAndImaginaryParts) {
  const ComplexTypes& t = complex_types();
  struct Expect {
    hid_t type;
    size_t size;
    hid_t member;
  } cases[] = {{t.complex64, 8, H5T_NATIVE_FLOAT}, {t.complex128, 16, H5T_NATIVE_DOUBLE}};
  for (const Expect& e : cases) {
    ASSERT_GE(e.type, 0);
    EXPECT_EQ(H5Tget_class(e.type), H5T_COMPOUND);
    EXPECT_EQ(H5Tget_size(e.type), e.size);
    ASSERT_EQ(H5Tget_nmembers(e.type), 2);
    const char* names[2] = {"r", "i"};
    for (unsigned m = 0; m < 2; ++m) {
      char* name = H5Tget_member_name(e.type, m);
      EXPECT_STREQ(name, names[m]);
      // HDF5 allocated this string, so its own free function must release it.
      H5free_memory(name);
      // The parts are packed without padding: for complex128 the second starts at 1 * 16 / 2 = 8.
      EXPECT_EQ(H5Tget_member_offset(e.type, m), m * e.size / 2);
      hid_t member = H5Tget_member_type(e.type, m);
      // H5Tequal returns a negative value on error, so only a positive result means equal.
      EXPECT_GT(H5Tequal(member, e.member), 0);
      H5Tclose(member);
    }
  }
  // A second fill makes an equal, separate pair.
  ComplexTypes again;
  create_complex_types(again);
  EXPECT_GT(H5Tequal(again.complex64, t.complex64), 0);
  EXPECT_NE(again.complex64, t.complex64);
  // The caller owns the types it had filled in. The shared pair stays open because read_back uses
  // it.
  H5Tclose(again.complex64);
  H5Tclose(again.complex128);
}

TEST_F(TensorWriterTest, ElementOrderIsFrequencyThenCellsXYZThenComponent) {
  Subdomain other;  // position 0: another subdomain, not written
  other.span_inds[1] = other.span_inds[3] = other.span_inds[5] = 1;
  Subdomain sub;
  sub.name = "s";
  // Unequal extents expose swapped axes, and the offset start exposes cells indexed by absolute
  // position.
  const int32_t span[6] = {3, 5, 10, 13, 0, 4};  // 2 x 3 x 4 cells, not at the origin
  std::copy(span, span + 6, sub.span_inds);
  sub.freqs = {1e14f, 2e14f};
  const std::vector<Subdomain> list = {other, sub};
  const auto results = coded_results(sub);
  write_tensor_dataset(file_, list, "eps", results, 1);
  write_tensor_dataset(file_, list, "mu", results, 1);

  std::vector<hsize_t> dims;
  const auto eps = read_back("eps", dims);
  EXPECT_EQ(dims, (std::vector<hsize_t>{2, 2, 3, 4, 9}));
  const auto mu = read_back("mu", dims);
  EXPECT_EQ(dims, (std::vector<hsize_t>{2, 2, 3, 4, 9}));
  size_t n = 0;
  for (size_t f = 0; f < 2; ++f)
    for (size_t i = 0; i < 2; ++i)
      for (size_t j = 0; j < 3; ++j)
        for (size_t k = 0; k < 4; ++k)
          for (size_t c = 0; c < 9; ++c, ++n) {
            // z varies fastest: i = 1, j = 2, k = 3 is cell (1 * 3 + 2) * 4 + 3 = 23, so f = 1, c
            // = 8 expects 100238.
            const float code = static_cast<float>(f * 100000 + ((i * 3 + j) * 4 + k) * 10 + c);
            ASSERT_EQ(eps[n].r, code) << n;
            ASSERT_EQ(eps[n].i, -code) << n;
            ASSERT_EQ(mu[n].r, code + 0.5f) << n;
            ASSERT_EQ(mu[n].i, 2 * code) << n;
          }
  // 2 * 2 * 3 * 4 * 9 = 432 elements, with none left unchecked.
  EXPECT_EQ(n, eps.size());

  // Stored as a contiguous, uncompressed dataset of the 8-byte pair type.
  hid_t set = H5Dopen(file_, "eps", H5P_DEFAULT);
  hid_t type = H5Dget_type(set);
  EXPECT_GT(H5Tequal(type, complex_types().complex64), 0);
  hid_t plist = H5Dget_create_plist(set);
  EXPECT_EQ(H5Pget_layout(plist), H5D_CONTIGUOUS);
  EXPECT_EQ(H5Pget_nfilters(plist), 0);
  H5Pclose(plist);
  H5Tclose(type);
  H5Dclose(set);
}

TEST_F(TensorWriterTest, IdentityCellsAndEmptyShapes) {
  struct Case {
    const char* name;
    int32_t span[6];
    std::vector<float> freqs;
    std::vector<hsize_t> dims;
  } cases[] = {
      {"identity", {0, 2, 0, 1, 0, 1}, {1e14f, 2e14f}, {2, 2, 1, 1, 9}},
      {"empty_x", {4, 4, 0, 2, 0, 2}, {1e14f}, {1, 0, 2, 2, 9}},
      {"no_freqs", {0, 2, 0, 2, 0, 2}, {}, {0, 2, 2, 2, 9}},
  };
  for (const Case& c : cases) {
    Subdomain sub;
    std::copy(c.span, c.span + 6, sub.span_inds);
    sub.freqs = c.freqs;
    std::vector<FrequencyResult> results(c.freqs.size());
    for (auto& r : results) {
      r.nx = c.span[1] - c.span[0];
      r.ny = c.span[3] - c.span[2];
      r.nz = c.span[5] - c.span[4];
      // Cells keep their default value, which the checks below expect to be the identity tensor.
      r.cells.resize(static_cast<size_t>(r.nx * r.ny * r.nz));
    }
    // A group per case lets each one reuse the names eps and mu in the same file.
    hid_t group = H5Gcreate(file_, c.name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    write_tensor_dataset(group, {sub}, "eps", results, 0);
    write_tensor_dataset(group, {sub}, "mu", results, 0);
    H5Gclose(group);
    for (const char* which : {"eps", "mu"}) {
      std::vector<hsize_t> dims;
      const auto values = read_back((std::string(c.name) + "/" + which).c_str(), dims);
      EXPECT_EQ(dims, c.dims) << c.name;
      for (size_t n = 0; n < values.size(); ++n) {
        const size_t comp = n % 9;
        // Components 0, 4 and 8 are the diagonal of a 3 x 3 tensor. Empty cases never get here, so
        // only their dims are checked.
        const float diagonal = (comp == 0 || comp == 4 || comp == 8) ? 1.0f : 0.0f;
        ASSERT_EQ(values[n].r, diagonal) << c.name << " " << n;
        ASSERT_EQ(values[n].i, 0.0f) << c.name << " " << n;
      }
    }
  }
}

TEST_F(TensorWriterTest, ExistingDatasetNameIsAnOutputErrorNamingIt) {
  Subdomain sub;
  sub.span_inds[1] = sub.span_inds[3] = sub.span_inds[5] = 1;
  sub.freqs = {1.0f};
  const auto results = coded_results(sub);
  write_tensor_dataset(file_, {sub}, "eps", results, 0);
  H5E_auto2_t func;
  void* data;
  H5Eget_auto2(H5E_DEFAULT, &func, &data);
  // The failing create would otherwise print HDF5's error stack; the saved handler is put back
  // after the catch.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  try {
    write_tensor_dataset(file_, {sub}, "eps", results, 0);
    ADD_FAILURE() << "no OutputError";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"/eps\""), std::string::npos) << e.what();
  }
  H5Eset_auto2(H5E_DEFAULT, func, data);
  // This name is not taken in the file, so the refusal concerns the name itself and has a
  // different exception type.
  EXPECT_THROW(write_tensor_dataset(file_, {sub}, "sigma", results, 0), std::invalid_argument);
}

// Arguments that do not describe one subdomain and its results are refused
// before any dataset is created, with a message naming what is wrong.
TEST_F(TensorWriterTest, ResultsThatDoNotMatchTheSubdomainAreInvalidArguments) {
  Subdomain sub;
  sub.name = "sub_a";
  sub.span_inds[1] = 2;
  sub.span_inds[3] = sub.span_inds[5] = 1;
  sub.freqs = {1.0f, 2.0f};
  const auto results = coded_results(sub);
  Subdomain reversed = sub;
  // The y span now begins at 2 and ends at 1.
  reversed.span_inds[2] = 2;
  auto one_short = results;
  one_short.pop_back();
  auto wrong_cells = results;
  // Result 0 stays intact, so the message has to pick out index 1.
  wrong_cells[1].cells.pop_back();
  auto wrong_counts = results;
  // 1 x 2 x 1 still makes two cells, so comparing only the total would miss this; each axis must
  // match.
  wrong_counts[0].nx = 1;
  wrong_counts[0].ny = 2;
  struct Case {
    Subdomain sub;
    std::vector<FrequencyResult> results;
    size_t position;
    const char* named;
  };
  const Case cases[] = {
      {sub, results, 1, "position 1"},
      {reversed, results, 0, "\"sub_a\" has a reversed span"},
      {sub, one_short, 0, "1 results for the 2 frequencies of subdomain \"sub_a\""},
      {sub, wrong_cells, 0, "result 1 does not hold the cells of subdomain \"sub_a\""},
      {sub, wrong_counts, 0, "result 0 does not hold the cells of subdomain \"sub_a\""},
  };
  for (const Case& c : cases) {
    for (const char* name : {"eps", "mu"}) {
      try {
        write_tensor_dataset(file_, {c.sub}, name, c.results, c.position);
        ADD_FAILURE() << "no std::invalid_argument for " << c.named;
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      }
      // Zero means the link is absent, while an error would be negative, so this shows that
      // nothing was created.
      EXPECT_EQ(H5Lexists(file_, name, H5P_DEFAULT), 0) << c.named;
    }
  }
  // The unaltered input is accepted, so each refusal above came from the one thing its case
  // changed.
  write_tensor_dataset(file_, {sub}, "eps", results, 0);
  EXPECT_GT(H5Lexists(file_, "eps", H5P_DEFAULT), 0);
}

}  // namespace
}  // namespace vexlam
