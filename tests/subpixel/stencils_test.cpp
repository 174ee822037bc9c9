#include "subpixel/stencils.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vexlam {
namespace {

using Row6 = std::array<int32_t, 6>;

Row6 as_array(const StencilRow& r) {
  return {r.half[0], r.half[1], r.half[2], r.node[0], r.node[1], r.node[2]};
}

// Half-step offset of a row along an axis: d = 2c - h.
int32_t offset(const StencilRow& r, int axis) { return 2 * r.node[axis] - r.half[axis]; }

// The tables are usable in constant expressions.
static_assert(CELL_STENCIL[0][0][0].half[0] == 1 && CELL_STENCIL[0][0][0].node[0] == 1);
static_assert(EDGE_NODE_STENCIL[6].node[2] == 1);
static_assert(FACE_CORNERS[2][2].node[1] == 1);
static_assert(CONFORMAL_STENCIL[1][5].half[2] == 1);
static_assert(sizeof(StencilRow) == 6 * sizeof(int32_t));

TEST(StencilTables, TellingRowsOfTheCellStencil) {
  struct Case {
    int pass, component, sample;
    Row6 row;
  };
  const Case cases[] = {
      {0, 0, 0, {1, 0, 0, 1, 0, 0}},  // E_x location
      {0, 0, 3, {1, 1, 1, 1, 0, 0}},  // E_x corner
      {0, 1, 4, {1, 1, 1, 0, 1, 1}},  // E_y corner
      {1, 0, 0, {0, 1, 1, 0, 1, 1}},  // H_x location
      {1, 0, 1, {1, 1, 1, 0, 1, 1}},  // H_x lower end
      {1, 0, 4, {0, 0, 0, 0, 1, 0}},  // H_x corner
      {1, 2, 8, {0, 1, 0, 1, 1, 0}},  // H_z side middle
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_array(CELL_STENCIL[c.pass][c.component][c.sample]), c.row)
        << "pass " << c.pass << " component " << c.component << " sample " << c.sample;
  }
}

TEST(StencilTables, CellStencilOffsetsFollowTheElementLayout) {
  // Offsets from the component's location along (a, u, v), as listed per sample.
  const int32_t element[11][3] = {{0, 0, 0},  {-1, 0, 0}, {1, 0, 0},  {0, -1, -1},
                                  {0, 1, -1}, {0, 1, 1},  {0, -1, 1}, {0, 0, -1},
                                  {0, 1, 0},  {0, 0, 1},  {0, -1, 0}};
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < 3; ++a) {
      const int u = (a + 1) % 3, v = (a + 2) % 3;
      const int32_t loc_a = pass == 0 ? 1 : 0, loc_uv = pass == 0 ? 0 : 1;
      for (int s = 0; s < 11; ++s) {
        const StencilRow& r = CELL_STENCIL[pass][a][s];
        EXPECT_EQ(offset(r, a), loc_a + element[s][0]);
        EXPECT_EQ(offset(r, u), loc_uv + element[s][1]);
        EXPECT_EQ(offset(r, v), loc_uv + element[s][2]);
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_TRUE(r.half[axis] == 0 || r.half[axis] == 1);
          EXPECT_TRUE(r.node[axis] == 0 || r.node[axis] == 1);
        }
      }
    }
  }
}

TEST(StencilTables, EdgeNodeStencilAndFaceCornersAsListed) {
  const Row6 edge[7] = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0},
                        {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 0},
                        {0, 0, 1, 0, 0, 1}};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(as_array(EDGE_NODE_STENCIL[r]), edge[r]) << r;
  const Row6 corners[12] = {{0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 1, 1},
                            {0, 1, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 1},
                            {1, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 0}, {1, 1, 0, 0, 0, 0},
                            {1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 0, 0}};
  for (int r = 0; r < 12; ++r) EXPECT_EQ(as_array(FACE_CORNERS[r / 4][r % 4]), corners[r]) << r;
}

TEST(StencilTables, ConformalStencilIsTheMagneticFaceElement) {
  const int cell_rows[9] = {0, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int a = 0; a < 3; ++a) {
    for (int s = 0; s < 9; ++s) {
      EXPECT_EQ(as_array(CONFORMAL_STENCIL[a][s]), as_array(CELL_STENCIL[1][a][cell_rows[s]]))
          << "axis " << a << " sample " << s;
    }
  }
  EXPECT_EQ(as_array(CONFORMAL_STENCIL[0][0]), (Row6{0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(as_array(CONFORMAL_STENCIL[0][2]), (Row6{0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(as_array(CONFORMAL_STENCIL[0][6]), (Row6{0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(as_array(CONFORMAL_STENCIL[1][2]), (Row6{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(as_array(CONFORMAL_STENCIL[1][5]), (Row6{0, 0, 1, 0, 0, 1}));
  // Corner 1 is the base node itself.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(as_array(CONFORMAL_STENCIL[a][1]), (Row6{}));
}

YeeGrid small_grid() {
  // Axis values 0, 1, 3 (x), 0, 2, 4, 6 (y), 10, 11 (z).
  YeeGrid g;
  const std::vector<float> b[3] = {{0, 1, 3}, {0, 2, 4, 6}, {10, 11}};
  for (int a = 0; a < 3; ++a) {
    const size_t n = b[a].size() - 1;
    g.num_cells[a] = n;
    g.boundaries[a] = b[a];
    g.centers[a].resize(n + 1);
    g.centers[a][0] = static_cast<float>(b[a][0] - (0.5 * b[a][n] - 0.5 * b[a][n - 1]));
    for (size_t i = 0; i < n; ++i)
      g.centers[a][i + 1] = static_cast<float>(0.5 * b[a][i + 1] + 0.5 * b[a][i]);
  }
  return g;
}

TEST(StencilHelpers, PositionsOfTheComponentLocations) {
  const YeeGrid yee = small_grid();
  const GridCoordinates coords = GridCoordinates::of(yee);
  double p[3];
  // E_x of cell (1, 2, 0): (centers_x[2], boundaries_y[2], boundaries_z[0]).
  stencil_position(coords, 1, 2, 0, CELL_STENCIL[0][0][0], p);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], 4.0);
  EXPECT_EQ(p[2], 10.0);
  // H_x of cell (0, 1, 0): (boundaries_x[0], centers_y[2], centers_z[1]).
  stencil_position(coords, 0, 1, 0, CELL_STENCIL[1][0][0], p);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 3.0);
  EXPECT_EQ(p[2], 10.5);
  // A (1, 0) row at the grid's first cell: the centre half a last cell below it.
  stencil_position(coords, 0, 0, 0, CELL_STENCIL[0][1][3], p);
  EXPECT_EQ(p[0], -1.0);  // 0 - (3 - 1) / 2
  EXPECT_EQ(p[2], 9.5);
  // A (0, 1) row at the last cell: boundaries[n].
  stencil_position(coords, 1, 2, 0, CELL_STENCIL[0][0][2], p);
  EXPECT_EQ(p[0], 3.0);
}

StructureIndexGrid index_grid_for(const std::array<int64_t, 6>& span) {
  StructureIndexGrid g;
  for (int a = 0; a < 3; ++a) {
    g.dims[a] = 2 * (span[2 * a + 1] - span[2 * a]) + 4;
    g.span[2 * a] = span[2 * a];
    g.span[2 * a + 1] = span[2 * a + 1];
  }
  return g;
}

TEST(StencilHelpers, SampleIndicesOfTheFirstCellOfASpan) {
  StructureIndexGrid g = index_grid_for({3, 5, 7, 8, 0, 2});
  g.samples.assign(static_cast<size_t>(g.dims[0] * g.dims[1] * g.dims[2]), -1);
  // E_y sample 3 at the span's low corner: (1, 0) along z and x -> the half-1
  // samples of the low nodes, index 1; along y node 7 + 1 with half 1 -> index 3.
  const StencilRow& r = CELL_STENCIL[0][1][3];
  const int64_t expect = g.flat_index(1, 3, 1);
  EXPECT_EQ(as_array(r), (Row6{1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(stencil_sample_position(g, 3, 7, 0, r), expect);
  g.samples[static_cast<size_t>(expect)] = 4;
  EXPECT_EQ(stencil_structure(g, 3, 7, 0, r), 4);
  // The last cell's (0, 1) rows reach node span high (sample 2 (high - low)).
  const StencilRow& up = CELL_STENCIL[0][0][2];  // E_x upper end: x node +1, half 0
  EXPECT_EQ(stencil_sample_position(g, 4, 7, 1, up), g.flat_index(4, 0, 2));
}

TEST(StencilHelpers, IndexArithmeticStaysIn64BitsOnLargeGrids) {
  // 3000 cells per axis: 6004^3 samples, far beyond 2^32 positions.
  const StructureIndexGrid g = index_grid_for({0, 3000, 0, 3000, 0, 3000});
  const int64_t i = 2999, j = 2999, k = 2999;
  const StencilRow& r = CELL_STENCIL[1][0][0];  // H_x: nodes (i, j + 1, k + 1), halves (0, 1, 1)
  const uint64_t d = 6004;
  const uint64_t expect = ((2 * 2999 + 0) * d + (2 * 3000 + 1)) * d + (2 * 3000 + 1);
  EXPECT_GT(expect, uint64_t{1} << 32);
  EXPECT_EQ(static_cast<uint64_t>(stencil_sample_position(g, i, j, k, r)), expect);
}

}  // namespace
}  // namespace vexlam
