#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlam {

// Vacuum permittivity in farad per micrometre: lengths are in micrometres and
// frequencies in hertz throughout the engine.
inline constexpr double EPSILON_0 = 8.854187812800384e-18;

// Kind of one field component of a medium (unsigned 8-bit code).
enum ComponentKind : uint8_t {
  MEDIUM = 0,       // ordinary (possibly dispersive) dielectric; also a penetrable lossy metal
  LOSSY_METAL = 1,  // lossy metal, not penetrable
  PEC = 2,          // perfect electric conductor
  PMC = 3,          // perfect magnetic conductor
  CUSTOM = 4,       // spatially varying medium (or the "medium_list" entry standing for one)
  FULLY_ANISOTROPIC = 5,  // full 3x3 permittivity and conductivity tensors
};

// Not a kind: a medium holding it is rejected with the internal-error exit.
inline constexpr uint8_t INVALID_COMPONENT_KIND = 6;

// Medium index codes. 0 .. MEDIUM_INDEX_LAST_POSITION are positions in
// Simulation::media; the values from 0xfffa up name no medium.
inline constexpr uint16_t MEDIUM_INDEX_LAST_POSITION = 0xfff9;  // 65529
inline constexpr uint16_t MEDIUM_INDEX_BACKGROUND = 0xfffa;     // vacuum and empty samples
inline constexpr uint16_t MEDIUM_INDEX_PEC = 0xfffc;
inline constexpr uint16_t MEDIUM_INDEX_PMC = 0xfffd;
inline constexpr uint16_t MEDIUM_INDEX_NONE = 0xffff;  // no (second) medium

// Whether a medium index names a position in Simulation::media.
inline constexpr bool is_medium_position(int64_t index) {
  return index >= 0 && index <= MEDIUM_INDEX_LAST_POSITION;
}

// One pole-residue pair of one component: the pole a and the residue c, one
// value per data point of the medium.
struct Pole {
  std::vector<std::complex<float>> a;
  std::vector<std::complex<float>> c;
};

// Nonlinear data, stored with the medium; only numiters is ever read (by the
// vacuum test).
struct NonlinearSpec {
  float numiters = 0.0f;
  float freq0_set = 0.0f;
  float freq0 = 0.0f;
  float n0_set = 0.0f;
  float n0 = 0.0f;
  float chi3 = 0.0f;
  float n2 = 0.0f;
  float beta = 0.0f;
  float tau = 0.0f;
  float sigma = 0.0f;
  float e_e = 0.0f;
  float e_h = 0.0f;
  float c_e = 0.0f;
  float c_h = 0.0f;
};

// The abstract medium: per component a kind, and per data point the
// infinite-frequency permittivity, the conductivity and pole-residue pairs.
// Created once while the simulation description loads and only read afterwards, from
// every thread of the engine at once.
class MediumModel {
 public:
  // All three kinds = kind; value_count permittivities 1 and conductivities
  // 0; no poles; subpixel flags true; `label` as messages name it (see
  // `label` below), there already for the checks made here. Takes the
  // internal-error exit for an invalid kind combination (see
  // check_component_kinds).
  MediumModel(size_t value_count, ComponentKind kind, std::string label = {});
  virtual ~MediumModel();

  MediumModel(const MediumModel&) = delete;
  MediumModel& operator=(const MediumModel&) = delete;

  // The data point that serves grid cell (i, j, k) (absolute indices).
  virtual int32_t data_index(int32_t i, int32_t j, int32_t k) const = 0;

  // Permittivity of component c (0, 1, 2) at cell (i, j, k) and frequency f
  // in hertz: eps_inf + i sigma / (w EPSILON_0) + pole terms, w = 2 pi f. The
  // pole sum is taken in double precision.
  std::complex<float> permittivity_at(float frequency, int component, int32_t i, int32_t j,
                                      int32_t k) const;

  // Whether all three component kinds equal kind.
  bool is_uniformly(ComponentKind kind) const {
    return component_kind[0] == kind && component_kind[1] == kind && component_kind[2] == kind;
  }
  // Whether any of the three component kinds equals kind.
  bool has_component(ComponentKind kind) const {
    return component_kind[0] == kind || component_kind[1] == kind || component_kind[2] == kind;
  }

  std::array<ComponentKind, 3> component_kind;
  uint64_t subpixel_identifier = 0;
  // Three values per data point (point d, component c at 3 d + c); nine for a
  // FULLY_ANISOTROPIC medium (the 3x3 tensor row-major).
  std::vector<float> eps_inf;
  std::vector<float> sigma;
  std::array<std::vector<Pole>, 3> poles;
  std::array<bool, 3> subpixel = {true, true, true};
  float lossy_metal_scalar = 0.0f;  // "LossyMetal" entries only
  std::vector<Pole> lossy_metal_poles;
  NonlinearSpec nonlinear_spec;
  // How messages name the medium: `medium_list[2]`, or the HDF5 group of a
  // custom medium; given at construction by the loaders, empty for a medium
  // made outside them.
  std::string label;
};

// A medium with one data point, from one "medium_list" entry.
class UniformMedium final : public MediumModel {
 public:
  using MediumModel::MediumModel;
  ~UniformMedium() override;
  int32_t data_index(int32_t, int32_t, int32_t) const override { return 0; }
};

// A spatially varying medium over a box of grid cells (from the HDF5 input's
// "custom_medium" group). Data point p of the cell with local indices
// (lx, ly, lz) is (lx ny + ly) nz + lz.
class CustomMedium final : public MediumModel {
 public:
  // size = (nx, ny, nz), origin = absolute indices of the box's first cell.
  // The point count nx ny nz must be non-negative and fit a signed 32-bit
  // data index (the loader checks this before constructing).
  CustomMedium(const std::array<int32_t, 3>& size, const std::array<int32_t, 3>& origin,
               std::string label = {});
  ~CustomMedium() override;

  // Clamps the cell onto the box on the sides whose clamp flag is set; a cell
  // still outside the box takes the internal-error exit.
  int32_t data_index(int32_t i, int32_t j, int32_t k) const override;

  // nx ny nz as a 64-bit count.
  int64_t point_count() const { return static_cast<int64_t>(size[0]) * size[1] * size[2]; }

  std::array<int32_t, 3> size;
  std::array<int32_t, 3> origin;
  std::array<float, 3> modulation_frequency = {0.0f, 0.0f, 0.0f};
  // Per component, one (amplitude, phase) pair per point.
  std::array<std::vector<std::complex<float>>, 3> eps_modulation;
  std::array<std::vector<std::complex<float>>, 3> sigma_modulation;
  // x low, x high, y low, y high, z low, z high.
  std::array<bool, 6> clamp_sides = {false, false, false, false, false, false};
};

// How messages name a medium that has no label.
inline constexpr const char* UNNAMED_MEDIUM = "an unnamed medium";

// The medium's label for a message, UNNAMED_MEDIUM when it has none
// (allocates nothing).
const char* medium_name(const MediumModel& medium);

// Sets all three kinds of a medium to one value.
void set_component_kinds(MediumModel& medium, ComponentKind kind);

// Takes the internal-error exit when a kind is invalid (6 or more), when the
// x kind is FULLY_ANISOTROPIC and the y or z kind is not, or when the x kind
// is CUSTOM and the y or z kind is not.
void check_component_kinds(const MediumModel& medium);

// Whether the medium is vacuum: all kinds MEDIUM, data point 0 with
// permittivity exactly 1 and conductivity exactly 0 on all three components,
// no poles, nonlinear numiters exactly 0.
bool is_vacuum_medium(const MediumModel& medium);

// Pole contribution of one pole list at data point d and frequency f, summed
// in double precision: -sum (r / (a + i w) + conj(r) / (conj(a) + i w)).
std::complex<float> pole_sum(const std::vector<Pole>& poles, int32_t data_index, float frequency);

// Full 3x3 complex permittivity tensor (row-major) of the medium at cell
// (i, j, k) and frequency f, in single precision.
std::array<std::complex<float>, 9> evaluate_medium_at_frequency(const MediumModel& medium,
                                                                int32_t i, int32_t j, int32_t k,
                                                                float frequency);

}  // namespace vexlam
