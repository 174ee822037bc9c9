"""Averaged tensors at a planar interface against closed forms.

A half space of dielectric (a box far larger than the grid, so that only one
of its faces meets the grid) cuts the cells at a known plane. Every electric
component's averaging element is a bipyramid: the rectangle through the
component's location spanned by the neighbouring cell centres across the
component, and two apexes at the cell boundaries along it. Its share inside
the dielectric is computed here by exact convex clipping, independently of the
engine's simplex arithmetic; the edge share is the clipped length of the
component's edge. The tensors then follow the standard results for a planar
interface with normal n and the squared normal component nn along the
component:
- polarized: (1 - nn) <eps> + nn <1/eps>^-1;
- volume averaging: <eps>;
- contour path: (D / e1) / (nn g / e2 + (1 - nn g) / e1) with
  D = (1 - nn) <eps> + nn e1, e1 the medium at the component's location, e2
  the other one and g the other medium's share of the edge.
"""

import functools
import itertools

import numpy as np
import pytest

from averaging_reference import bipyramid_volume, clipped_volume, element, world
from vexlam_fixtures import box, uniform_axis

FREQ = 1.5e14
EPS0 = 8.854187812800384e-18


# --------------------------------------------------------------------------
# Scene


def rotation_to(n):
    """A rotation whose first column is n."""
    n = np.asarray(n, dtype=float) / np.linalg.norm(n)
    t = np.array([0.0, 0.0, 1.0]) if abs(n[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    t1 = np.cross(n, t)
    t1 /= np.linalg.norm(t1)
    t2 = np.cross(n, t1)
    return np.column_stack([n, t1, t2])


def half_space(normal, point):
    """A cube of side 100 whose +x face lies on the plane through `point`
    with outward normal `normal`: the half space n.(x - point) <= 0 near the
    grid."""
    n = np.asarray(normal, dtype=float) / np.linalg.norm(normal)
    r = rotation_to(n)
    t = np.asarray(point, dtype=float) - 50.0 * n
    m = np.eye(4)
    m[:3, :3] = r
    m[:3, 3] = t
    return {"type": "Transformed", "transform": m.tolist(), "geometry": box(size=(100, 100, 100))}


def medium_value(eps_inf, sigma):
    return eps_inf + 1j * sigma / (2 * np.pi * FREQ * EPS0)


PLANES = [
    ((1.0, 0.0, 0.0), (0.13, 0.0, 0.0)),
    ((0.0, 1.0, 0.0), (0.0, -0.31, 0.0)),
    ((0.6, 0.0, 0.8), (0.07, 0.0, 0.11)),
    ((0.48, -0.6, 0.64), (0.05, 0.02, -0.09)),
]


def plane_scene(case, normal, point, medium):
    n = 8
    grid = [uniform_axis(-1.0, 1.0, n) for _ in range(3)]
    case.set_grid(*grid)
    case.subdomains = {"all": [0, n, 0, n, 0, n]}
    case.freqs = [FREQ]
    m = case.add_medium(medium)
    case.add_structure(half_space(normal, point), m)
    return grid


def expected_components(grid, normal, point, cell_count=8):
    """For every electric component whose samples lie on both sides of the
    plane n.(x - point) = 0: (the element's share inside, nn, whether the
    location is inside, the edge's share inside)."""
    return _expected_components(tuple(tuple(a) for a in grid), tuple(normal), tuple(point),
                                cell_count)


@functools.lru_cache(maxsize=None)
def _expected_components(grid, normal, point, cell_count):
    grid = [np.asarray(a) for a in grid]
    n = np.asarray(normal) / np.linalg.norm(normal)
    d = float(np.dot(n, point))
    out = {}
    for cell in itertools.product(range(cell_count), repeat=3):
        for c in range(3):
            samples, faces = element(c, cell, grid)
            side = [np.dot(n, s) - d <= 0 for s in samples]
            if all(side) or not any(side):
                continue
            share = clipped_volume(faces, n, d) / bipyramid_volume(faces)
            lo, hi = samples[1], samples[2]
            sl, sh = np.dot(n, lo) - d, np.dot(n, hi) - d
            if (sl <= 0) == (sh <= 0):
                edge_inside = 1.0 if sl <= 0 else 0.0
            else:
                t = sl / (sl - sh)  # crossing from lo
                edge_inside = t if sl <= 0 else 1.0 - t
            out[(cell, c)] = (share, n[c] ** 2, side[0], edge_inside)
    return out


# --------------------------------------------------------------------------
# Tests


@pytest.mark.parametrize("scheme", [0, 1])
@pytest.mark.parametrize("normal,point", PLANES)
def test_polarized_average_at_a_planar_interface(case, scheme, normal, point):
    eps, sigma = 4.0, 1e-3
    grid = plane_scene(case, normal, point,
                 {"type": "Medium", "permittivity": eps, "conductivity": sigma,
                  "poles": [[], [], []]})
    e = medium_value(eps, sigma)
    out = case.run_ok(scheme)[0].eps[0]
    expected = expected_components(grid, normal, point)
    assert len(expected) > 40
    for (cell, c), (share, nn, _, _) in expected.items():
        arithmetic = share * e + (1 - share)
        harmonic = 1.0 / (share / e + (1 - share))
        want = (1 - nn) * arithmetic + nn * harmonic
        got = out[cell + (4 * c,)]
        assert abs(got - want) <= 3e-6 * abs(want), (cell, c, share, nn, got, want)
    # Off-diagonal elements stay zero; cells away from the plane are pure.
    assert np.all(out[..., [1, 2, 3, 5, 6, 7]] == 0)
    touched = {cell for cell, _ in expected}
    for cell in itertools.product(range(8), repeat=3):
        for c in range(3):
            if (cell, c) not in expected:
                got = out[cell + (4 * c,)]
                assert got == 1 or abs(got - e) <= 1e-6 * abs(e), (cell, c, got)
    assert touched


@pytest.mark.parametrize("staircase_normal", [False, True])
def test_volume_averaging_of_a_lossy_metal(case, staircase_normal):
    normal, point = PLANES[3]
    method = {"type": "VolumetricAveraging", "staircase_normal_component": staircase_normal}
    case.spec["subpixel_method"]["lossy_metal"] = method
    eps, sigma = 3.0, 0.02
    grid = plane_scene(case, normal, point,
                 {"type": "LossyMetal", "permittivity": eps, "conductivity": sigma,
                  "poles": [[], [], []]})
    e = medium_value(eps, sigma)
    out = case.run_ok(0)[0].eps[0]
    expected = expected_components(grid, normal, point)
    for (cell, c), (share, nn, inside, _) in expected.items():
        if staircase_normal and nn > 0.25:
            want = e if inside else 1.0
        else:
            want = share * e + (1 - share)
        got = out[cell + (4 * c,)]
        assert abs(got - want) <= 3e-6 * abs(want), (cell, c, share, nn, got, want)


@pytest.mark.parametrize("normal,point", [PLANES[0], PLANES[3]])
def test_contour_path_average_from_the_edge_share(case, normal, point):
    case.spec["subpixel_method"]["dielectric"] = {"type": "ContourPathAveraging"}
    eps = 6.0
    grid = plane_scene(case, normal, point, {"type": "Medium", "permittivity": eps,
                                        "conductivity": 0.0, "poles": [[], [], []]})
    out = case.run_ok(0)[0].eps[0]
    expected = expected_components(grid, normal, point)
    for (cell, c), (share, nn, inside, edge_inside) in expected.items():
        e1, e2 = (eps, 1.0) if inside else (1.0, eps)
        g = 1.0 - edge_inside if inside else edge_inside  # other medium's share of the edge
        arithmetic = share * eps + (1 - share)
        dd = (1 - nn) * arithmetic + nn * e1
        want = (dd / e1) / (nn * g / e2 + (1 - nn * g) / e1)
        got = out[cell + (4 * c,)]
        assert abs(got - want) <= 3e-6 * abs(want), (cell, c, share, nn, g, got, want)


def test_staircasing_takes_the_medium_at_the_location(case):
    for cls in ("dielectric", "metal", "lossy_metal"):
        case.spec["subpixel_method"][cls] = {"type": "Staircasing"}
    normal, point = PLANES[2]
    grid = plane_scene(case, normal, point, {"type": "Medium", "permittivity": 5.0,
                                        "conductivity": 0.0, "poles": [[], [], []]})
    out = case.run_ok(1)[0].eps[0]
    n = np.asarray(normal) / np.linalg.norm(normal)
    for cell in itertools.product(range(8), repeat=3):
        for c in range(3):
            location = world(c, cell, 0, 0, 0, grid)
            want = 5.0 if np.dot(n, location - np.asarray(point)) <= 0 else 1.0
            assert out[cell + (4 * c,)] == want


def test_sampled_scheme_is_close_to_the_analytic_one(case):
    normal, point = PLANES[3]
    plane_scene(case, normal, point, {"type": "Medium", "permittivity": 4.0, "conductivity": 0.0,
                                "poles": [[], [], []]})
    analytic = case.run_ok(1)[0].eps[0]
    sampled = case.run_ok(2)[0].eps[0]
    diff = np.abs(sampled - analytic)
    assert np.mean(diff) < 0.05
    assert np.max(diff) < 1.0
