#include "common/hdf5_dataset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "common/input_error.h"
#include "common/message_text.h"
#include "common/regular_file.h"

namespace vexlam {

static_assert(sizeof(hbool_t) == 1, "the boolean form reads one byte per value");

// The status of closing the old identifier is dropped here, so a caller that needs it must call
// close() before assigning.
Hdf5Handle& Hdf5Handle::operator=(Hdf5Handle&& other) noexcept {
  if (this != &other) {
    close();
    id_ = other.id_;
    other.id_ = -1;
  }
  return *this;
}

bool Hdf5Handle::close() noexcept {
  if (id_ < 0) return true;
  const hid_t id = id_;
  // Cleared before the library call, so a close that fails is not tried again by the destructor.
  id_ = -1;
  herr_t status = -1;
  // An hid_t does not show its kind, so the library is asked which close call fits.
  switch (H5Iget_type(id)) {
    case H5I_FILE: status = H5Fclose(id); break;
    case H5I_GROUP: status = H5Gclose(id); break;
    case H5I_DATASET: status = H5Dclose(id); break;
    case H5I_DATASPACE: status = H5Sclose(id); break;
    case H5I_DATATYPE: status = H5Tclose(id); break;
    case H5I_ATTR: status = H5Aclose(id); break;
    case H5I_GENPROP_LST: status = H5Pclose(id); break;
    // H5Idec_ref returns the remaining reference count, which may be positive on success, so it is
    // reduced to 0 or -1.
    default: status = H5Idec_ref(id) < 0 ? -1 : 0; break;
  }
  return status >= 0;
}

hid_t Hdf5Handle::release() noexcept {
  const hid_t id = id_;
  id_ = -1;
  return id;
}

Hdf5Handle open_hdf5_input_file(const char* path, const char* role) {
  require_regular_input_file(path, role);
  Hdf5Handle file(H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT));
  if (!file) {
    throw InputError(std::string("cannot open the ") + role + " " + path_in_quotes(path) +
                     " as an HDF5 file: " + hdf5_open_failure(path));
  }
  return file;
}

std::string hdf5_open_failure(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  std::string reason = "it is not an HDF5 file";
  // A writer holds the library's lock for as long as it has the file open.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    reason = "another process holds it open for writing";
  } else {
    ::flock(fd, LOCK_UN);
    // The signature stands at 0, 512, 1024, 2048, ... (after a user block).
    static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    char head[8];
    const ssize_t first = ::pread(fd, head, sizeof head, 0);
    if (first == 0) {
      reason = "the file is empty";
    } else {
      for (off_t at = 0; at >= 0 && at < (off_t{1} << 40); at = at == 0 ? 512 : 2 * at) {
        if (::pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) break;
        if (std::memcmp(head, signature, sizeof head) == 0) {
          reason = "it is damaged or truncated";
          break;
        }
      }
    }
  }
  ::close(fd);
  return reason;
}

namespace {

// Opens, sizes and reads a dataset into a fresh buffer of the memory type;
// the caller's target is only touched once everything succeeded.
template <class Stored>
bool read_raw(hid_t loc, const char* name, hid_t memory_type, std::vector<Stored>& buffer) {
  Hdf5Handle dataset(H5Dopen(loc, name, H5P_DEFAULT));
  if (!dataset) return false;
  // The stored type is left to the library's conversion.
  { Hdf5Handle stored_type(H5Dget_type(dataset.get())); }
  // Stays -1 when the dataspace cannot be opened, which keeps that failure apart from an empty
  // dataset, whose count is 0.
  hssize_t count = -1;
  {
    Hdf5Handle space(H5Dget_space(dataset.get()));
    if (space) count = H5Sget_simple_extent_npoints(space.get());
  }
  if (count < 0) return false;
  buffer.resize(static_cast<size_t>(count));
  // An empty dataset skips the read, since data() of an empty vector may be null, and still counts
  // as success.
  if (count > 0 &&
      H5Dread(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0) {
    return false;
  }
  // Closed by hand because the destructor would discard the status; a failed close makes the read
  // fail.
  return dataset.close();
}

const char* memory_type_name(const std::vector<bool>&) { return "boolean"; }
const char* memory_type_name(const std::vector<float>&) { return "float"; }
const char* memory_type_name(const std::vector<uint32_t>&) { return "unsigned 32-bit integer"; }
const char* memory_type_name(const std::vector<int32_t>&) { return "signed 32-bit integer"; }

template <class Target>
void read_required(hid_t loc, const char* name, Target& out) {
  if (!read_hdf5_dataset(loc, name, out)) {
    throw InputError(hdf5_describe(loc, "dataset", name) + " is missing or cannot be read as " +
                     memory_type_name(out));
  }
}

}  // namespace

bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<bool>& out) {
  // std::vector<bool> packs its values and has no byte array for H5Dread to fill, so the values
  // pass through bytes: 0, 1, 1 becomes false, true, true.
  std::vector<uint8_t> bytes;
  if (!read_raw(loc, name, H5T_NATIVE_HBOOL, bytes)) return false;
  out.assign(bytes.size(), false);
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i] != 0;
  return true;
}

bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<float>& out) {
  std::vector<float> values;
  if (!read_raw(loc, name, H5T_NATIVE_FLOAT, values)) return false;
  out.swap(values);
  return true;
}

bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<uint32_t>& out) {
  // H5T_NATIVE_UINT describes unsigned int; were its size different, H5Dread would not match the
  // buffer's elements.
  static_assert(sizeof(unsigned int) == sizeof(uint32_t));
  std::vector<uint32_t> values;
  if (!read_raw(loc, name, H5T_NATIVE_UINT, values)) return false;
  out.swap(values);
  return true;
}

bool read_hdf5_dataset(hid_t loc, const char* name, std::vector<int32_t>& out) {
  static_assert(sizeof(int) == sizeof(int32_t));
  std::vector<int32_t> values;
  if (!read_raw(loc, name, H5T_NATIVE_INT, values)) return false;
  out.swap(values);
  return true;
}

void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<bool>& out) {
  read_required(loc, name, out);
}
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<float>& out) {
  read_required(loc, name, out);
}
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<uint32_t>& out) {
  read_required(loc, name, out);
}
void read_required_hdf5_dataset(hid_t loc, const char* name, std::vector<int32_t>& out) {
  read_required(loc, name, out);
}

H5T_class_t hdf5_dataset_class(hid_t loc, const char* name) {
  H5T_class_t type_class = H5T_NO_CLASS;
  // H5E_END_TRY restores the error reporting that this macro turns off, so a return in between
  // would leave it off. The handles live inside the block, which keeps errors from closing them
  // quiet too.
  H5E_BEGIN_TRY {
    Hdf5Handle dataset(H5Dopen(loc, name, H5P_DEFAULT));
    if (dataset) {
      Hdf5Handle type(H5Dget_type(dataset.get()));
      if (type) type_class = H5Tget_class(type.get());
    }
  }
  H5E_END_TRY;
  return type_class;
}

const char* hdf5_class_name(H5T_class_t type_class) {
  switch (type_class) {
    case H5T_INTEGER: return "integer";
    case H5T_FLOAT: return "floating-point";
    case H5T_TIME: return "time";
    case H5T_STRING: return "string";
    case H5T_BITFIELD: return "bitfield";
    case H5T_OPAQUE: return "opaque";
    case H5T_COMPOUND: return "compound";
    case H5T_REFERENCE: return "reference";
    case H5T_ENUM: return "enumeration";
    case H5T_VLEN: return "variable-length";
    case H5T_ARRAY: return "array";
    default: return "unknown";
  }
}

bool hdf5_member_exists(hid_t loc, const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  // Walk the path one link at a time: H5Lexists fails (loudly) when an
  // intermediate link is missing, and a link may dangle.
  std::string path(name);
  // For "/grid/x" the loop tests "/grid", then "/grid/x"; a leading slash is skipped but stays in
  // each prefix.
  size_t start = 0;
  if (path[0] == '/') start = 1;
  htri_t ok = 1;
  H5E_BEGIN_TRY {
    while (ok > 0 && start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      // Empty components from doubled or trailing slashes are not tested, so "/" alone yields
      // true.
      if (slash > start) {
        ok = H5Lexists(loc, path.substr(0, slash).c_str(), H5P_DEFAULT);
        // A dangling soft link passes H5Lexists, so the object behind it is tested as well.
        if (ok > 0) ok = H5Oexists_by_name(loc, path.substr(0, slash).c_str(), H5P_DEFAULT);
      }
      start = slash + 1;
    }
  }
  H5E_END_TRY;
  // A negative value, meaning the library failed, counts as absent.
  return ok > 0;
}

std::string hdf5_file_name(hid_t loc) {
  // The first call only asks for the length, which excludes the terminator: "in.h5" gives 5, is
  // read into 6 bytes and cut back to 5.
  const ssize_t size = H5Fget_name(loc, nullptr, 0);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  H5Fget_name(loc, text.data(), text.size());
  text.resize(static_cast<size_t>(size));
  return text;
}

std::string hdf5_object_path(hid_t loc) {
  const ssize_t size = H5Iget_name(loc, nullptr, 0);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  H5Iget_name(loc, text.data(), text.size());
  text.resize(static_cast<size_t>(size));
  return text;
}

std::string hdf5_describe(hid_t loc, const std::string& what, const std::string& name) {
  std::string path;
  if (name.empty() || name[0] != '/') {
    path = hdf5_object_path(loc);
    if (!name.empty() && (path.empty() || path.back() != '/')) path.push_back('/');
  }
  path.append(name);
  if (path.empty()) path.push_back('/');
  return hdf5_object_text(hdf5_file_name(loc), what, path);
}

std::string hdf5_object_text(const std::string& file, const std::string& what,
                             const std::string& object_path) {
  return "HDF5 file " + path_in_quotes(file) + ": " + what + " " + path_in_quotes(object_path);
}

}  // namespace vexlam
