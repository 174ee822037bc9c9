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
  if (count > 0 && (results == nullptr || results->size() < count)) fatal_internal_error();
  for (size_t n = 0; n < count; ++n) {
    FrequencyResult& result = (*results)[n];
    const int64_t position =
        ((i - origin[0]) * result.ny + (j - origin[1])) * result.nz + (k - origin[2]);
    result.cells[static_cast<size_t>(position)] =
        evaluate_cell_coefficients(record, *sim, i, j, k, (*frequencies)[n], with_mu);
  }
}

void CoefficientSink::unsupported_operation() { fatal_internal_error(); }

}  // namespace vexlam
