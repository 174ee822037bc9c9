#include "subpixel/conformal_post_passes.h"

#include "common/fatal_error.h"
#include "model/medium_index.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/metal_sample.h"

namespace vexlam {

namespace {

constexpr float CLOSED = 0.00048828125f;  // 2^-11
constexpr float NEARLY_ONE = 0.99999988f;
constexpr float STABILITY_DIVISOR = 1.9f;
constexpr float CLOSING_SHARE = 0.0099999998f;

bool is_lossy_metal_record(const Simulation& sim, const ConformalFaceRecord& r) {
  return r.lossy_weight > 0.0f && is_medium_position(r.medium) &&
         is_uniform_medium(sim, r.medium, LOSSY_METAL);
}

void close_record(ConformalFaceRecord& r) {
  r.fraction = 0.0f;
  for (float& v : r.side_values) v = 0.0f;
}

}  // namespace

void adjust_conformal_fractions(const Simulation& sim, ConformalMetalData& data) {
  const float quotient = 1.0f / sim.courant_scaling;
  const float s = quotient > 1.0f ? quotient : 1.0f;  // 1 for a NaN quotient
  // Equals min(courant_scaling, 1) squared: a scaling of 0.5 gives s = 2 and scale = 0.25.
  const float scale = static_cast<float>(1.0 / static_cast<double>(s) / static_cast<double>(s));
  for (ConformalFaceRecord& r : data.records) {
    const bool lossy = is_lossy_metal_record(sim, r);
    if (r.fraction < CLOSED) {
      r.fraction = 0.0f;
      // A lossy record goes on with fraction 0, since its surface share can still carry it past
      // the closing test below.
      if (!lossy) {
        close_record(r);
        continue;
      }
    }
    // The most open side relative to its permittivity limit; a side that is
    // fully open counts with a limit of at most 1.
    float most_open = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const float l = r.side_values[k] > NEARLY_ONE
                          ? (r.side_limits[k] < 1.0f ? r.side_limits[k] : 1.0f)
                          : r.side_limits[k];
      // A zero side over a zero limit gives NaN, which fails the comparison below and is skipped.
      const float q = r.side_values[k] / l;
      if (q > most_open) most_open = q;
    }
    float lim = scale * most_open / STABILITY_DIVISOR;
    if (!(lim < 1.0f)) lim = 1.0f;
    // With scale 1 and most_open 1, lim is about 0.526 and low about 0.0053: a fraction of 0.003
    // closes, 0.2 rises to 0.526.
    const float low = lim * CLOSING_SHARE;
    if (lossy) {
      const float t = medium_at_index(sim.media, r.medium)->lossy_metal_scalar * r.lossy_weight;
      if (t + r.fraction < low) {
        close_record(r);
        r.lossy_weight = 0.0f;
        continue;
      }
      // At zero or below when the lossy share covers the whole limit; the fraction then stays as
      // it is.
      lim = lim - t;
    } else if (r.fraction < low) {
      close_record(r);
      continue;
    }
    if (r.fraction < lim) r.fraction = lim;
  }
}

void equalise_shared_sides(ConformalMetalData& data, const IndexRange box[3], int64_t x0,
                           int64_t y0, int64_t z0) {
  const int64_t low[3] = {x0, y0, z0};
  float* group[4];
  for (uint64_t i = box[0].lo; i < box[0].hi; ++i) {
    for (uint64_t j = box[1].lo; j < box[1].hi; ++j) {
      for (uint64_t k = box[2].lo; k < box[2].hi; ++k) {
        const int64_t cell[3] = {static_cast<int64_t>(i) - low[0], static_cast<int64_t>(j) - low[1],
                                 static_cast<int64_t>(k) - low[2]};
        if (!data.flag_bytes.holds(cell[0], cell[1], cell[2])) {
          fatal_internal_error(
              "the shared-side pass reached cell (%llu, %llu, %llu), outside the "
              "conformal data of its subdomain",
              static_cast<unsigned long long>(i), static_cast<unsigned long long>(j),
              static_cast<unsigned long long>(k));
        }
        const int64_t p = data.cell_position(cell[0], cell[1], cell[2]);
        for (int g = 0; g < 3; ++g) {
          // The sides that are this component's edge, one per flagged slot.
          int n = 0;
          for (int q = 0; q < 4; ++q) {
            if (data.flag_byte(p, g, q) == 0) continue;
            int64_t face[3];
            const int axis = slot_face(g, q, cell[0], cell[1], cell[2], face);
            group[n++] = &data.records[face_record_position(data, face, axis)].side_values[q];
          }
          if (n == 0) continue;
          bool closed = false;
          float most_open = *group[0];
          for (int m = 0; m < n; ++m) {
            closed = closed || *group[m] < CLOSED;
            if (*group[m] > most_open) most_open = *group[m];
          }
          for (int m = 0; m < n; ++m) *group[m] = closed ? 0.0f : most_open;
        }
      }
    }
  }
}

}  // namespace vexlam
