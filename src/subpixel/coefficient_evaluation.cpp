#include "subpixel/coefficient_evaluation.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "common/fatal_error.h"
#include "common/message_text.h"
#include "common/tolerance.h"
#include "model/medium_index.h"
#include "model/simulation.h"
#include "subpixel/complex_matrix.h"
#include "subpixel/interface_treatment.h"

namespace vexlam {

namespace {

using Complex = std::complex<float>;

struct CellIndex {
  int32_t i, j, k;
};

bool is_uniformly_anisotropic(const MediumModel* m) {
  return m != nullptr && m->is_uniformly(FULLY_ANISOTROPIC);
}

// The permittivity of a medium index along one component: its value for a
// medium position, 1 for every code but PEC.
Complex component_value(const MediumModel* m, float frequency, int c, const CellIndex& x) {
  return m ? m->permittivity_at(frequency, c, x.i, x.j, x.k) : Complex(1.0f, 0.0f);
}

ComplexMatrix3 medium_tensor(const MediumModel& m, const CellIndex& x, float frequency) {
  return evaluate_medium_at_frequency(m, x.i, x.j, x.k, frequency);
}

// The longest medium name the media texts below hold whole: a custom
// medium's label (its quoted HDF5 file path and group, each bounded on its
// own) stays within it.
constexpr size_t NAME_BYTES = 2 * PATH_TEXT_BYTES + 64;

// What a medium index names (medium_index_name) as the media texts hold it:
// whole when it has at most NAME_BYTES bytes, else its first bytes, cut
// neither inside a character nor inside an escape, and "...", so that one
// long name cannot push the rest of a reason out. Allocates nothing.
class MediumNameText {
 public:
  MediumNameText(const Simulation& sim, uint16_t index) {
    const char* name = medium_index_name(sim.media, index);
    size_t n = std::strlen(name);
    const bool cut = n > NAME_BYTES;
    if (cut) n = escaped_text_boundary(name, NAME_BYTES);
    std::memcpy(text_, name, n);
    std::memcpy(text_ + n, cut ? "..." : "", cut ? 4 : 1);
  }
  const char* c_str() const { return text_; }

 private:
  char text_[NAME_BYTES + sizeof "..."];
};

// Where a component lies, for messages: "in medium_list[0]" (its one
// medium, or both media the same) or "between medium_list[0] and the
// background". Sized for two whole names, so neither is lost to the other.
// Allocates nothing.
class MediaText {
 public:
  MediaText(const Simulation& sim, uint16_t first, uint16_t second) {
    const MediumNameText a(sim, first);
    if (second == MEDIUM_INDEX_NONE || second == first) {
      std::snprintf(text_, sizeof text_, "in %s", a.c_str());
    } else {
      std::snprintf(text_, sizeof text_, "between %s and %s", a.c_str(),
                    MediumNameText(sim, second).c_str());
    }
  }
  const char* c_str() const { return text_; }

 private:
  char text_[2 * sizeof(MediumNameText) + 16];
};

// A non-finite element of a tensor about to be returned: the reason names the
// cell, the element, the media of its row's component and the frequency. Out
// of line, so that its texts stay off the stack of the per-cell evaluation.
[[noreturn, gnu::cold, gnu::noinline]] void non_finite_failure(const Complex& v, int n,
                                                               const CellMaterialRecord& record,
                                                               const Simulation& sim,
                                                               const CellIndex& x, float frequency,
                                                               bool magnetic) {
  const int row = n / 3;
  const ComponentMaterial& b = record.blocks[(magnetic ? RECORD_H : RECORD_E) + row];
  const MediaText media(sim, b.first_medium, b.second_medium);
  fatal_internal_error(
      "cell (%d, %d, %d): element (%d, %d) of \"%s\" at %s Hz is not a finite number (real "
      "part %s, imaginary part %s); its component %c %c lies %s",
      x.i, x.j, x.k, row, n % 3, magnetic ? "mu" : "eps", NumberText(frequency).c_str(),
      NumberText(v.real()).c_str(), NumberText(v.imag()).c_str(), magnetic ? 'H' : 'E', "xyz"[row],
      media.c_str());
}

// Every element of a tensor about to be returned must be a number: whichever
// path produced it (whole medium tensors, averaged inverses, per-component
// values, magnetic terms), a non-finite element is an internal error, never a
// result.
void require_finite(const Complex (&tensor)[9], const CellMaterialRecord& record,
                    const Simulation& sim, const CellIndex& x, float frequency, bool magnetic) {
  for (int n = 0; n < 9; ++n) {
    const Complex& v = tensor[n];
    if (std::isfinite(v.real()) && std::isfinite(v.imag())) continue;
    non_finite_failure(v, n, record, sim, x, frequency, magnetic);
  }
}

// The longest explanation the fully anisotropic reasons give, names aside.
constexpr size_t EXPLANATION_BYTES = 320;

// A cell that the fully anisotropic evaluation cannot take: the reason names
// the cell, the component, its two media and what went wrong.
[[noreturn, gnu::cold, gnu::noinline]] void fully_anisotropic_failure(
    const Simulation& sim, const CellIndex& x, float frequency, int c, uint16_t first,
    uint16_t second, const char* problem) {
  fatal_internal_error("cell (%d, %d, %d), %s at %s Hz, %s: %s", x.i, x.j, x.k,
                       electric_component_name(c), NumberText(frequency).c_str(),
                       MediaText(sim, first, second).c_str(), problem);
}

// E c's first medium is not the one its cell's first component set.
[[noreturn, gnu::cold, gnu::noinline]] void first_media_differ(const Simulation& sim,
                                                               const CellIndex& x, float frequency,
                                                               int c, uint16_t first,
                                                               uint16_t second, int set_by,
                                                               uint16_t set_medium) {
  char problem[sizeof(MediumNameText) + EXPLANATION_BYTES];
  std::snprintf(problem, sizeof problem,
                "its first medium is not that of %s (%s); the components of a cell with a fully "
                "anisotropic medium must share their first medium",
                electric_component_name(set_by), MediumNameText(sim, set_medium).c_str());
  fully_anisotropic_failure(sim, x, frequency, c, first, second, problem);
}

// E c has PEC as its second medium. The per-cell pass puts PEC there for the
// conformal surface of a surface-impedance lossy metal as well as for PEC
// itself, and names the metal in the block; the reason says which lossy
// metal it was, when it was one.
[[noreturn, gnu::cold, gnu::noinline]] void pec_second_medium(const Simulation& sim,
                                                              const CellIndex& x, float frequency,
                                                              int c, const ComponentMaterial& b) {
  static const char rule[] =
      "PEC cannot be the second medium of a cell with a fully anisotropic medium";
  if (!is_medium_position(b.conformal_metal)) {
    fully_anisotropic_failure(sim, x, frequency, c, b.first_medium, b.second_medium, rule);
  }
  char problem[sizeof(MediumNameText) + EXPLANATION_BYTES];
  std::snprintf(problem, sizeof problem,
                "this PEC is the conformal surface of the lossy metal %s (\"lossy_metal\" "
                "\"SurfaceImpedance\" shows a lossy metal as PEC in the cells its surface "
                "crosses), and %s",
                MediumNameText(sim, b.conformal_metal).c_str(), rule);
  fully_anisotropic_failure(sim, x, frequency, c, b.first_medium, b.second_medium, problem);
}

// Which tensor the fully anisotropic evaluation inverts, for the reason of a
// singular one: the permittivity tensor of `medium`, or (mean) the mean of
// the inverse tensors of `medium`, the first medium of `component` that
// serves every component of the cell, and of `other`.
struct InvertedTensor {
  bool mean;
  uint16_t medium;
  int component;
  uint16_t other;
};

InvertedTensor tensor_of(uint16_t medium) { return {false, medium, 0, medium}; }

InvertedTensor mean_of_inverses(uint16_t first, int component, uint16_t other) {
  return {true, first, component, other};
}

[[noreturn, gnu::cold, gnu::noinline]] void singular_tensor(const Simulation& sim,
                                                            const CellIndex& x, float frequency,
                                                            int c, uint16_t first, uint16_t second,
                                                            const InvertedTensor& t,
                                                            float modulus) {
  const MediumNameText a(sim, t.medium);
  char tensor[2 * sizeof(MediumNameText) + EXPLANATION_BYTES];
  if (!t.mean) {
    std::snprintf(tensor, sizeof tensor, "the permittivity tensor of %s", a.c_str());
  } else {
    // The medium of another component is named as such.
    char whose[48] = "";
    if (t.component != c) {
      std::snprintf(whose, sizeof whose, " (the first medium of %s)",
                    electric_component_name(t.component));
    }
    if (t.other == t.medium) {
      std::snprintf(tensor, sizeof tensor,
                    "the mean of the inverse permittivity tensor of %s%s with itself", a.c_str(),
                    whose);
    } else {
      std::snprintf(tensor, sizeof tensor,
                    "the mean of the inverse permittivity tensors of %s%s and %s", a.c_str(), whose,
                    MediumNameText(sim, t.other).c_str());
    }
  }
  char problem[sizeof tensor + EXPLANATION_BYTES];
  std::snprintf(problem, sizeof problem,
                "%s is singular (the modulus of its determinant, %s, is below 2^-23), so the "
                "fully anisotropic average cannot be taken",
                tensor, NumberText(modulus).c_str());
  fully_anisotropic_failure(sim, x, frequency, c, first, second, problem);
}

// The inverse of a tensor that the fully anisotropic evaluation needs; a
// singular one ends the request, naming the cell and the tensor.
ComplexMatrix3 fully_anisotropic_inverse(const ComplexMatrix3& tensor, const Simulation& sim,
                                         const CellIndex& x, float frequency, int c, uint16_t first,
                                         uint16_t second, const InvertedTensor& which) {
  ComplexMatrix3 inverse;
  if (!invert_complex_3x3(tensor, inverse)) {
    singular_tensor(sim, x, frequency, c, first, second, which,
                    complex_determinant_modulus_3x3(tensor));
  }
  return inverse;
}

void copy_row(ComplexMatrix3& to, const ComplexMatrix3& from, int row) {
  for (int col = 0; col < 3; ++col) to[3 * row + col] = from[3 * row + col];
}

// Fully anisotropic media: rows of the cell's tensor from whole medium
// tensors. Sets done[c] for every component settled here; the others are
// left to the per-component path.
void full_tensor_path(const CellMaterialRecord& record, const Simulation& sim, const CellIndex& x,
                      float frequency, ComplexMatrix3& eps, bool done[3]) {
  const auto& media = sim.media;
  const ComponentMaterial* e = record.blocks + RECORD_E;

  bool fast = true;
  for (int c = 0; c < 3 && fast; ++c) {
    fast = e[c].second_medium == MEDIUM_INDEX_NONE && e[c].first_medium != MEDIUM_INDEX_PEC;
  }
  if (fast) {
    const MediumModel* mx = medium_at_index(media, e[0].first_medium);
    if (mx) {
      eps = medium_tensor(*mx, x, frequency);
    } else {
      // E_x sits in the background or another code while E_y or E_z lies in
      // an anisotropic medium: each component keeps the row of its own
      // medium (identity for a code).
      for (int c = 0; c < 3; ++c) {
        const MediumModel* m = medium_at_index(media, e[c].first_medium);
        if (m) copy_row(eps, medium_tensor(*m, x, frequency), c);
      }
    }
    done[0] = done[1] = done[2] = true;
    return;
  }

  ComplexMatrix3 m1 = complex_identity_3x3();
  ComplexMatrix3 m1_inverse{};
  bool first_seen = false;
  bool first_anisotropic = false;
  uint16_t first_index = MEDIUM_INDEX_NONE;
  int first_component = 0;
  for (int c = 0; c < 3; ++c) {
    const uint16_t i1 = e[c].first_medium;
    const uint16_t i2 = e[c].second_medium;
    if (i1 == MEDIUM_INDEX_PEC) continue;
    if (!first_seen) {
      first_seen = true;
      first_index = i1;
      first_component = c;
      if (const MediumModel* m = medium_at_index(media, i1)) {
        m1 = medium_tensor(*m, x, frequency);
        first_anisotropic = m->is_uniformly(FULLY_ANISOTROPIC);
      }
      // One inverse serves every component: the first medium's tensor is
      // not recomputed, so neither is its inverse (nor its singularity test).
      m1_inverse = fully_anisotropic_inverse(m1, sim, x, frequency, c, i1, i2, tensor_of(i1));
    } else if (first_anisotropic ? i1 != first_index
                                 : is_uniformly_anisotropic(medium_at_index(media, i1))) {
      first_media_differ(sim, x, frequency, c, i1, i2, first_component, first_index);
    }

    if (i2 == MEDIUM_INDEX_PEC) pec_second_medium(sim, x, frequency, c, e[c]);
    if (i2 == MEDIUM_INDEX_NONE) {
      if (!first_anisotropic) continue;
      copy_row(eps, m1, c);
      done[c] = true;
      continue;
    }
    ComplexMatrix3 m2 = complex_identity_3x3();
    if (i2 == MEDIUM_INDEX_BACKGROUND) {
      if (!first_anisotropic) continue;
    } else if (const MediumModel* m = medium_at_index(media, i2)) {
      m2 = medium_tensor(*m, x, frequency);
    }
    const ComplexMatrix3 m2_inverse =
        fully_anisotropic_inverse(m2, sim, x, frequency, c, i1, i2, tensor_of(i2));
    ComplexMatrix3 mean;
    for (int n = 0; n < 9; ++n) mean[n] = (m1_inverse[n] + m2_inverse[n]) * Complex(0.5f, 0.0f);
    const ComplexMatrix3 r = fully_anisotropic_inverse(
        mean, sim, x, frequency, c, i1, i2, mean_of_inverses(first_index, first_component, i2));
    copy_row(eps, m1, c);
    eps[4 * c] = r[4 * c];
    done[c] = true;
  }
}

// The mixed permittivity of one electric component with two media.
Complex mixed_value(const ComponentMaterial& b, const Simulation& sim, int c, const CellIndex& x,
                    int64_t i, int64_t j, int64_t k, float frequency, Complex eps1) {
  const float f = b.fraction;
  // The squared normal component weighs normal against tangential averaging; the 0.25 threshold
  // below means a component larger than 0.5 in magnitude.
  const float nn = b.normal[c] * b.normal[c];
  const int32_t t = select_interface_treatment(sim.media, sim.subpixel_method, nn > 0.25f, c, i, j,
                                               k, frequency, b.first_medium, b.second_medium);
  // A NaN fraction passes the caller's test against zero, so it is caught here and keeps the first
  // medium.
  if (t == SUBPIXEL_STAIRCASING || f <= 0.0f || std::isnan(f)) return eps1;
  const float g = 1.0f - f;
  // Only the first medium's share g counts: eps1 = 2 with f = 0.5 gives 4. At f = 1 the division
  // is by zero and require_finite ends the process.
  if (t == SUBPIXEL_PEC_CONFORMAL) return Complex(eps1.real() / g, eps1.imag() / g);

  const Complex eps2 =
      component_value(medium_at_index(sim.media, b.second_medium), frequency, c, x);
  if (t == SUBPIXEL_VOLUMETRIC_AVERAGING) return g * eps1 + f * eps2;
  if (t == SUBPIXEL_POLARIZED_AVERAGING) {
    if (g == 0.0f) return eps2;
    // Arithmetic mean a serves the tangential part, harmonic mean h the normal part. With eps1 =
    // 1, eps2 = 4 and f = 0.25, a is 1.75 and h about 1.23; nn = 0.5 gives about 1.49.
    const Complex a = g * eps1 + f * eps2;
    if (nn == 0.0f) return a;
    const Complex p1 = Complex(f, 0.0f) / eps2;
    const Complex p2 = Complex(g, 0.0f) / eps1;
    const Complex h = Complex(1.0f, 0.0f) / (p2 + p1);
    return nn * h + (1.0f - nn) * a;
  }
  // Contour-path averaging: the normal part follows the edge fraction.
  const Complex a = g * eps1 + f * eps2;
  // With nn = 0 the result reduces to a. With nn = 1 it is a harmonic mean weighted by the edge
  // fraction: eps1 = 1, eps2 = 4 and an edge fraction of 0.5 give 1.6.
  const Complex d = (1.0f - nn) * a + nn * eps1;
  const float ge = nn * b.edge_fraction;
  const Complex q1 = Complex(ge, 0.0f) / eps2;
  const Complex q2 = Complex(1.0f - ge, 0.0f) / eps1;
  const Complex q3 = d / eps1;
  return q3 / (q1 + q2);
}

}  // namespace

void evaluate_electric_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                    int64_t i, int64_t j, int64_t k, float frequency,
                                    std::complex<float> (&out)[9]) {
  const auto& media = sim.media;
  const CellIndex x{static_cast<int32_t>(i), static_cast<int32_t>(j), static_cast<int32_t>(k)};
  const ComponentMaterial* e = record.blocks + RECORD_E;

  ComplexMatrix3 eps = complex_identity_3x3();
  bool done[3] = {false, false, false};

  bool full_tensor = false;
  for (int c = 0; c < 3 && !full_tensor; ++c) {
    for (const uint16_t index : {e[c].first_medium, e[c].second_medium}) {
      const MediumModel* m = medium_at_index(media, index);
      if (m && m->component_kind[c] == FULLY_ANISOTROPIC) {
        full_tensor = true;
        break;
      }
    }
  }
  if (full_tensor) full_tensor_path(record, sim, x, frequency, eps, done);

  for (int c = 0; c < 3; ++c) {
    if (done[c]) continue;
    const ComponentMaterial& b = e[c];
    Complex eps1;
    if (b.first_medium == MEDIUM_INDEX_PEC) {
      eps1 = Complex(CONDUCTOR_VALUE, 0.0f);
    } else {
      eps1 = component_value(medium_at_index(media, b.first_medium), frequency, c, x);
    }
    const Complex v =
        b.fraction == 0.0f ? eps1 : mixed_value(b, sim, c, x, i, j, k, frequency, eps1);
    if (v == Complex(CONDUCTOR_VALUE, 0.0f)) {
      eps[4 * c] = v;
      continue;
    }
    const float keep = 1.0f - b.wedge_value;
    eps[4 * c] = Complex(v.real() * keep, v.imag() * keep);
  }

  for (int n = 0; n < 9; ++n) out[n] = eps[n];
  require_finite(out, record, sim, x, frequency, false);
}

void evaluate_magnetic_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                    int64_t i, int64_t j, int64_t k, float frequency,
                                    std::complex<float> (&out)[9]) {
  const auto& media = sim.media;
  for (int c = 0; c < 3; ++c) {
    const ComponentMaterial& b = record.blocks[RECORD_H + c];
    Complex& element = out[4 * c];
    if (b.first_medium == MEDIUM_INDEX_BACKGROUND) continue;
    if (b.first_medium == MEDIUM_INDEX_PMC) {
      element = Complex(CONDUCTOR_VALUE, 0.0f);
      continue;
    }
    const MediumModel* m = medium_at_index(media, b.first_medium);
    if (b.lossy_weight > 0.0f && m && m->is_uniformly(LOSSY_METAL)) {
      // Surface impedance of a lossy metal face.
      const float s = m->lossy_metal_scalar;
      const Complex p = pole_sum(m->lossy_metal_poles, m->data_index(0, 0, 0), frequency);
      const float open = b.fraction / (1.0f - b.wedge_value);
      element = Complex(open + b.lossy_weight * (s + p.real()), b.lossy_weight * (p.imag() + 0.0f));
      continue;
    }
    if (b.fraction < FLOAT_EPSILON_F) {
      element = Complex(CONDUCTOR_VALUE, 0.0f);
    } else {
      element = Complex(b.fraction / (1.0f - b.wedge_value), 0.0f);
    }
  }
  const CellIndex x{static_cast<int32_t>(i), static_cast<int32_t>(j), static_cast<int32_t>(k)};
  require_finite(out, record, sim, x, frequency, true);
}

CellCoefficients evaluate_cell_coefficients(const CellMaterialRecord& record, const Simulation& sim,
                                            int64_t i, int64_t j, int64_t k, float frequency,
                                            bool with_mu) {
  CellCoefficients out;
  evaluate_electric_coefficients(record, sim, i, j, k, frequency, out.eps);
  if (with_mu) evaluate_magnetic_coefficients(record, sim, i, j, k, frequency, out.mu);
  return out;
}

}  // namespace vexlam
