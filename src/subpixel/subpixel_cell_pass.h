#pragma once

namespace vexlam {

struct CellPassJob;

// The body of the per-cell parallel region: a worksharing loop (dynamic
// schedule, chunk 1) over the collapsed outer and second axes of the job's
// active box, the inner axis run in full per iteration. Every cell gets its
// CellMaterialRecord and one CoefficientSink::process_cell call. Call it from
// every thread of the region (it also runs correctly outside a region, on the
// calling thread alone). The job is only read.
void subpixel_cell_pass(const CellPassJob& job);

}  // namespace vexlam
