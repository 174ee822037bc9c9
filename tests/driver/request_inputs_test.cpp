// The driver's HDF5 input readers, the YeeGrid construction and the scheme
// check, on files written here with the plain C API.
#include "driver/request_inputs.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/fatal_test_support.h"
#include "common/input_error.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

// Builds one HDF5 input file in a temporary folder. A test first adds groups and datasets, then
// calls path(), which closes the file and hands its name to the reader under test. Nothing can be
// added after that, since the file id is then -1.
class InputFile {
 public:
  InputFile() {
    path_ = folder_.path("in.h5");
    file_ = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  }
  ~InputFile() { close(); }
  void close() {
    if (file_ >= 0) H5Fclose(file_);
    // Marks the file as closed, so that path() may be called repeatedly and the destructor does
    // not close it twice.
    file_ = -1;
  }
  void group(const std::string& path) {
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Lets "/subdomains/a" be created in one call even when "/subdomains" does not exist yet.
    H5Pset_create_intermediate_group(lcpl, 1);
    H5Gclose(H5Gcreate(file_, path.c_str(), lcpl, H5P_DEFAULT, H5P_DEFAULT));
    H5Pclose(lcpl);
  }
  template <class T>
  void dataset(const std::string& path, hid_t type, const std::vector<T>& values,
               std::vector<hsize_t> dims = {}) {
    // Without explicit dimensions the dataset is one-dimensional. An empty vector gives the
    // dimension 0, that is, a dataset that exists but holds nothing.
    if (dims.empty()) dims = {values.size()};
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    hid_t set = H5Dcreate(file_, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    // The same type describes the values in memory and in the file, so T must match `type` in size
    // and representation. A dataset without values is created but not written.
    if (!values.empty()) H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(set);
    H5Sclose(space);
    H5Pclose(lcpl);
  }
  void span(const std::string& name, const std::vector<int32_t>& values) {
    dataset("/subdomains/" + name + "/span_inds", H5T_NATIVE_INT, values);
  }
  hid_t id() const { return file_; }
  const char* path() {
    // The reader opens the file by name, so it is closed first to have everything on disk. The
    // returned pointer belongs to this object and is valid as long as it lives.
    close();
    return path_.c_str();
  }

 private:
  // Declared first and so destroyed last, after the destructor body has closed the file inside the
  // folder.
  test::TempFolder folder_{"vexlam_inputs"};
  std::string path_;
  hid_t file_ = -1;
};

void quiet_hdf5() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// Runs f and returns the text of its InputError, or a marker that no real message should equal
// when nothing is thrown. HDF5's automatic error printing is switched off meanwhile and the
// previous handler put back, so expected failures don't clutter the test output.
template <class F>
std::string input_error_of(F&& f) {
  H5E_auto2_t func;
  void* data;
  H5Eget_auto2(H5E_DEFAULT, &func, &data);
  quiet_hdf5();
  std::string message = "<no InputError>";
  try {
    f();
  } catch (const InputError& e) {
    message = e.what();
  }
  H5Eset_auto2(H5E_DEFAULT, func, data);
  return message;
}

#define EXPECT_CONTAINS(text, part) \
  EXPECT_NE(std::string(text).find(part), std::string::npos) << (text)

// ---------------------------------------------------------------- YeeGrid

TEST(YeeAxis, CentresAndBoundaries) {
  YeeGrid grid;
  set_yee_axis(grid, 1, {0.0f, 1.0f, 3.0f});
  EXPECT_EQ(grid.num_cells[1], 2u);
  EXPECT_EQ(grid.boundaries[1], (std::vector<float>{0.0f, 1.0f, 3.0f}));
  // There is one centre more than cells. The extra one in front continues the spacing of the first
  // two cell centres backwards: 0.5 - (2.0 - 0.5) = -1.
  EXPECT_EQ(grid.centers[1], (std::vector<float>{-1.0f, 0.5f, 2.0f}));
  // Setting one axis leaves the others empty.
  EXPECT_EQ(grid.num_cells[0], 0u);
  EXPECT_TRUE(grid.centers[0].empty());
}

TEST(YeeAxis, FirstCentreIsComputedInDoubleThenRounded) {
  // Float arithmetic would round the inner difference first and give
  // -0x1.e902e8p-11.
  YeeGrid grid;
  set_yee_axis(grid, 0, {0x1.554c78p-11f, 0x1.af3ef6p-10f, 0x1.3b6396p-8f});
  EXPECT_EQ(grid.centers[0][0], -0x1.e902eap-11f);
  EXPECT_EQ(grid.centers[0][1], static_cast<float>(0.5 * 0x1.af3ef6p-10 + 0.5 * 0x1.554c78p-11));
}

TEST(YeeAxis, SingleCell) {
  YeeGrid grid;
  set_yee_axis(grid, 2, {2.0f, 6.0f});
  EXPECT_EQ(grid.num_cells[2], 1u);
  // With one cell there is no second centre to take a spacing from, so the cell's width serves
  // instead: 4 - (6 - 2) = 0.
  EXPECT_EQ(grid.centers[2], (std::vector<float>{0.0f, 4.0f}));
}

// ---------------------------------------------------------------- subdomains

TEST(ReadSubdomains, NameOrderSkippingNonGroupsAnyIntegerTypeAndShape) {
  InputFile in;
  // Written before "a" so that the order of creation differs from the order by name that the list
  // must have.
  in.span("b", {0, 1, 2, 3, 4, 5});
  // (2, 3) of 64-bit integers, read in storage order.
  in.dataset("/subdomains/a/span_inds", H5T_NATIVE_LLONG, std::vector<int64_t>{6, 7, 8, 9, 10, 11},
             {2, 3});
  in.dataset("/subdomains/c/span_inds", H5T_NATIVE_USHORT,
             std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8});  // extra values ignored
  in.dataset("/subdomains/aa_dataset", H5T_NATIVE_INT, std::vector<int32_t>{1});
  // The dataset and this dangling link sort between "a" and "b", so a reader that stopped at the
  // first entry that is no group would miss "b" and "c".
  H5Lcreate_soft("/nowhere", in.id(), "/subdomains/ab_dangling", H5P_DEFAULT, H5P_DEFAULT);
  const char* path = in.path();
  const std::vector<Subdomain> list = read_subdomains(path);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(std::vector<int32_t>(list[0].span_inds, list[0].span_inds + 6),
            (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(list[1].name, "b");
  EXPECT_EQ(std::vector<int32_t>(list[1].span_inds, list[1].span_inds + 6),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(list[2].name, "c");
  EXPECT_EQ(list[2].span_inds[5], 6);
  // Reading the subdomains leaves the frequencies unset; they come from a reader of their own.
  for (const auto& s : list) EXPECT_TRUE(s.freqs.empty());
}

TEST(ReadSubdomains, EmptyGroupAndLongNames) {
  InputFile in;
  in.group("/subdomains");
  EXPECT_TRUE(read_subdomains(in.path()).empty());

  InputFile named;
  named.span(std::string(1100, 'q'), {0, 1, 0, 1, 0, 1});
  const auto list = read_subdomains(named.path());
  ASSERT_EQ(list.size(), 1u);
  // The name comes back cut to its first 1023 bytes, and the subdomain is still listed.
  EXPECT_EQ(list[0].name, std::string(1023, 'q'));
}

TEST(ReadSubdomains, NotAcceptedInputNamesFileAndObject) {
  {
    InputFile in;
    // One value short of the six that a span needs, a begin and an end for each of three axes.
    in.span("short", {0, 1, 0, 1, 0});
    const std::string path = in.path();
    const std::string message = input_error_of([&] { read_subdomains(path.c_str()); });
    EXPECT_CONTAINS(message, path);
    EXPECT_CONTAINS(message, "\"/subdomains/short/span_inds\"");
    EXPECT_CONTAINS(message, "holds 5 values");
  }
  {
    InputFile in;
    in.group("/grid");
    const std::string path = in.path();
    const std::string message = input_error_of([&] { read_subdomains(path.c_str()); });
    EXPECT_CONTAINS(message, path);
    EXPECT_CONTAINS(message, "\"/subdomains\"");
  }
  // A file that cannot be opened is an InputError in this reader, whereas read_frequencies ends
  // the process for it.
  const std::string message = input_error_of([] { read_subdomains("/nonexistent/in.h5"); });
  EXPECT_CONTAINS(message, "\"/nonexistent/in.h5\"");
}

TEST(ReadSubdomainsDeathTest, SpanThatIsMissingOrNotIntegerIsFatal) {
  InputFile floats;
  floats.span("a", {0, 1, 0, 1, 0, 1});
  floats.dataset("/subdomains/b/span_inds", H5T_NATIVE_DOUBLE,
                 std::vector<double>{0, 1, 0, 1, 0, 1});
  const std::string float_path = floats.path();
  EXPECT_EXIT(read_subdomains(float_path.c_str()), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "HDF5 file \"" + float_path +
                  "\": dataset \"/subdomains/b/span_inds\" holds floating-point values; the "
                  "span indices must be an integer dataset"));

  InputFile missing;
  missing.group("/subdomains/a");
  const std::string missing_path = missing.path();
  EXPECT_EXIT(read_subdomains(missing_path.c_str()), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "HDF5 file \"" + missing_path +
                  "\": dataset \"/subdomains/a/span_inds\" is missing or cannot be opened; "
                  "every subdomain group needs one"));
}

// ---------------------------------------------------------------- frequencies

TEST(ReadFrequencies, ValuesInStorageOrder) {
  InputFile in;
  // Deliberately unsorted: the order of the file is kept, and the doubles are rounded to float.
  in.dataset("/frequency/freqs", H5T_NATIVE_DOUBLE, std::vector<double>{3e14, 1e14, 2e14});
  EXPECT_EQ(read_frequencies(in.path()), (std::vector<float>{3e14f, 1e14f, 2e14f}));
  InputFile empty;
  // An empty dataset is accepted and gives no frequencies; a missing one is an error.
  empty.dataset("/frequency/freqs", H5T_NATIVE_FLOAT, std::vector<float>{});
  EXPECT_TRUE(read_frequencies(empty.path()).empty());
}

TEST(ReadFrequencies, MissingFreqsIsNotAccepted) {
  InputFile in;
  // The group exists and just the dataset is missing, which is an InputError. Without the group
  // the process ends, as the exit test further down shows.
  in.group("/frequency");
  const std::string path = in.path();
  const std::string message = input_error_of([&] { read_frequencies(path.c_str()); });
  EXPECT_CONTAINS(message, path);
  EXPECT_CONTAINS(message, "\"/frequency/freqs\"");
}

TEST(ReadFrequencies, IntegerDatasetsAreFrequenciesToo) {
  InputFile in;
  // 2e14 does not fit into 32 bits, so a reader going through int would lose it.
  in.dataset("/frequency/freqs", H5T_NATIVE_INT64, std::vector<int64_t>{200000000000000, 1});
  EXPECT_EQ(read_frequencies(in.path()), (std::vector<float>{2e14f, 1.0f}));
}

TEST(ReadFrequencies, ValueThatIsNoFrequencyIsNotAccepted) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values are judged after their conversion to float, which is why finite doubles show up as inf
  // or 0. The message gives the zero-based index of the offending value: 1 for {1e14, 0}. Negative
  // zero is not above 0 either and is printed with its sign.
  struct Case {
    std::vector<double> values;
    const char* fragment;
  } cases[] = {
      {{1e14, 0.0}, "value 1 reads as 0;"},
      {{-1e14}, "value 0 reads as -1e+14;"},
      {{1e14, 2e14, std::nan("")}, "value 2 reads as nan;"},
      {{inf}, "value 0 reads as inf;"},
      {{1e39}, "value 0 reads as inf;"},  // beyond the float range
      {{1e-50}, "value 0 reads as 0;"},   // below its smallest step
      {{-0.0, 1e14}, "value 0 reads as -0;"},
  };
  for (const Case& c : cases) {
    InputFile in;
    in.dataset("/frequency/freqs", H5T_NATIVE_DOUBLE, c.values);
    const std::string path = in.path();
    const std::string message = input_error_of([&] { read_frequencies(path.c_str()); });
    EXPECT_CONTAINS(message, "HDF5 file \"" + path + "\": dataset \"/frequency/freqs\": ");
    EXPECT_CONTAINS(message, c.fragment);
    EXPECT_CONTAINS(message, "every frequency must be a finite number of hertz above 0");
  }
}

TEST(ReadFrequencies, DatasetThatHoldsNoNumbersIsNotAccepted) {
  // h5py stores booleans as an enumeration over int8, which the library
  // would convert to 0 and 1.
  InputFile in;
  hid_t boolean = H5Tenum_create(H5T_NATIVE_INT8);
  // H5Tenum_insert takes the address of a value in the enumeration's base type, so these have to
  // be int8_t.
  const int8_t no = 0, yes = 1;
  H5Tenum_insert(boolean, "FALSE", &no);
  H5Tenum_insert(boolean, "TRUE", &yes);
  // Both values are TRUE and would convert to a valid 1, so a check of the values alone would let
  // them through; the type has to be looked at.
  in.dataset("/frequency/freqs", boolean, std::vector<int8_t>{1, 1});
  H5Tclose(boolean);
  const std::string path = in.path();
  const std::string message = input_error_of([&] { read_frequencies(path.c_str()); });
  EXPECT_CONTAINS(message, "HDF5 file \"" + path +
                               "\": dataset \"/frequency/freqs\" holds "
                               "enumeration values; the frequencies must be an integer or "
                               "floating-point dataset");
}

TEST(ReadFrequenciesDeathTest, MissingGroupOrFileIsFatal) {
  InputFile in;
  in.group("/other");
  const std::string path = in.path();
  EXPECT_EXIT(read_frequencies(path.c_str()), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "HDF5 file \"" + path +
                  "\": group \"/frequency\" is missing or cannot be opened; it must hold the "
                  "dataset \"freqs\""));
  EXPECT_EXIT(read_frequencies("/nonexistent/f.h5"), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "cannot open the frequency file \"/nonexistent/f.h5\" as an HDF5 file: No "
                  "such file or directory"));
}

// A file the caller may not read is named with the system's reason. Checked
// as a user other than root, who may read any file.
TEST(ReadFrequenciesDeathTest, UnreadableFileIsFatalWithTheSystemsReason) {
  test::TempFolder folder("vexlam_unreadable");
  ASSERT_EQ(chmod(folder.dir().c_str(), 0755), 0);
  const std::string path = folder.path("f.h5");
  H5Fclose(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
        read_frequencies(path.c_str());
      },
      ::testing::ExitedWithCode(1),
      fatal_test::fatal_with_reason_text("cannot open the frequency file \"" + path +
                                         "\" as an HDF5 file: Permission denied"));
}

// ---------------------------------------------------------------- grid

TEST(ReadYeeGrid, AxesFromTheThreeDatasets) {
  InputFile in;
  in.dataset("/grid/x", H5T_NATIVE_DOUBLE, std::vector<double>{0, 1, 3});
  // The single cell from -2 to 2 has its centre at 0 and width 4, so the extra centre in front is
  // -4. The three axes also differ in stored type, and all are read as float.
  in.dataset("/grid/y", H5T_NATIVE_INT, std::vector<int32_t>{-2, 2});
  in.dataset("/grid/z", H5T_NATIVE_FLOAT, std::vector<float>{0, 0.5f, 1, 1.5f});
  const YeeGrid grid = read_yee_grid(in.path());
  EXPECT_EQ(grid.num_cells[0], 2u);
  EXPECT_EQ(grid.num_cells[1], 1u);
  EXPECT_EQ(grid.num_cells[2], 3u);
  EXPECT_EQ(grid.centers[0], (std::vector<float>{-1.0f, 0.5f, 2.0f}));
  EXPECT_EQ(grid.centers[1], (std::vector<float>{-4.0f, 0.0f}));
  EXPECT_EQ(grid.boundaries[2], (std::vector<float>{0, 0.5f, 1, 1.5f}));
}

TEST(ReadYeeGrid, MissingOrShortAxisIsNotAccepted) {
  struct Case {
    const char* axis;
    std::vector<double> values;  // empty vector with write=false: missing
    bool write;
    const char* fragment;
  } cases[] = {
      {"x", {}, false, "\"/grid/x\""},
      {"y", {}, false, "\"/grid/y\""},
      {"z", {0.5}, true, "holds 1 value; a grid axis"},
      {"x", {}, true, "holds 0 values"},
  };
  for (const Case& c : cases) {
    InputFile in;
    in.group("/grid");
    for (const char* axis : {"x", "y", "z"}) {
      if (std::string(axis) != c.axis) {
        in.dataset(std::string("/grid/") + axis, H5T_NATIVE_DOUBLE, std::vector<double>{0, 1});
      } else if (c.write) {
        in.dataset(std::string("/grid/") + axis, H5T_NATIVE_DOUBLE, c.values);
      }
    }
    const std::string path = in.path();
    const std::string message = input_error_of([&] { read_yee_grid(path.c_str()); });
    EXPECT_CONTAINS(message, path);
    EXPECT_CONTAINS(message, std::string("/grid/") + c.axis);
    EXPECT_CONTAINS(message, c.fragment);
  }
}

TEST(ReadYeeGrid, AxisThatDoesNotIncreaseStrictlyOrIsNotFiniteIsNotAccepted) {
  const double inf = std::numeric_limits<double>::infinity();
  // Boundaries are compared as floats. Near 1 floats are about 1.2e-7 apart, so 1 + 1e-9 rounds to
  // 1 and repeats the boundary before it. Values that are not finite get a message of their own
  // that names their index: for {0, nan, 1} it is boundary 1, not a complaint about the order.
  struct Case {
    const char* axis;
    std::vector<double> values;
    const char* fragment;
  } cases[] = {
      {"x", {1, 0}, "boundary 1 (0) is not above boundary 0 (1)"},
      {"y", {-1, -0.5, -0.5, 0.5, 1}, "boundary 2 (-0.5) is not above boundary 1 (-0.5)"},
      {"z", {0, 1, 2, 1.5}, "boundary 3 (1.5) is not above boundary 2 (2)"},
      // Distinct doubles that are one float apart are the same boundary.
      {"x", {0, 1, 1 + 1e-9}, "boundary 2 (1) is not above boundary 1 (1)"},
      {"y", {0, std::nan(""), 1}, "boundary 1 reads as nan; cell boundaries must be finite"},
      {"z", {-inf, 0, 1}, "boundary 0 reads as -inf"},
      {"x", {0, 1, 1e39}, "boundary 2 reads as inf"},
  };
  for (const Case& c : cases) {
    InputFile in;
    for (const char* axis : {"x", "y", "z"}) {
      in.dataset(std::string("/grid/") + axis, H5T_NATIVE_DOUBLE,
                 std::string(axis) == c.axis ? c.values : std::vector<double>{0, 1});
    }
    const std::string path = in.path();
    const std::string message = input_error_of([&] { read_yee_grid(path.c_str()); });
    EXPECT_CONTAINS(message,
                    "HDF5 file \"" + path + "\": dataset \"/grid/" + c.axis + "\": " + c.fragment);
  }
  // Strictly increasing axes, however uneven, are accepted.
  InputFile ok;
  // Neighbouring cells of 0.001 and 1e6 in width: no limit is set on the ratio of cell sizes.
  ok.dataset("/grid/x", H5T_NATIVE_DOUBLE, std::vector<double>{-3, -2.999, 0, 1e6});
  ok.dataset("/grid/y", H5T_NATIVE_DOUBLE, std::vector<double>{0, 1});
  ok.dataset("/grid/z", H5T_NATIVE_DOUBLE, std::vector<double>{0, 1});
  EXPECT_EQ(read_yee_grid(ok.path()).num_cells[0], 3u);
}

TEST(ReadYeeGridDeathTest, MissingGridGroupIsFatal) {
  InputFile in;
  in.group("/subdomains");
  const std::string path = in.path();
  EXPECT_EXIT(read_yee_grid(path.c_str()), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "HDF5 file \"" + path +
                  "\": group \"/grid\" is missing or cannot be opened; it must hold the "
                  "datasets \"x\", \"y\" and \"z\""));
}

// ---------------------------------------------------------------- spans

TEST(CheckSubdomainSpans, EveryAxisWithinTheGrid) {
  YeeGrid grid;
  set_yee_axis(grid, 0, {0, 1, 2, 3, 4});  // 4 cells
  set_yee_axis(grid, 1, {0, 1, 2});        // 2 cells
  set_yee_axis(grid, 2, {0, 1});           // 1 cell
  // A span is begin and end for x, then y, then z, with the end exclusive: 0, 4 covers all four
  // cells of x. Equal ends are an empty range and accepted up to the cell count itself, but 2, 2
  // on the one-cell z axis lies outside. In the last case end - begin does not fit into 32 bits,
  // so the bounds must be tested without relying on that difference.
  struct Case {
    std::vector<int32_t> span;
    const char* fragment;  // nullptr: accepted
  } cases[] = {
      {{0, 4, 0, 2, 0, 1}, nullptr},
      {{4, 4, 2, 2, 1, 1}, nullptr},  // empty at the far edges
      {{0, 0, 0, 0, 0, 0}, nullptr},
      {{2, 1, 0, 2, 0, 1}, "x range 2, 1"},
      {{-1, 1, 0, 2, 0, 1}, "x range -1, 1"},
      {{0, 5, 0, 2, 0, 1}, "x range 0, 5"},
      {{0, 4, 0, 3, 0, 1}, "y range 0, 3"},
      {{0, 4, 0, 2, 2, 2}, "z range 2, 2"},
      {{0, 4, 0, 2, INT32_MIN, INT32_MAX}, "z range"},
  };
  for (const Case& c : cases) {
    Subdomain sub;
    sub.name = "sd";
    std::copy(c.span.begin(), c.span.end(), sub.span_inds);
    // The file name serves the message; no file of that name is written by this test.
    const std::string message =
        input_error_of([&] { check_subdomain_spans({sub}, grid, "in.h5"); });
    if (c.fragment == nullptr) {
      EXPECT_EQ(message, "<no InputError>");
    } else {
      EXPECT_CONTAINS(message, c.fragment);
      EXPECT_CONTAINS(message, "\"in.h5\"");
      EXPECT_CONTAINS(message, "\"/subdomains/sd/span_inds\"");
    }
  }
}

// ---------------------------------------------------------------- scheme

TEST(ParseSubpixelScheme, ZeroOneTwo) {
  EXPECT_EQ(parse_subpixel_scheme("0"), 0);
  EXPECT_EQ(parse_subpixel_scheme("1"), 1);
  EXPECT_EQ(parse_subpixel_scheme("2"), 2);
}

TEST(ParseSubpixelSchemeDeathTest, AnythingElseIsFatal) {
  for (const char* text : {"3", "-1", "2147483647", "-2147483648"}) {
    EXPECT_EXIT(parse_subpixel_scheme(text), ::testing::ExitedWithCode(1),
                fatal_test::fatal_with_reason_text(
                    std::string("subpixel_scheme ") + text +
                    " is not accepted; it must be 0 (adaptive), 1 (always analytic) or 2 "
                    "(always sampled)"))
        << text;
  }
}

}  // namespace
}  // namespace vexlam
