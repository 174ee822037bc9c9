/*
 * Builds the two HDF5 compound types once at load time and hands out the same pair on every call.
 * A failed creation is not reported here; it shows only as a negative id.
 */
#include "driver/complex_types.h"

namespace vexlam {

namespace {

hid_t make_pair_type(size_t size, hid_t member_type, size_t member_size) {
  const hid_t type = H5Tcreate(H5T_COMPOUND, size);
  if (type < 0) return type;
  if (H5Tinsert(type, "r", 0, member_type) < 0 ||
      H5Tinsert(type, "i", member_size, member_type) < 0) {
    // Closing the half-built type keeps a failed insert from leaking its id.
    H5Tclose(type);
    return -1;
  }
  return type;
}

ComplexTypes make_complex_types() {
  ComplexTypes types;
  create_complex_types(types);
  return types;
}

// Created at load time, before the module initialisation function runs.
const ComplexTypes g_complex_types = make_complex_types();

}  // namespace

void create_complex_types(ComplexTypes& types) {
  types.complex64 = make_pair_type(2 * sizeof(float), H5T_NATIVE_FLOAT, sizeof(float));
  types.complex128 = make_pair_type(2 * sizeof(double), H5T_NATIVE_DOUBLE, sizeof(double));
}

const ComplexTypes& complex_types() { return g_complex_types; }

}  // namespace vexlam
