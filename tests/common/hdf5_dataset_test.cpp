// The dataset readers against files written here with the plain C API.
#include "common/hdf5_dataset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/input_error.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

// Keeps one file with one group "g" open for each test. The ids start at -1, so TearDown skips
// whatever SetUp did not get to open.
class Hdf5DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.path("data.h5");
    file_ = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file_, 0);
    group_ = H5Gcreate(file_, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(group_, 0);
  }
  void TearDown() override {
    // The group goes first: with HDF5's default close behaviour a file stays open underneath while
    // an object in it is open.
    if (group_ >= 0) H5Gclose(group_);
    if (file_ >= 0) H5Fclose(file_);
  }

  template <class T>
  void write(const char* name, hid_t type, const std::vector<T>& values,
             std::vector<hsize_t> dims = {}) {
    // Without dims the dataset is one-dimensional with one entry per value; an empty vector gives
    // the extent {0}, a valid dataset without elements.
    if (dims.empty()) dims = {values.size()};
    hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    hid_t set = H5Dcreate(group_, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // A failed ASSERT leaves only this helper, not the calling test, though the test is still
    // marked as failed.
    ASSERT_GE(set, 0);
    if (!values.empty()) {
      ASSERT_GE(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    // Both ids are closed here so that extra_open_objects counts only what a reader left open.
    H5Dclose(set);
    H5Sclose(space);
  }

  // Objects open in the file besides the file itself and the test's group.
  ssize_t extra_open_objects() const { return H5Fget_obj_count(file_, H5F_OBJ_ALL) - 2; }

  test::TempFolder folder_{"vexlam_hdf5_dataset"};
  std::string path_;
  hid_t file_ = -1, group_ = -1;
};

// Silences the library's error report for reads that are meant to fail.
struct QuietHdf5 {
  H5E_auto2_t func = nullptr;
  void* data = nullptr;
  QuietHdf5() {
    // The current handler is saved before it is switched off, so the destructor can put it back
    // even when a test leaves early.
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietHdf5() { H5Eset_auto2(H5E_DEFAULT, func, data); }
};

TEST_F(Hdf5DatasetTest, FloatFormConvertsAnyNumericTypeInStorageOrder) {
  // 16777217 is 2^24 + 1, which float cannot hold and rounds to 16777216, whereas 2^40 is exact.
  // The expected values go through static_cast and so round the same way.
  const std::vector<int64_t> big = {-3, 0, 7, 16777217, 1LL << 40, 5};
  write("i64", H5T_NATIVE_LLONG, big, {2, 3});
  // The stale element must vanish: a reader that appended would give 7 elements instead of 6.
  std::vector<float> out = {42.0f};
  ASSERT_TRUE(read_hdf5_dataset(group_, "i64", out));
  // The 2 x 3 dataset comes out flat, its last dimension running fastest.
  ASSERT_EQ(out.size(), 6u);
  for (size_t i = 0; i < big.size(); ++i) EXPECT_EQ(out[i], static_cast<float>(big[i])) << i;

  const std::vector<double> d = {0.1, -2.5e14, 3.0};
  write("f64", H5T_NATIVE_DOUBLE, d);
  // The target still holds the six earlier values and has to shrink to three.
  ASSERT_TRUE(read_hdf5_dataset(group_, "f64", out));
  ASSERT_EQ(out, (std::vector<float>{0.1f, -2.5e14f, 3.0f}));
  EXPECT_EQ(extra_open_objects(), 0);
}

TEST_F(Hdf5DatasetTest, UnsignedAndSignedFormsRead32BitValues) {
  // 65535 has the top bit of its 16 bits set, so a signed reading would turn it into -1.
  write("u16", H5T_NATIVE_USHORT, std::vector<uint16_t>{0, 65535, 12});
  std::vector<uint32_t> u;
  ASSERT_TRUE(read_hdf5_dataset(group_, "u16", u));
  EXPECT_EQ(u, (std::vector<uint32_t>{0, 65535, 12}));

  // Negative bytes must keep their sign when widened: -128 stays -128 and does not become 128.
  write("i8", H5T_NATIVE_SCHAR, std::vector<int8_t>{-128, 127, -1});
  std::vector<int32_t> s;
  ASSERT_TRUE(read_hdf5_dataset(group_, "i8", s));
  EXPECT_EQ(s, (std::vector<int32_t>{-128, 127, -1}));
  EXPECT_EQ(extra_open_objects(), 0);
}

TEST_F(Hdf5DatasetTest, BooleanFormTakesNonZeroBytesAsTrue) {
  write("flags", H5T_NATIVE_UCHAR, std::vector<uint8_t>{0, 1, 0, 1, 1, 0});
  std::vector<bool> b = {true};
  ASSERT_TRUE(read_hdf5_dataset(group_, "flags", b));
  EXPECT_EQ(b, (std::vector<bool>{false, true, false, true, true, false}));
}

TEST_F(Hdf5DatasetTest, EmptyDatasetGivesAnEmptyTarget) {
  write("empty", H5T_NATIVE_FLOAT, std::vector<float>{});
  // An empty dataset counts as a successful read, so the two old elements must be cleared rather
  // than kept as after a failure.
  std::vector<float> out = {1.0f, 2.0f};
  ASSERT_TRUE(read_hdf5_dataset(group_, "empty", out));
  EXPECT_TRUE(out.empty());
}

TEST_F(Hdf5DatasetTest, FailedReadsLeaveTheTargetUnchanged) {
  QuietHdf5 quiet;
  // A string dataset has no conversion to float.
  hid_t str = H5Tcopy(H5T_C_S1);
  H5Tset_size(str, 4);
  // The type is a string of 4 bytes, so the four characters form a single element and the extent
  // has to be given as {1}.
  write("text", str, std::vector<char>{'a', 'b', 'c', 'd'}, {1});
  H5Tclose(str);

  std::vector<float> f = {1.5f, 2.5f};
  std::vector<uint32_t> u = {9};
  std::vector<bool> b = {true, false};
  std::vector<int32_t> s = {-4};
  // One call per target type, since each overload has to keep its target on failure by itself. The
  // string dataset below fails later, at the conversion, after it could be opened.
  EXPECT_FALSE(read_hdf5_dataset(group_, "absent", f));
  EXPECT_FALSE(read_hdf5_dataset(group_, "absent", u));
  EXPECT_FALSE(read_hdf5_dataset(group_, "absent", b));
  EXPECT_FALSE(read_hdf5_dataset(group_, "absent", s));
  EXPECT_FALSE(read_hdf5_dataset(group_, "text", f));
  EXPECT_EQ(f, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(u, (std::vector<uint32_t>{9}));
  EXPECT_EQ(b, (std::vector<bool>{true, false}));
  EXPECT_EQ(s, (std::vector<int32_t>{-4}));
  // The failing paths must close what they opened as well, notably the string dataset.
  EXPECT_EQ(extra_open_objects(), 0);
}

TEST_F(Hdf5DatasetTest, RequiredFormNamesFileAndPath) {
  QuietHdf5 quiet;
  std::vector<float> f;
  try {
    read_required_hdf5_dataset(group_, "missing", f);
    // Reached only when the call returns without throwing; any other exception type passes the
    // handler and fails the test.
    FAIL() << "no InputError";
  } catch (const InputError& e) {
    const std::string message = e.what();
    // The message must give the file, the dataset's absolute path in quotes, though only the
    // relative name "missing" was passed, and the element type wanted.
    EXPECT_NE(message.find(path_), std::string::npos) << message;
    EXPECT_NE(message.find("\"/g/missing\""), std::string::npos) << message;
    EXPECT_NE(message.find("float"), std::string::npos) << message;
  }
  // Stored as signed integers but read as unsigned; both values are non-negative, so they arrive
  // unchanged.
  write("present", H5T_NATIVE_INT, std::vector<int32_t>{3, 4});
  std::vector<uint32_t> u;
  EXPECT_NO_THROW(read_required_hdf5_dataset(group_, "present", u));
  EXPECT_EQ(u, (std::vector<uint32_t>{3, 4}));
}

TEST_F(Hdf5DatasetTest, MemberExistsFollowsPathsQuietly) {
  write("values", H5T_NATIVE_INT, std::vector<int32_t>{1});
  // HDF5 lets a soft link name a target that does not exist. The link is there, yet the member it
  // leads to is not, so the answer expected below is false.
  ASSERT_GE(H5Lcreate_soft("/nowhere", group_, "dangling", H5P_DEFAULT, H5P_DEFAULT), 0);
  EXPECT_TRUE(hdf5_member_exists(file_, "g"));
  EXPECT_TRUE(hdf5_member_exists(file_, "g/values"));
  EXPECT_TRUE(hdf5_member_exists(file_, "/g/values"));
  EXPECT_TRUE(hdf5_member_exists(group_, "values"));
  EXPECT_FALSE(hdf5_member_exists(group_, "dangling"));
  // H5Lexists reports an error, not "no", when an earlier part of the path is absent, so a path
  // has to be followed part by part.
  EXPECT_FALSE(hdf5_member_exists(file_, "h/values"));
  // "values" is a dataset, so nothing can lie beneath it.
  EXPECT_FALSE(hdf5_member_exists(file_, "g/values/deeper"));
  EXPECT_FALSE(hdf5_member_exists(file_, ""));
}

TEST_F(Hdf5DatasetTest, HandleClosesWhatItOwns) {
  {
    Hdf5Handle group(H5Gopen(file_, "g", H5P_DEFAULT));
    Hdf5Handle space(H5Screate(H5S_SCALAR));
    ASSERT_TRUE(group.valid() && space.valid());
    // Only the reopened group counts: a dataspace belongs to no file.
    EXPECT_EQ(extra_open_objects(), 1);
    Hdf5Handle moved(std::move(group));
    // The move takes the id away from the source, so the two destructors at the end of the block
    // close the group once.
    EXPECT_FALSE(group.valid());
    EXPECT_TRUE(moved.valid());
  }
  EXPECT_EQ(extra_open_objects(), 0);
  Hdf5Handle invalid;
  // Closing a handle that owns nothing counts as success.
  EXPECT_TRUE(invalid.close());
}

TEST_F(Hdf5DatasetTest, DescribeNamesFileAndPath) {
  // A relative name is joined to the path of the group it is looked up in: "x" in "g" becomes
  // "/g/x".
  EXPECT_EQ(hdf5_describe(group_, "dataset", "x"), "HDF5 file \"" + path_ + "\": dataset \"/g/x\"");
  EXPECT_EQ(hdf5_describe(file_, "group", "/subdomains"),
            "HDF5 file \"" + path_ + "\": group \"/subdomains\"");
  // An empty name on the file itself gives the root path alone.
  EXPECT_EQ(hdf5_describe(file_, "file", ""), "HDF5 file \"" + path_ + "\": file \"/\"");
}

}  // namespace
}  // namespace vexlam
