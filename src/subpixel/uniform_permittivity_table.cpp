/*
 * Fills a table of tensors once per slot and frequency and hands them out to many cells. The
 * constructor gives slots to the media worth keeping and places the codes after them; slot_of maps
 * a record to one of these slots or to -1, and electric copies or fills the entry that slot and
 * frequency select. After construction only the entries change, and each entry's atomic state
 * orders its one writer before its readers. A caller must sort out -1 before calling electric,
 * which does not check the slot.
 */
#include "subpixel/uniform_permittivity_table.h"

#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/coefficient_evaluation.h"

namespace vexlam {

namespace {

constexpr int32_t CODES = 0x10000 - (MEDIUM_INDEX_LAST_POSITION + 1);  // 0xfffa .. 0xffff

// Whether every cell reads the medium at the same data point.
bool has_single_data_point(const MediumModel& m) {
  if (dynamic_cast<const UniformMedium*>(&m) != nullptr) return true;
  const auto* custom = dynamic_cast<const CustomMedium*>(&m);
  return custom != nullptr && custom->size[0] == 1 && custom->size[1] == 1 && custom->size[2] == 1;
}

}  // namespace

UniformPermittivityTable::UniformPermittivityTable(const Simulation* simulation,
                                                   size_t frequency_count)
    : frequency_count_(frequency_count) {
  // The code slots alone must fit: 65536 / 6 allows 10922 frequencies. Beyond that entries_ stays
  // null, which slot_of answers with -1.
  if (simulation == nullptr || frequency_count == 0 || frequency_count > MAX_ENTRIES / CODES) {
    return;
  }
  const Simulation& sim = *simulation;
  const size_t max_slots = MAX_ENTRIES / frequency_count;
  medium_slot_.assign(sim.media.size(), -1);
  int32_t slots = 0;
  for (const auto& s : sim.structures) {
    // Room for the codes stays reserved. With 1000 frequencies max_slots is 65, so media stop at
    // 59 slots and 59 + 6 fill the table.
    if (static_cast<size_t>(slots + CODES) >= max_slots) break;
    if (!s) continue;
    const int64_t m = s->medium_index;
    if (!is_medium_position(m) || static_cast<size_t>(m) >= sim.media.size()) continue;
    const MediumModel* medium = sim.media[static_cast<size_t>(m)].get();
    // Structures sharing a medium share its slot, so a repeat uses up no room.
    if (medium == nullptr || medium_slot_[static_cast<size_t>(m)] >= 0 ||
        !has_single_data_point(*medium)) {
      continue;
    }
    medium_slot_[static_cast<size_t>(m)] = slots++;
  }
  code_slot_ = slots;
  entries_ = std::make_unique<Entry[]>(static_cast<size_t>(slots + CODES) * frequency_count);
}

int32_t UniformPermittivityTable::slot_of(const CellMaterialRecord& record) const {
  if (!entries_) return -1;
  const ComponentMaterial* e = record.blocks + RECORD_E;
  const uint16_t m = e[0].first_medium;
  for (int c = 0; c < 3; ++c) {
    // The evaluation's own tests: a fraction equal to 0 takes the first
    // medium's value, a wedge value equal to 0 keeps it.
    if (e[c].first_medium != m || e[c].second_medium != MEDIUM_INDEX_NONE ||
        !(e[c].fraction == 0.0f) || !(e[c].wedge_value == 0.0f)) {
      return -1;
    }
  }
  // Codes are consecutive: the first above the positions gets code_slot_ itself, 0xffff gets
  // code_slot_ + 5.
  if (!is_medium_position(m)) return code_slot_ + (m - (MEDIUM_INDEX_LAST_POSITION + 1));
  return m < medium_slot_.size() ? medium_slot_[m] : -1;
}

void UniformPermittivityTable::electric(int32_t slot, size_t n, const CellMaterialRecord& record,
                                        const Simulation& sim, int64_t i, int64_t j, int64_t k,
                                        float frequency, std::complex<float> (&eps)[9]) {
  if (n >= frequency_count_) {
    evaluate_electric_coefficients(record, sim, i, j, k, frequency, eps);
    return;
  }
  Entry& entry = entries_[static_cast<size_t>(slot) * frequency_count_ + n];
  // Acquire pairs with the release store of READY below, so a thread that sees READY also sees all
  // nine values.
  uint8_t state = entry.state.load(std::memory_order_acquire);
  if (state == READY) {
    for (int e = 0; e < 9; ++e) eps[e] = entry.eps[e];
    return;
  }
  // Evaluated before the claim, so an entry stays CLAIMED only for the length of a copy.
  evaluate_electric_coefficients(record, sim, i, j, k, frequency, eps);
  // Another thread may be filling the entry: then this cell keeps its own
  // (equal) evaluation and the entry is left to that thread.
  if (state == EMPTY &&
      entry.state.compare_exchange_strong(state, CLAIMED, std::memory_order_acquire)) {
    for (int e = 0; e < 9; ++e) entry.eps[e] = eps[e];
    entry.state.store(READY, std::memory_order_release);
  }
}

}  // namespace vexlam
