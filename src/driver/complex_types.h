#pragma once

#include <hdf5.h>

namespace vexlam {

// HDF5 compound types for complex numbers: {"r", "i"} of two native floats
// (8 bytes, offsets 0 and 4) and of two native doubles (16 bytes, offsets 0
// and 8). complex64 is the element type of the "eps" and "mu" datasets.
struct ComplexTypes {
  hid_t complex64 = -1;
  hid_t complex128 = -1;
};

// Fills both types: an empty compound of the size, then "r", then "i".
void create_complex_types(ComplexTypes& types);

// The process-wide pair, created by a static initialiser when the shared
// object is loaded (which also initialises the HDF5 library) and never
// released.
const ComplexTypes& complex_types();

}  // namespace vexlam
