#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "common/fatal_error.h"

namespace vexlam {

// Index word of a cell face: bits 0-29 the position of the face's record,
// bit 30 the face is closed (entirely metal), bit 31 the face has a record.
// Bits 30 and 31 are never both set; readers test bit 30 first.
inline constexpr uint32_t CONFORMAL_RECORD_POSITION_MASK = 0x3fffffffu;
inline constexpr uint32_t CONFORMAL_CLOSED_BIT = 0x40000000u;
inline constexpr uint32_t CONFORMAL_RECORD_BIT = 0x80000000u;

// The conformal description of one cell face that meets metal or carries a
// singular metal edge on a side.
struct ConformalFaceRecord {
  float fraction = 0.0f;                            // open (non-metal) share of the face's area
  uint16_t medium = 0;                              // MEDIUM_INDEX_PEC or a uniformly lossy metal
  float side_values[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // open share of each side
  float side_limits[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // max(1, eps_inf) of the side's dielectric
  uint16_t side_media[4] = {0, 0, 0, 0};            // dielectric on the side, where named
  int32_t edge_axis = 0;                            // axis of the metal edge at the face's corners
  float edge_angle = 0.0f;         // 0 knife, pi/2 right angle, pi (3.1415927f) none
  float dielectric_weight = 0.0f;  // edge word bits 4-13 times 2^-10
  float geometric_weight = 0.0f;   // edge word bits 14-23 times 2^-10
  float lossy_weight = 0.0f;       // metal surface length per face area (lossy metal)
};

// A three-dimensional array with its own dimension triple, x slowest and z
// fastest; `per_element` values per position.
template <typename T, int64_t per_element>
struct ConformalArray {
  int64_t dims[3] = {0, 0, 0};
  std::vector<T> values;

  // Position of the entry (i, j, k) relative to the array's origin; all
  // arithmetic in 64 bits.
  int64_t position(int64_t i, int64_t j, int64_t k) const {
    return (i * dims[1] + j) * dims[2] + k;
  }
  bool holds(int64_t i, int64_t j, int64_t k) const {
    return i >= 0 && i < dims[0] && j >= 0 && j < dims[1] && k >= 0 && k < dims[2];
  }
  // Sizes the array to d0 * d1 * d2 positions (non-negative), every value
  // zero. A size beyond the address space is an allocation failure.
  void assign(int64_t d0, int64_t d1, int64_t d2) {
    uint64_t n = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(d0), static_cast<uint64_t>(d1), &n) ||
        __builtin_mul_overflow(n, static_cast<uint64_t>(d2), &n) ||
        __builtin_mul_overflow(n, static_cast<uint64_t>(per_element), &n) ||
        n > std::numeric_limits<size_t>::max() / sizeof(T)) {
      throw std::bad_alloc();
    }
    values.assign(static_cast<size_t>(n), T{});
    dims[0] = d0;
    dims[1] = d1;
    dims[2] = d2;
  }
};

// The conformal metal data of one subdomain, sized by compute_subdomain only
// when the simulation has conformal metal (all zero, no records). Per cell
// (cell position p = ((i - x0) ny + (j - y0)) nz + (k - z0)):
// - index_words: three words, the word of face (cell, a) at 3 p + a;
// - flag_bytes: twelve bytes, the byte of electric component g and slot q at
//   12 p + 4 g + q (1 when that slot's face has a record).
// Per grid node (node position ((i - x0)(ny + 1) + (j - y0))(nz + 1) + (k - z0)):
// - edge_words: one packed word, written by the edge singularity pass.
struct ConformalMetalData {
  int64_t cell_dims[3] = {0, 0, 0};
  bool has_records = false;
  std::vector<ConformalFaceRecord> records;
  ConformalArray<uint32_t, 3> index_words;
  ConformalArray<uint8_t, 12> flag_bytes;
  ConformalArray<uint32_t, 1> edge_words;

  // Positions relative to the span's low ends (i, j, k = absolute - low end).
  int64_t cell_position(int64_t i, int64_t j, int64_t k) const {
    return index_words.position(i, j, k);
  }
  int64_t node_position(int64_t i, int64_t j, int64_t k) const {
    return edge_words.position(i, j, k);
  }
  uint32_t& index_word(int64_t cell_position, int axis) {
    return index_words.values[static_cast<size_t>(3 * cell_position + axis)];
  }
  uint32_t index_word(int64_t cell_position, int axis) const {
    return index_words.values[static_cast<size_t>(3 * cell_position + axis)];
  }
  uint8_t& flag_byte(int64_t cell_position, int component, int slot) {
    return flag_bytes.values[static_cast<size_t>(12 * cell_position + 4 * component + slot)];
  }
  uint8_t flag_byte(int64_t cell_position, int component, int slot) const {
    return flag_bytes.values[static_cast<size_t>(12 * cell_position + 4 * component + slot)];
  }
  uint32_t& edge_word(int64_t node_position) {
    return edge_words.values[static_cast<size_t>(node_position)];
  }
  uint32_t edge_word(int64_t node_position) const {
    return edge_words.values[static_cast<size_t>(node_position)];
  }
};

// The face whose side is slot `slot` of electric component `component` of
// the cell (i, j, k): slot 0 the face (Y, v'), 1 (Y - e_v', u'), 2
// (Y - e_u', v'), 3 (Y, u'), with u' = component + 1 and v' = component + 2
// cyclically; the slot is that face's side number. Writes the face's cell
// into `face` and returns its axis.
inline int slot_face(int component, int slot, int64_t i, int64_t j, int64_t k, int64_t face[3]) {
  const int u = (component + 1) % 3;
  const int v = (component + 2) % 3;
  face[0] = i;
  face[1] = j;
  face[2] = k;
  if (slot == 1) face[v] -= 1;
  if (slot == 2) face[u] -= 1;
  return (slot == 1 || slot == 3) ? u : v;
}

// Position in `records` of the record of face (cell, axis), cell indices
// relative to the span's low ends. A face outside the subdomain or without a
// record, or a position past the list, breaks the engine's own bookkeeping.
inline size_t face_record_position(const ConformalMetalData& data, const int64_t cell[3],
                                   int axis) {
  if (!data.index_words.holds(cell[0], cell[1], cell[2])) {
    fatal_internal_error(
        "a conformal face record was looked up for cell (%lld, %lld, %lld) of "
        "the span, which lies outside the conformal data",
        static_cast<long long>(cell[0]), static_cast<long long>(cell[1]),
        static_cast<long long>(cell[2]));
  }
  const uint32_t w = data.index_word(data.cell_position(cell[0], cell[1], cell[2]), axis);
  if ((w & CONFORMAL_RECORD_BIT) == 0) {
    fatal_internal_error(
        "the conformal face normal to %c of cell (%lld, %lld, %lld) of the span "
        "was read as flagged but has no record",
        "xyz"[axis], static_cast<long long>(cell[0]), static_cast<long long>(cell[1]),
        static_cast<long long>(cell[2]));
  }
  const uint32_t at = w & CONFORMAL_RECORD_POSITION_MASK;
  if (at >= data.records.size()) {
    fatal_internal_error("the conformal face index word points at record %u of %zu", at,
                         data.records.size());
  }
  return at;
}

}  // namespace vexlam
