"""End-to-end tests of the medium model through `_gencoeffs`: dispersive media
against their textbook closed forms (numpy), and custom media from the HDF5
input (naming, layout, poles, clamping and the fatal exit outside the box)."""

import numpy as np
import pytest

from vexlam_fixtures import box, custom_medium_datasets, drude_poles, lorentz_pole, medium

EPSILON_0 = 8.854187812800384e-18  # farad per micrometre
WHOLE = box(size=(4.0, 4.0, 4.0))  # covers the default (-1, 1)^3 domain
FREQS = [1.0e14, 2.5e14, 3.0e14, 3.05e14, 8.0e14]


def drude(w, wp, g):
    return -wp**2 / (w**2 + 1j * g * w)


def lorentz(w, de, w0, g):
    return de * w0**2 / (w0**2 - w**2 - 1j * g * w)


# The textbook models written as pole-residue pairs [a.re, a.im, c.re, c.im]:
#   Drude:   a = 0 and a = -g, residues +wp^2/(2g) and -wp^2/(2g)
#   Lorentz: a = -g/2 + i wd, residue -i de w0^2 / (2 wd), wd^2 = w0^2 - g^2/4
def close(got, want, rel):
    return np.all(np.abs(got - want) <= rel * np.abs(want))


def test_dispersive_medium_matches_its_closed_form(case):
    wp, gd = 1.3e16, 1.0e14
    de, w0, gl = 2.0, 2 * np.pi * 3e14, 2 * np.pi * 1e13
    sigma = 3e-6
    m = case.add_medium(medium(permittivity=[2.25, 1.0, 3.0], conductivity=[sigma, 0.0, 0.0],
                               poles=[drude_poles(wp, gd), [lorentz_pole(de, w0, gl)], []]))
    case.add_structure(WHOLE, m)
    case.freqs = FREQS
    eps = case.run_ok()[0].eps
    w = 2 * np.pi * np.asarray(FREQS)
    want = {0: 2.25 + 1j * sigma / (w * EPSILON_0) + drude(w, wp, gd),
            4: 1.0 + lorentz(w, de, w0, gl),
            8: np.full_like(w, 3.0, dtype=complex)}
    for n, values in want.items():
        got = eps[..., n]  # (F, nx, ny, nz)
        for f in range(len(FREQS)):
            assert close(got[f], values[f], 1e-4), (n, FREQS[f], got[f].ravel()[:3], values[f])
    for n in (1, 2, 3, 5, 6, 7):
        assert np.all(eps[..., n] == 0)


def test_vacuum_medium_structure_leaves_identity(case):
    m = case.add_medium(medium(1.0, 0.0))
    case.add_structure(WHOLE, m)
    eps = case.run_ok()[0].eps
    assert np.all(eps == np.array([1, 0, 0, 0, 1, 0, 0, 0, 1], dtype=np.complex64))


def cell_values(n_cells, offset):
    """3 values per cell, distinct everywhere: point-major, component fastest."""
    return (offset + np.arange(3 * n_cells, dtype=np.float32) / 8).astype(np.float32)


def test_custom_media_named_by_istr_ind_serve_their_structures(case):
    for _ in range(4):
        case.add_medium(medium(2.0))
    custom = case.add_medium({"type": "Custom"})  # the fifth "medium_list" entry
    left = box(center=(-1.5, 0.0, 0.0), size=(3.0, 4.0, 4.0))
    right = box(center=(1.5, 0.0, 0.0), size=(3.0, 4.0, 4.0))
    case.add_structure(left, custom, str_index=3)
    case.add_structure(right, custom, str_index=7)
    n = 64
    eps3, eps7 = cell_values(n, 2.0), cell_values(n, 30.0)
    case.custom_media = {3: custom_medium_datasets([0, 4, 0, 4, 0, 4], eps_inf=eps3),
                         7: custom_medium_datasets([0, 4, 0, 4, 0, 4], eps_inf=eps7)}
    eps = case.run_ok()[0].eps[0]  # first frequency: (nx, ny, nz, 9)
    diag = eps[..., [0, 4, 8]].real
    # Cells away from the interface at x = 0: x cell 0 from medium 3, 3 from 7.
    assert np.allclose(diag[0], eps3.reshape(4, 4, 4, 3)[0])
    assert np.allclose(diag[3], eps7.reshape(4, 4, 4, 3)[3])


def test_custom_poles_are_pole_major(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(WHOLE, m, str_index=0)
    n = 64
    w0, g = 2 * np.pi * 3e14, 2 * np.pi * 2e13
    strength = 1.0 + np.arange(n) / n  # pole 0: a Lorentz term of its own per point
    poles = np.array([lorentz_pole(s, w0, g) for s in strength], dtype=np.float64)
    drude_pair = drude_poles(1e15, 1e14)
    p1 = np.broadcast_to(np.asarray(drude_pair[1]), (n, 4))  # pole 1: the same everywhere
    # pole_XX_y holds pole k at point p at k N + p.
    data = custom_medium_datasets([0, 4, 0, 4, 0, 4], eps_inf=1.5, dispersive=(False, True, False))
    for part, key in enumerate(("ar", "ai", "cr", "ci")):
        data[f"pole_{key}_y"] = np.concatenate([poles[:, part], p1[:, part]]).astype(np.float32)
    case.custom_media = {0: data}
    case.freqs = [2.9e14]
    eps_y = case.run_ok()[0].eps[0, ..., 4].reshape(n)
    w = 2 * np.pi * 2.9e14
    a, r = complex(drude_pair[1][0], 0), complex(drude_pair[1][2], 0)
    extra = -(r / (a + 1j * w) + np.conj(r) / (np.conj(a) + 1j * w))
    want = 1.5 + lorentz(w, strength, w0, g) + extra
    assert close(eps_y, want, 1e-4), (eps_y[:4], want[:4])


def test_clamped_sides_extend_the_edge_layers(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(WHOLE, m, str_index=2)
    values = cell_values(2 * 4 * 4, 5.0)  # box x 1..3: two layers
    case.custom_media = {2: custom_medium_datasets(
        [1, 3, 0, 4, 0, 4], eps_inf=values,
        clamp_sides=(True, True, False, False, False, False))}
    diag = case.run_ok()[0].eps[0][..., [0, 4, 8]].real
    layers = values.reshape(2, 4, 4, 3)
    assert np.allclose(diag[1], layers[0]) and np.allclose(diag[2], layers[1])
    assert np.allclose(diag[0], layers[0]) and np.allclose(diag[3], layers[1])


@pytest.mark.parametrize("clamp", [None, (True, True, False, False, False, False),
                                   (True, True, True, True, True)])  # five values: no clamping
def test_cell_outside_an_unclamped_box_takes_the_fatal_exit(case, clamp):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(WHOLE, m, str_index=2)
    case.custom_media = {2: custom_medium_datasets([1, 3, 1, 3, 0, 4], clamp_sides=clamp)}
    result = case.run()
    assert result.fatal, result.describe()


def test_single_point_box_serves_every_cell(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(WHOLE, m, str_index=1)
    case.custom_media = {1: custom_medium_datasets([9, 10, 9, 10, 9, 10], eps_inf=[2.0, 3.0, 4.0])}
    diag = case.run_ok()[0].eps[..., [0, 4, 8]].real
    assert np.all(diag == np.array([2.0, 3.0, 4.0], dtype=np.float32))


def test_short_eps_inf_leaves_the_remaining_points_at_vacuum(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(WHOLE, m, str_index=4)
    # Only the points of the first two x layers are given (point-major, z fastest).
    case.custom_media = {4: custom_medium_datasets([0, 4, 0, 4, 0, 4],
                                                   eps_inf=[2.5] * (3 * 2 * 4 * 4))}
    diag = case.run_ok()[0].eps[0][..., [0, 4, 8]].real
    assert np.all(diag[:2] == np.float32(2.5)) and np.all(diag[2:] == np.float32(1.0))
