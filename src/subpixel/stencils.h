#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "subpixel/structure_index_grid.h"
#include "subpixel/yee_grid.h"

namespace vexlam {

// One sample relative to a base cell or node (i, j, k): along axis a it lies
// at node base_a + node[a] with half[a] (0: the node's cell boundary, 1: the
// centre of the cell below the node). The six values are h_x, h_y, h_z,
// c_x, c_y, c_z in this order.
struct StencilRow {
  int32_t half[3];
  int32_t node[3];
};

namespace stencil_detail {

// A half-step offset d from the base node: node ceil(d / 2), half d mod 2.
constexpr int32_t node_of(int32_t d) { return d >= 0 ? (d + 1) / 2 : -((-d) / 2); }
constexpr int32_t half_of(int32_t d) { return ((d % 2) + 2) % 2; }

constexpr StencilRow row_from_offsets(int32_t dx, int32_t dy, int32_t dz) {
  return StencilRow{{half_of(dx), half_of(dy), half_of(dz)},
                    {node_of(dx), node_of(dy), node_of(dz)}};
}

// Offsets (along a, u, v with u = a + 1, v = a + 2 cyclically) carried to x, y, z.
constexpr StencilRow row_along(int a, int32_t da, int32_t du, int32_t dv) {
  int32_t d[3] = {0, 0, 0};
  d[a] = da;
  d[(a + 1) % 3] = du;
  d[(a + 2) % 3] = dv;
  return row_from_offsets(d[0], d[1], d[2]);
}

// The eleven samples of a component's element, as (a, u, v) offsets from its
// location: the location, both ends along a, the four cross-section corners,
// then the middles of the cross-section sides (v below, u above, v above, u below).
inline constexpr int32_t ELEMENT_OFFSETS[11][3] = {{0, 0, 0},  {-1, 0, 0}, {1, 0, 0},  {0, -1, -1},
                                                   {0, 1, -1}, {0, 1, 1},  {0, -1, 1}, {0, 0, -1},
                                                   {0, 1, 0},  {0, 0, 1},  {0, -1, 0}};

// Face samples as (u, v) offsets from the face centre: centre, corners 1-4,
// then the side middles 1-2, 2-3, 3-4, 4-1.
inline constexpr int32_t FACE_OFFSETS[9][2] = {{0, 0},  {-1, -1}, {1, -1}, {1, 1}, {-1, 1},
                                               {0, -1}, {1, 0},   {0, 1},  {-1, 0}};

struct CellStencilTable {
  StencilRow rows[2][3][11];
};
struct ConformalStencilTable {
  StencilRow rows[3][9];
};
struct FaceCornerTable {
  StencilRow rows[3][4];
};

constexpr CellStencilTable build_cell_stencil() {
  CellStencilTable t{};
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < 3; ++a) {
      // Electric component: the middle of the cell's edge along a; magnetic:
      // the centre of the cell's lower face normal to a.
      const int32_t la = pass == 0 ? 1 : 0;
      const int32_t lu = pass == 0 ? 0 : 1;
      const int32_t lv = pass == 0 ? 0 : 1;
      for (int s = 0; s < 11; ++s) {
        t.rows[pass][a][s] = row_along(a, la + ELEMENT_OFFSETS[s][0], lu + ELEMENT_OFFSETS[s][1],
                                       lv + ELEMENT_OFFSETS[s][2]);
      }
    }
  }
  return t;
}

constexpr ConformalStencilTable build_conformal_stencil() {
  ConformalStencilTable t{};
  for (int a = 0; a < 3; ++a) {
    for (int s = 0; s < 9; ++s) {
      t.rows[a][s] = row_along(a, 0, 1 + FACE_OFFSETS[s][0], 1 + FACE_OFFSETS[s][1]);
    }
  }
  return t;
}

constexpr FaceCornerTable build_face_corners() {
  FaceCornerTable t{};
  // Cyclic order (-, -), (-, +), (+, +), (+, -) over the two in-plane axes in
  // increasing axis order.
  constexpr int32_t signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (int a = 0; a < 3; ++a) {
    const int p = a == 0 ? 1 : 0;
    const int q = a == 2 ? 1 : 2;
    for (int corner = 0; corner < 4; ++corner) {
      int32_t d[3] = {0, 0, 0};
      d[p] = signs[corner][0];
      d[q] = signs[corner][1];
      t.rows[a][corner] = row_from_offsets(d[0], d[1], d[2]);
    }
  }
  return t;
}

inline constexpr CellStencilTable CELL_STENCIL_TABLE = build_cell_stencil();
inline constexpr ConformalStencilTable CONFORMAL_STENCIL_TABLE = build_conformal_stencil();
inline constexpr FaceCornerTable FACE_CORNER_TABLE = build_face_corners();

}  // namespace stencil_detail

// The averaging element of every field component, [pass][component][sample]:
// pass 0 electric (E_x, E_y, E_z), pass 1 magnetic (H_x, H_y, H_z); base the
// cell (i, j, k).
inline constexpr const StencilRow (&CELL_STENCIL)[2][3][11] =
    stencil_detail::CELL_STENCIL_TABLE.rows;

// The lowest and highest x sample index of the cell stencil relative to the
// sample of the cell's own node with half 0: the x planes of samples that a
// cell's elements read are those from lowest to highest above its node's.
struct StencilOffsetRange {
  int64_t lowest = 0;
  int64_t highest = 0;
};
constexpr StencilOffsetRange cell_stencil_x_offsets() {
  StencilOffsetRange range;
  for (const auto& pass : CELL_STENCIL)
    for (const auto& component : pass)
      for (const StencilRow& row : component) {
        const int64_t offset = 2 * int64_t{row.node[0]} + row.half[0];
        range.lowest = std::min(range.lowest, offset);
        range.highest = std::max(range.highest, offset);
      }
  return range;
}

// The node (i, j, k) and the middles of the six edges that meet at it
// (-x, +x, -y, +y, -z, +z).
inline constexpr StencilRow EDGE_NODE_STENCIL[7] = {
    stencil_detail::row_from_offsets(0, 0, 0), stencil_detail::row_from_offsets(-1, 0, 0),
    stencil_detail::row_from_offsets(1, 0, 0), stencil_detail::row_from_offsets(0, -1, 0),
    stencil_detail::row_from_offsets(0, 1, 0), stencil_detail::row_from_offsets(0, 0, -1),
    stencil_detail::row_from_offsets(0, 0, 1)};

// [a][corner]: the four face centres around the node (i, j, k) in the plane
// normal to a.
inline constexpr const StencilRow (&FACE_CORNERS)[3][4] = stencil_detail::FACE_CORNER_TABLE.rows;

// [a][sample]: the face of the cell (i, j, k) normal to a at its lower corner:
// sample 0 the centre, 1-4 the corners (1 the base node), 5-8 the side middles.
inline constexpr const StencilRow (&CONFORMAL_STENCIL)[3][9] =
    stencil_detail::CONFORMAL_STENCIL_TABLE.rows;

// Read-only views of the six coordinate lists of the grid: boundaries x, y, z
// then centers x, y, z (n + 1 values each).
struct GridCoordinates {
  std::span<const float> lists[6];

  static GridCoordinates of(const YeeGrid& yee) {
    GridCoordinates c;
    for (int a = 0; a < 3; ++a) {
      c.lists[a] = std::span<const float>(yee.boundaries[a]);
      c.lists[3 + a] = std::span<const float>(yee.centers[a]);
    }
    return c;
  }
  std::span<const float> boundaries(int axis) const { return lists[axis]; }
  std::span<const float> centers(int axis) const { return lists[3 + axis]; }
  // World coordinate along `axis` of absolute node `node` with `half`,
  // widened to double.
  double coordinate(int axis, int64_t node, int32_t half) const {
    const size_t n = static_cast<size_t>(node);
    return half != 0 ? static_cast<double>(lists[3 + axis][n])
                     : static_cast<double>(lists[axis][n]);
  }
};

// Absolute node of a row along `axis` from a base index; the 32-bit table
// entry is widened before it is added.
inline int64_t stencil_node(int64_t base, const StencilRow& row, int axis) {
  return base + static_cast<int64_t>(row.node[axis]);
}

// Flat StructureIndexGrid position of the row's sample around base (i, j, k).
inline int64_t stencil_sample_position(const StructureIndexGrid& grid, int64_t i, int64_t j,
                                       int64_t k, const StencilRow& row) {
  return grid.flat_index(grid.sample_index(0, stencil_node(i, row, 0), row.half[0]),
                         grid.sample_index(1, stencil_node(j, row, 1), row.half[1]),
                         grid.sample_index(2, stencil_node(k, row, 2), row.half[2]));
}

// Structure index held by the row's sample around base (i, j, k) (-1: none).
inline int32_t stencil_structure(const StructureIndexGrid& grid, int64_t i, int64_t j, int64_t k,
                                 const StencilRow& row) {
  return grid.samples[static_cast<size_t>(stencil_sample_position(grid, i, j, k, row))];
}

// World position of the row's sample around base (i, j, k), in double.
inline void stencil_position(const GridCoordinates& coords, int64_t i, int64_t j, int64_t k,
                             const StencilRow& row, double out[3]) {
  out[0] = coords.coordinate(0, stencil_node(i, row, 0), row.half[0]);
  out[1] = coords.coordinate(1, stencil_node(j, row, 1), row.half[1]);
  out[2] = coords.coordinate(2, stencil_node(k, row, 2), row.half[2]);
}

}  // namespace vexlam
