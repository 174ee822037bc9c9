#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "subpixel/cell_material_record.h"

namespace vexlam {

struct Simulation;

// The "eps" tensors of the cells whose three electric components lie in one
// medium, kept per (medium, frequency) so that each is evaluated once per
// subdomain instead of once per cell.
//
// Such a cell's E blocks all hold one first medium m, no second medium, a
// fraction of 0 and a wedge value of 0; evaluate_electric_coefficients then
// reads nothing of the blocks but m, and of the cell indices nothing but the
// data point they select. So for a code that names no medium (background,
// PEC, ...) and for a medium with a single data point (a uniform medium, or a
// custom medium of one cell, whose data_index is 0 everywhere) the tensor is
// the same for every such cell at one frequency: the first cell evaluates it
// with the very call it would make anyway, and later cells copy those bits.
// A custom medium of several data points is never kept.
class UniformPermittivityTable {
 public:
  UniformPermittivityTable() = default;

  // Slots for the six codes above the medium positions and for the media
  // with a single data point that the structures name (in structure order,
  // while the table holds at most MAX_ENTRIES entries), each with one entry
  // per frequency, all empty. Without a simulation or frequencies the table
  // keeps nothing.
  UniformPermittivityTable(const Simulation* sim, size_t frequency_count);

  static constexpr size_t MAX_ENTRIES = size_t{1} << 16;

  // The slot of a record whose E blocks lie in one kept medium or code, -1
  // for any other record (or for a table without slots).
  int32_t slot_of(const CellMaterialRecord& record) const;

  // Writes into `eps` the tensor of evaluate_electric_coefficients(record,
  // sim, i, j, k, frequency) for a record of slot `slot` (from slot_of) and
  // the frequency of position n: the kept tensor once one is there, else the
  // evaluation itself, which is then kept for later cells. Safe to call from
  // every thread at once: an entry is written by the one thread that claims
  // it and read only after it is published.
  void electric(int32_t slot, size_t n, const CellMaterialRecord& record, const Simulation& sim,
                int64_t i, int64_t j, int64_t k, float frequency, std::complex<float> (&eps)[9]);

 private:
  enum : uint8_t { EMPTY = 0, CLAIMED = 1, READY = 2 };
  struct Entry {
    std::atomic<uint8_t> state{EMPTY};
    std::complex<float> eps[9];
  };

  std::vector<int32_t> medium_slot_;  // per medium position, -1 when not kept
  int32_t code_slot_ = -1;            // slot of the first code above the positions
  size_t frequency_count_ = 0;
  std::unique_ptr<Entry[]> entries_;
};

}  // namespace vexlam
