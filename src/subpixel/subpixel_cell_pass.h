#pragma once

#include <cstdint>

#include "subpixel/cell_material_record.h"

namespace vexlam {

struct CellPassJob;

// The body of the per-cell parallel region: a worksharing loop (dynamic
// schedule, chunk 1) over the collapsed outer and second axes of the job's
// active box, the inner axis run in full per iteration. Every cell gets its
// CellMaterialRecord and one CoefficientSink::process_cell call. Call it from
// every thread of the region (it also runs correctly outside a region, on the
// calling thread alone). The job is only read.
void subpixel_cell_pass(const CellPassJob& job);

// Which conformal metal gave electric component c of cell (i, j, k)
// (absolute indices) its material `b`, in the cell pass running on the
// calling thread: the face record's medium (MEDIUM_INDEX_PEC for a PEC face,
// the position of a surface-impedance lossy metal), or MEDIUM_INDEX_NONE when
// the conformal data did not settle the component, or no cell pass runs on
// this thread. It reads the pass's samples and conformal data again, so it is
// for the reasons of the internal-error exit only.
uint16_t conformal_metal_of_component(int c, int64_t i, int64_t j, int64_t k,
                                      const ComponentMaterial& b);

}  // namespace vexlam
