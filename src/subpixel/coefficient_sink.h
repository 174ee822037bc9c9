#pragma once

#include <cstdint>
#include <vector>

#include "subpixel/cell_material_record.h"
#include "subpixel/frequency_result.h"
#include "subpixel/uniform_permittivity_table.h"

namespace vexlam {

struct Simulation;

// The per-cell result sink of one subdomain: evaluates a cell's record at
// every frequency and stores the tensors into that frequency's result. It
// owns none of the data it points to. process_cell writes only the entries of
// its own cell, so different cells may be processed concurrently. The
// simulation and the frequency list must not change while the sink lives:
// the "eps" tensors of cells lying in one medium are evaluated once per
// medium and frequency and copied to the later such cells (the same bits as
// evaluating each, see UniformPermittivityTable).
class CoefficientSink {
 public:
  CoefficientSink() = default;
  CoefficientSink(const Simulation* sim_, bool with_mu_, const std::vector<float>* frequencies_,
                  std::vector<FrequencyResult>* results_, int64_t x0, int64_t y0, int64_t z0)
      : sim(sim_),
        with_mu(with_mu_),
        frequencies(frequencies_),
        results(results_),
        origin{x0, y0, z0},
        uniform_(sim_, frequencies_ ? frequencies_->size() : 0) {}
  virtual ~CoefficientSink();

  // i, j, k: the cell's absolute indices, inside the subdomain span.
  virtual void process_cell(int64_t i, int64_t j, int64_t k, const CellMaterialRecord& record);

  // Never called; ends the process with the internal-error exit.
  [[noreturn]] virtual void unsupported_operation();

  const Simulation* sim = nullptr;
  bool with_mu = false;
  const std::vector<float>* frequencies = nullptr;
  std::vector<FrequencyResult>* results = nullptr;
  int64_t origin[3] = {0, 0, 0};

 private:
  UniformPermittivityTable uniform_;
};

}  // namespace vexlam
