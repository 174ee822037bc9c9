#pragma once

// Small scenes for the engine-frame tests: grids, simulations and structures
// built directly in C++, and a brute-force painter to compare the rasteriser
// with.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/tolerance.h"
#include "geometry/box.h"
#include "geometry/geometry.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/yee_grid.h"

namespace vexlam::frame_test {

// A fixed generator, the same draws on every platform.
class Draws {
 public:
  explicit Draws(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }
  int pick(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// One axis from its boundaries: centre 0 half a last cell below the first
// boundary, centre i + 1 the midpoint of cell i (double, then float).
inline void set_axis(YeeGrid& g, int a, const std::vector<float>& b) {
  const size_t n = b.size() - 1;
  g.num_cells[a] = n;
  g.boundaries[a] = b;
  g.centers[a].assign(n + 1, 0.0f);
  g.centers[a][0] =
      static_cast<float>(static_cast<double>(b[0]) -
                         (0.5 * static_cast<double>(b[n]) - 0.5 * static_cast<double>(b[n - 1])));
  for (size_t i = 0; i < n; ++i) {
    g.centers[a][i + 1] =
        static_cast<float>(0.5 * static_cast<double>(b[i + 1]) + 0.5 * static_cast<double>(b[i]));
  }
}

inline std::vector<float> uniform_axis(double start, double step, size_t cells) {
  std::vector<float> b(cells + 1);
  for (size_t i = 0; i <= cells; ++i)
    b[i] = static_cast<float>(start + step * static_cast<double>(i));
  return b;
}

// Cells of random widths in [0.5, 1.5) h, from start.
inline std::vector<float> random_axis(Draws& d, double start, size_t cells, double h) {
  std::vector<float> b(cells + 1);
  double x = start;
  for (size_t i = 0; i <= cells; ++i) {
    b[i] = static_cast<float>(x);
    x += h * d.uniform(0.5, 1.5);
  }
  return b;
}

// A simulation whose bounds are the grid's first and last boundaries, with
// one ordinary medium (position 0) and one custom medium (position 1).
inline std::shared_ptr<Simulation> make_simulation(const YeeGrid& g, std::array<bool, 3> periodic) {
  auto sim = std::make_shared<Simulation>();
  double largest = 0.0;
  for (int a = 0; a < 3; ++a) {
    sim->periodic_boundary[a] = periodic[a];
    sim->simulation_bounds[a][0] = g.boundaries[a].front();
    sim->simulation_bounds[a][1] = g.boundaries[a].back();
    sim->simulation_size[a] = sim->simulation_bounds[a][1] - sim->simulation_bounds[a][0];
    largest = std::max(
        {largest, std::abs(sim->simulation_bounds[a][0]), std::abs(sim->simulation_bounds[a][1])});
  }
  sim->bounds_tolerance = ulp_tolerance(largest);
  sim->media.push_back(std::make_shared<UniformMedium>(3, MEDIUM));
  sim->media.push_back(std::make_shared<UniformMedium>(3, CUSTOM));
  return sim;
}

inline void apply_clipping(Simulation& sim, int axis, int side, double plane) {
  sim.extrusion_clipping.apply[2 * axis + side] = true;
  sim.extrusion_clipping.bounds[axis][side] = plane;
  sim.extrusion_clipping.tolerance[2 * axis + side] = ulp_tolerance(std::max(1.0, std::abs(plane)));
}

inline Transform translation(const Point3& c) {
  Transform t;
  for (int a = 0; a < 3; ++a) {
    t.forward[3][a] = c[a];
    t.inverse[3][a] = -c[a];
  }
  return t;
}

// Rotation about a random axis by a random angle, then translation to c.
inline Transform rotation(Draws& d, const Point3& c) {
  Point3 k{d.uniform(-1, 1), d.uniform(-1, 1), d.uniform(-1, 1)};
  const double len = length(k);
  k = k * (1.0 / len);
  const double th = d.uniform(0.0, 3.14159);
  const double cs = std::cos(th), sn = std::sin(th), v = 1.0 - cs;
  const double r[3][3] = {{cs + k.x * k.x * v, k.x * k.y * v - k.z * sn, k.x * k.z * v + k.y * sn},
                          {k.y * k.x * v + k.z * sn, cs + k.y * k.y * v, k.y * k.z * v - k.x * sn},
                          {k.z * k.x * v - k.y * sn, k.z * k.y * v + k.x * sn, cs + k.z * k.z * v}};
  Transform t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.forward[i][j] = r[i][j];
    t.forward[3][i] = c[i];
  }
  t.inverse = t.forward;
  invert_in_place(t.inverse);
  return t;
}

inline std::shared_ptr<Structure> structure_of(std::shared_ptr<Geometry> g, int32_t medium = 0,
                                               bool frame = false) {
  auto s = std::make_shared<Structure>();
  s->geometry = std::move(g);
  s->medium_index = medium;
  s->is_modal_pec_frame = frame;
  return s;
}

inline std::shared_ptr<Structure> box_at(const Point3& lo, const Point3& hi, int32_t medium = 0,
                                         bool frame = false) {
  const Point3 c = (lo + hi) * 0.5;
  const Point3 h = (hi - lo) * 0.5;
  return structure_of(std::make_shared<Box>(translation(c), h), medium, frame);
}

inline StructureIndexGrid empty_grid(const std::array<int64_t, 6>& span) {
  StructureIndexGrid g;
  for (int a = 0; a < 3; ++a) {
    g.dims[a] = 2 * (span[2 * a + 1] - span[2 * a]) + 4;
  }
  for (int i = 0; i < 6; ++i) g.span[i] = span[i];
  g.samples.assign(static_cast<size_t>(g.dims[0] * g.dims[1] * g.dims[2]), -1);
  return g;
}

inline bool wanted(const Structure& s, RasterMode mode) {
  return mode == RASTER_ALL_STRUCTURES ||
         (mode == RASTER_MODAL_FRAMES_ONLY) == s.is_modal_pec_frame;
}

// World position of the grid's sample with per-axis sample indices s.
inline Point3 sample_position(const StructureIndexGrid& g, const YeeGrid& yee, const int64_t s[3]) {
  Point3 p;
  for (int a = 0; a < 3; ++a) {
    const size_t node = static_cast<size_t>(g.span[2 * a] + s[a] / 2);
    p[a] = s[a] % 2 ? yee.centers[a][node] : yee.boundaries[a][node];
  }
  return p;
}

// Every sample of the nodes span low .. span high gets the last structure (in
// list order, of those the mode paints, over what `start` holds) that
// contains its wrapped and clamped position; node span high + 1 keeps start.
inline std::vector<int32_t> brute_force(const StructureIndexGrid& start, const YeeGrid& yee,
                                        const Simulation& sim, RasterMode mode) {
  std::vector<int32_t> out(start.samples.begin(), start.samples.end());
  for (int64_t sx = 0; sx < start.dims[0] - 2; ++sx) {
    for (int64_t sy = 0; sy < start.dims[1] - 2; ++sy) {
      for (int64_t sz = 0; sz < start.dims[2] - 2; ++sz) {
        const int64_t s[3] = {sx, sy, sz};
        Point3 p = sample_position(start, yee, s);
        Point3 shift;
        wrap_periodic_point(shift, sim, p);
        clamp_to_clipping_bounds(sim.extrusion_clipping, p);
        const double tol = point_tolerance(p);
        for (size_t k = 0; k < sim.structures.size(); ++k) {
          const Structure& st = *sim.structures[k];
          if (!wanted(st, mode)) continue;
          if (contains_world(*st.geometry, p, true, tol)) {
            out[static_cast<size_t>(start.flat_index(sx, sy, sz))] = static_cast<int32_t>(k);
          }
        }
      }
    }
  }
  return out;
}

}  // namespace vexlam::frame_test
