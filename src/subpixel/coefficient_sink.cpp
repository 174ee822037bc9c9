#include "subpixel/coefficient_sink.h"

#include "common/fatal_error.h"
#include "subpixel/coefficient_evaluation.h"

namespace vexlam {

CoefficientSink::~CoefficientSink() = default;

void CoefficientSink::process_cell(int64_t i, int64_t j, int64_t k,
                                   const CellMaterialRecord& record) {
  const size_t count = frequencies ? frequencies->size() : 0;
  // One result per frequency, sized by compute_subdomain; anything else is
  // an inconsistency of the caller, not a place to write.
  if (count > 0 && (results == nullptr || results->size() < count)) {
    fatal_internal_error("the result sink holds %zu results for %zu frequencies",
                         results == nullptr ? size_t{0} : results->size(), count);
  }
  const int32_t slot = uniform_.slot_of(record);
  for (size_t n = 0; n < count; ++n) {
    FrequencyResult& result = (*results)[n];
    const int64_t position =
        ((i - origin[0]) * result.ny + (j - origin[1])) * result.nz + (k - origin[2]);
    const float frequency = (*frequencies)[n];
    // evaluate_cell_coefficients, with "eps" through the table where the
    // cell lies in one medium that it holds.
    CellCoefficients value;
    if (slot < 0) {
      evaluate_electric_coefficients(record, *sim, i, j, k, frequency, value.eps);
    } else {
      uniform_.electric(slot, n, record, *sim, i, j, k, frequency, value.eps);
    }
    if (with_mu) evaluate_magnetic_coefficients(record, *sim, i, j, k, frequency, value.mu);
    result.cells[static_cast<size_t>(position)] = value;
  }
}

void CoefficientSink::unsupported_operation() {
  fatal_internal_error("an operation the result sink does not support was called");
}

}  // namespace vexlam
