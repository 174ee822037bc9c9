#pragma once

#include <complex>
#include <cstdint>

#include "subpixel/cell_material_record.h"
#include "subpixel/frequency_result.h"

namespace vexlam {

struct Simulation;

// The permittivity of a PEC component and the permeability of a PMC or a
// closed magnetic component.
inline constexpr float CONDUCTOR_VALUE = -1e8f;

// The "eps" and "mu" tensors of one cell at one frequency (hertz) from its
// material record. (i, j, k): the cell's absolute indices, handed to the
// media. "mu" is evaluated from the H blocks only when with_mu is set, else
// it is the identity. All tensor arithmetic is single-precision complex, in a
// fixed order. Allocates nothing; inconsistent records, singular tensors and
// any non-finite element of either returned tensor take the internal-error
// exit. The same as evaluate_electric_coefficients into "eps", then, with
// with_mu, evaluate_magnetic_coefficients into "mu".
CellCoefficients evaluate_cell_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                            int64_t i, int64_t j, int64_t k, float frequency,
                                            bool with_mu);

// The "eps" tensor of the cell from the record's E blocks alone; `eps` is
// overwritten (every element).
void evaluate_electric_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                    int64_t i, int64_t j, int64_t k, float frequency,
                                    std::complex<float> (&eps)[9]);

// The diagonal of the "mu" tensor from the record's H blocks alone; `mu`
// must hold the identity and only its diagonal elements are written.
void evaluate_magnetic_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                    int64_t i, int64_t j, int64_t k, float frequency,
                                    std::complex<float> (&mu)[9]);

}  // namespace vexlam
