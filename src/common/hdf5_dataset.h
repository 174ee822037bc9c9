#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexlam {

// Owns one HDF5 identifier (file, group, dataset, dataspace, datatype,
// attribute or property list) and closes it with the matching call. A
// negative identifier (a failed open) is held as "not open".
class Hdf5Handle {
 public:
  Hdf5Handle() noexcept = default;
  explicit Hdf5Handle(hid_t id) noexcept : id_(id) {}
  Hdf5Handle(const Hdf5Handle&) = delete;
  Hdf5Handle& operator=(const Hdf5Handle&) = delete;
  Hdf5Handle(Hdf5Handle&& other) noexcept : id_(other.id_) { other.id_ = -1; }
  Hdf5Handle& operator=(Hdf5Handle&& other) noexcept;
  ~Hdf5Handle() { close(); }

  hid_t get() const noexcept { return id_; }
  bool valid() const noexcept { return id_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the identifier now; returns false when the library reports a
  // failure (for a file: the data may not have reached the disk).
  bool close() noexcept;
  // Gives up ownership without closing.
  hid_t release() noexcept;

 private:
  hid_t id_ = -1;
};

// Opens the HDF5 input file `path` read-only. Throws InputError naming the
// role ("HDF5 input file") and the path when it exists and is not a regular
// file (require_regular_input_file; it is never opened then) or cannot be
// opened as an HDF5 file.
Hdf5Handle open_hdf5_input_file(const char* path, const char* role);

// Why the library could not open `path` (a regular file, or nothing) as an
// HDF5 file, for messages: the system's reason when it cannot be opened at
// all ("No such file or directory", "Permission denied"), else "another
// process holds it open for writing" (the library's lock is held), "the file
// is empty", "it is damaged or truncated" (it starts like an HDF5 file) or
// "it is not an HDF5 file". Looks at the file without changing it.
std::string hdf5_open_failure(const char* path);

// Reads the dataset `name` below `loc` (a file or group) whole, as a flat
// list in storage order converted by the library to the memory type, and
// replaces `out` with it. Returns true when the dataset was opened and read.
// On any failure (missing dataset, no conversion to the memory type, read
// error) returns false and leaves `out` unchanged; the HDF5 library's own
// error report is printed as configured (its default prints it).
//
// Boolean form: native HDF5 boolean, one byte per value, non-zero is true.
bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<bool>& out);
// Float form: native 32-bit float.
bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<float>& out);
// Unsigned form: native unsigned 32-bit integer.
bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<uint32_t>& out);
// Signed form: native signed 32-bit integer.
bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<int32_t>& out);

// The same reads for data that must be there: on failure they throw
// InputError naming the file and the dataset's path, e.g.
//   HDF5 file "in.h5": dataset "/grid/x" is missing or cannot be read as float
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<bool>& out);
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<float>& out);
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<uint32_t>& out);
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<int32_t>& out);

// The datatype class of the dataset `name` below `loc`, or H5T_NO_CLASS when
// it cannot be opened; probed without printing an HDF5 error report.
H5T_class_t hdf5_dataset_class(hid_t loc, const char* name);
// "integer", "floating-point", "enumeration" (h5py's booleans), ... for
// messages.
const char* hdf5_class_name(H5T_class_t type_class);

// Whether `loc` has a member `name` that resolves to an object, tested
// without printing an HDF5 error report. `name` is one link name or a path
// relative to loc.
bool hdf5_member_exists(hid_t loc, const char* name);

// Name of the file that holds `loc`, and the path of `loc` inside it (empty
// when unknown), for messages.
std::string hdf5_file_name(hid_t loc);
std::string hdf5_object_path(hid_t loc);

// `HDF5 file "<file>": <what> "<path of loc>/<name>"` for messages about a
// member of loc (name may be empty to name loc itself).
std::string hdf5_describe(hid_t loc, const std::string& what, const std::string& name);

// The same form for an object named by its file and its absolute path:
// `HDF5 file "<file>": <what> "<object_path>"`.
std::string hdf5_object_text(const std::string& file, const std::string& what,
                             const std::string& object_path);

}  // namespace vexlam
