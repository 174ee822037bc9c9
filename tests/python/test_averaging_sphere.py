"""A sphere under the three subpixel schemes.

With volume averaging of a lossy metal (permittivity 3, no loss) every
electric component's value is 1 + 2 f, f the sphere's share of the
component's element, so the fill fractions can be read back from the output:
their sum, weighted by the cell volumes, approaches the sphere's volume as
the grid is refined, and the sampled scheme stays within a Monte Carlo
tolerance of the analytic one."""

import numpy as np
import pytest

from vexlam_fixtures import sphere, uniform_axis

RADIUS = 0.61
CENTRE = (0.031, -0.017, 0.023)
METAL_EPS = 3.0


def sphere_case(case, cells, medium):
    axes = [uniform_axis(-1.0, 1.0, cells) for _ in range(3)]
    case.set_grid(*axes)
    case.subdomains = {"all": [0, cells, 0, cells, 0, cells]}
    case.freqs = [2e14]
    m = case.add_medium(medium)
    case.add_structure(sphere(CENTRE, RADIUS), m)


def metal_sphere(case, cells):
    case.spec["subpixel_method"]["lossy_metal"] = {"type": "VolumetricAveraging",
                                                   "staircase_normal_component": False}
    sphere_case(case, cells, {"type": "LossyMetal", "permittivity": METAL_EPS,
                              "conductivity": 0.0, "poles": [[], [], []]})


def fill_fractions(group):
    """Per cell the three electric fill fractions."""
    diag = group.eps[0][..., [0, 4, 8]]
    assert np.all(np.abs(diag.imag) == 0)
    return (diag.real - 1.0) / (METAL_EPS - 1.0)


def filled_volume(group, cells):
    volume = (2.0 / cells) ** 3
    return fill_fractions(group).sum(axis=(0, 1, 2)) * volume


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_fill_fractions_approach_the_sphere_volume(tmp_path, scheme):
    from vexlam_fixtures import Case
    exact = 4.0 / 3.0 * np.pi * RADIUS ** 3
    errors = []
    for cells in (8, 16, 32):
        case = Case(tmp_path / f"n{cells}")
        case.dir.mkdir()
        metal_sphere(case, cells)
        group = case.run_ok(scheme)[0]
        f = fill_fractions(group)
        assert f.min() >= -1e-6 and f.max() <= 1 + 1e-6
        errors.append(np.max(np.abs(filled_volume(group, cells) - exact)) / exact)
    # Every component's sum converges; at 32 cells across it is within 1 %.
    assert errors[2] < 0.01, errors
    assert errors[2] < errors[0], errors


def test_sampled_scheme_within_monte_carlo_tolerance_of_the_analytic(case):
    metal_sphere(case, 16)
    analytic = fill_fractions(case.run_ok(1)[0])
    sampled = fill_fractions(case.run_ok(2)[0])
    adaptive = fill_fractions(case.run_ok(0)[0])
    interface = (analytic > 1e-6) & (analytic < 1 - 1e-6)
    assert interface.sum() > 500
    # Per element: 30 points per tetrahedron, the first 8 deciding uniform
    # tetrahedra, so single elements may differ by a few tenths ...
    assert np.max(np.abs(sampled - analytic)) < 0.35
    # ... but not on average, and not in the total.
    assert np.mean(np.abs(sampled - analytic)[interface]) < 0.04
    assert abs(sampled.sum() - analytic.sum()) < 0.01 * analytic.sum()
    # The adaptive scheme samples where the normals across an element turn
    # by more than 0.1, which on this sphere (about 5 cells in radius) is
    # nearly everywhere.
    assert np.mean(np.abs(adaptive - analytic)[interface]) < 0.04
    assert abs(adaptive.sum() - analytic.sum()) < 0.01 * analytic.sum()


def test_schemes_agree_on_a_dielectric_sphere(case):
    sphere_case(case, 16, {"type": "Medium", "permittivity": 4.0, "conductivity": 0.0,
                           "poles": [[], [], []]})
    results = [case.run_ok(s)[0].eps[0] for s in (0, 1, 2)]
    for other in results[1:]:
        diff = np.abs(other - results[0])
        assert np.mean(diff) < 0.01
        assert np.max(diff) < 1.5
    # Symmetry: the sphere's tensor is diagonal, and components inside it
    # take the medium's value, outside the vacuum.
    for r in results:
        assert np.all(r[..., [1, 2, 3, 5, 6, 7]] == 0)
        diag = r[..., [0, 4, 8]].real
        assert diag.min() >= 1.0 - 1e-6 and diag.max() <= 4.0 + 1e-6
        assert np.sum(diag == 4.0) > 0 and np.sum(diag == 1.0) > 0
