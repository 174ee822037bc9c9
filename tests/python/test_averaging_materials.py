"""Metals, PMC, custom media, fully anisotropic media and 2D sheets end to
end: the staircasing rules of the metals, the merge of custom media sharing a
subpixel identifier, the tensor of an anisotropic medium at its interface,
and the face element of a sheet."""

import itertools

import numpy as np
import pytest

from averaging_reference import bipyramid_volume, clip_polygon, clipped_volume, element, samples
from vexlam_fixtures import box, custom_medium_datasets, pec_medium, pmc_medium, uniform_axis

N = 8
CONDUCTOR = np.complex64(-1e8)
CELLS = list(itertools.product(range(N), repeat=3))


def grid_case(case):
    grid = [uniform_axis(-1.0, 1.0, N) for _ in range(3)]
    case.set_grid(*grid)
    case.subdomains = {"all": [0, N, 0, N, 0, N]}
    case.freqs = [2e14]
    return grid


def dielectric(eps):
    return {"type": "Medium", "permittivity": eps, "conductivity": 0.0, "poles": [[], [], []]}


def inside_box(p, centre, size):
    return all(abs(p[a] - centre[a]) <= size[a] / 2 for a in range(3))


# A box whose faces lie between the grid's sample positions (multiples of 1/8).
METAL_CENTRE, METAL_SIZE = (0.07, -0.11, 0.04), (0.83, 0.61, 0.97)


def face_centre_expectation(grid, magnetic):
    """Per (cell, component): whether the staircased metal takes the
    component: all eleven samples in the metal, or the element meets it at
    the middle of a side of its cross-section (samples 7 to 10)."""
    out = {}
    for cell in CELLS:
        for c in range(3):
            inside = [inside_box(p, METAL_CENTRE, METAL_SIZE)
                      for p in samples(c, cell, grid, magnetic)]
            out[(cell, c)] = all(inside) or any(inside[7:11])
    return out


def test_staircased_pec_face_centre_rule(case):
    case.spec["subpixel_method"]["pec"] = {"type": "Staircasing"}
    grid = grid_case(case)
    case.add_structure(box(METAL_CENTRE, METAL_SIZE), case.add_medium(pec_medium()))
    group = case.run_ok(0)[0]
    expected = face_centre_expectation(grid, magnetic=False)
    assert 0 < sum(expected.values()) < len(expected)
    for (cell, c), metal in expected.items():
        assert group.eps[0][cell + (4 * c,)] == (CONDUCTOR if metal else 1), (cell, c)
    np.testing.assert_array_equal(group.mu[0], np.broadcast_to(np.eye(3).ravel(), (N, N, N, 9)))


def test_staircased_pmc_face_centre_rule(case):
    grid = grid_case(case)
    case.add_structure(box(METAL_CENTRE, METAL_SIZE), case.add_medium(pmc_medium()))
    group = case.run_ok(1)[0]
    expected = face_centre_expectation(grid, magnetic=True)
    assert 0 < sum(expected.values()) < len(expected)
    for (cell, c), metal in expected.items():
        assert group.mu[0][cell + (4 * c,)] == (CONDUCTOR if metal else 1), (cell, c)
    # PMC is background for the electric field.
    np.testing.assert_array_equal(group.eps[0], np.broadcast_to(np.eye(3).ravel(), (N, N, N, 9)))


def edge_open_share(c, cell, grid):
    """The share of the edge of E_c of `cell` that lies outside the metal box."""
    points = samples(c, cell, grid)
    if not all(abs(points[0][a] - METAL_CENTRE[a]) <= METAL_SIZE[a] / 2 for a in range(3) if a != c):
        return 1.0
    lo, hi = points[1][c], points[2][c]
    metal_lo = METAL_CENTRE[c] - METAL_SIZE[c] / 2
    metal_hi = METAL_CENTRE[c] + METAL_SIZE[c] / 2
    metal = max(0.0, min(hi, metal_hi) - max(lo, metal_lo))
    return 1.0 - metal / (hi - lo)


def cut_by_nearest_face(c, cell, grid):
    """Whether every sample of the edge inside the metal has a face normal
    to c as its nearest surface: the sides measured from the samples' planes
    are then exact."""
    for p in samples(c, cell, grid)[:3]:
        gaps = [METAL_SIZE[a] / 2 - abs(p[a] - METAL_CENTRE[a]) for a in range(3)]
        if min(gaps) >= 0 and min(gaps) != gaps[c]:
            return False
    return True


@pytest.mark.parametrize("metal", ["pec", "lossy"])
def test_conformal_metals_are_not_averaged_into_the_permittivity(case, metal):
    """With the default methods (PEC conformal, lossy metal surface
    impedance) the metal is not averaged into any permittivity: a component
    whose edge lies in the metal is the conductor, one whose edge the metal
    cuts takes its own medium divided by the open share of the edge (the
    conformal faces around it, measured analytically here), and every other
    one keeps its own medium, even where its element meets the metal."""
    grid = grid_case(case)
    case.add_structure(box(size=(10, 10, 10)), case.add_medium(dielectric(2.0)))
    entry = pec_medium() if metal == "pec" else {
        "type": "LossyMetal", "permittivity": 1.0, "conductivity": 5.0, "poles": [[], [], []]}
    case.add_structure(box(METAL_CENTRE, METAL_SIZE), case.add_medium(entry))
    group = case.run_ok(1)[0]
    cut = 0
    for cell in CELLS:
        for c in range(3):
            share = edge_open_share(c, cell, grid)
            got = group.eps[0][cell + (4 * c,)]
            if share <= 0.0:
                assert got == CONDUCTOR, (cell, c)
            elif share >= 1.0:
                assert got == 2.0, (cell, c)
            else:
                # Near the box's edges a sample's nearest face may be another
                # one than the face cutting the edge: its plane places the
                # crossing only roughly.
                if cut_by_nearest_face(c, cell, grid):
                    cut += 1
                    assert got == pytest.approx(2.0 / share, rel=2e-6), (cell, c, got, share)
                else:
                    assert 0.0 < 2.0 / got.real < 1.0, (cell, c, got, share)
    assert cut > 0


@pytest.mark.parametrize("identifiers", [(5, 5), (5, 6), (0, 0)])
def test_custom_media_sharing_a_subpixel_identifier_are_one_medium(case, identifiers):
    """Two custom media meet at x = 0.1. Sharing an identifier they merge to
    the medium of the later structure wherever an element sees both; apart,
    the interface is averaged like any planar dielectric interface."""
    grid = grid_case(case)
    e = (2.0, 3.0)
    boxes = [((-0.7, 0, 0), (1.6, 4, 4)), ((0.8, 0, 0), (1.4, 4, 4))]  # split at x = 0.1
    custom = {}
    for n in range(2):
        m = case.add_medium({"type": "Custom"})
        s = case.add_structure(box(*boxes[n]), m)
        custom[s] = custom_medium_datasets([0, N, 0, N, 0, N], eps_inf=e[n], sigma=0.0,
                                           subpixel_identifier=identifiers[n])
    case.custom_media = custom
    out = case.run_ok(1)[0].eps[0]
    n = np.array([1.0, 0.0, 0.0])
    for cell in CELLS:
        for c in range(3):
            points, faces = element(c, cell, grid)
            in_b = [p[0] > 0.1 for p in points]
            got = out[cell + (4 * c,)]
            if all(in_b) or not any(in_b):
                assert got == e[1 if in_b[0] else 0], (cell, c)
            elif identifiers[0] == identifiers[1] != 0:
                assert got == e[1], (cell, c)
            else:
                share = clipped_volume(faces, -n, -0.1) / bipyramid_volume(faces)  # x >= 0.1
                nn = n[c] ** 2
                arithmetic = (1 - share) * e[0] + share * e[1]
                harmonic = 1.0 / ((1 - share) / e[0] + share / e[1])
                want = (1 - nn) * arithmetic + nn * harmonic
                assert abs(got - want) <= 3e-6 * want, (cell, c, got, want)


ANISOTROPIC = [3.0, 0.5, 0.0, 0.5, 2.0, 0.25, 0.0, 0.25, 4.0]


def test_fully_anisotropic_box(case):
    """Anisotropic below x = 0.04: inside its full tensor; in the cells whose
    lower corner lies inside and E_x's location outside, E_x's element meets
    both media at its ends: the equal-weight harmonic mean of the tensor and
    the vacuum on the diagonal, the tensor's own off-diagonal elements."""
    grid_case(case)
    m = case.add_medium({"type": "FullyAnisotropic", "permittivity": ANISOTROPIC,
                         "conductivity": [0.0] * 9})
    case.add_structure(box((-0.73, 0, 0), (1.54, 4, 4)), m)
    out = case.run_ok(0)[0].eps[0]
    t = np.array(ANISOTROPIC, dtype=np.complex128).reshape(3, 3)
    r = np.linalg.inv(0.5 * (np.linalg.inv(t) + np.eye(3)))
    boundary = t.copy()
    boundary[0, 0] = r[0, 0]
    for cell in CELLS:
        got = out[cell].reshape(3, 3)
        if cell[0] <= 3:  # nodes up to x = 0
            want = t
        elif cell[0] == 4:
            want = boundary
        else:
            want = np.eye(3)
        np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-7, err_msg=str(cell))


def test_fully_anisotropic_medium_overlapped_by_pec_ends_with_the_internal_error(case):
    """A valid input that reaches the consistency check of the anisotropic
    evaluation: at a corner cell of the overlap E_x lies in vacuum, E_y in
    the PEC and E_z on the anisotropic rule, so the first media of one cell
    mix an ordinary and an anisotropic medium, which the evaluation refuses."""
    grid_case(case)
    case.spec["subpixel_method"]["pec"] = {"type": "Staircasing"}
    m = case.add_medium({"type": "FullyAnisotropic", "permittivity": ANISOTROPIC,
                         "conductivity": [0.0] * 9})
    case.add_structure(box((0.01, 0.02, 0.03), (0.61, 0.59, 0.63)), m)
    case.add_structure(box((0.3, 0.0, 0.0), (0.4, 0.4, 0.4)), case.add_medium(pec_medium()))
    result = case.run(0)
    assert result.fatal, result.describe()


SHEET_X = (-0.6, 0.137)


def diamond_share(corners, lo, hi):
    """Share of the quadrilateral `corners` (in the xy plane) with
    lo <= x <= hi."""
    def area(poly):
        if len(poly) < 3:
            return 0.0
        x = np.array([p[0] for p in poly])
        y = np.array([p[1] for p in poly])
        return 0.5 * abs(np.dot(x, np.roll(y, 1)) - np.dot(y, np.roll(x, 1)))
    poly = [np.asarray(p, dtype=float) for p in corners]
    part = clip_polygon(clip_polygon(poly, np.array([1.0, 0, 0]), hi), np.array([-1.0, 0, 0]), -lo)
    return area(part) / area(poly)


@pytest.mark.parametrize("scheme", [0, 1])
def test_2d_sheet_face_element(case, scheme):
    """A sheet in the plane z = 0 covering -0.6 <= x <= 0.137. For E_x and
    E_y in the sheet's plane the face element is the diamond of the
    component's samples in that plane; its share in the sheet gives the
    harmonic mean for E_x (normal to the sheet's edge) and the arithmetic
    mean for E_y (along it). E_z crosses the sheet and sees no volume."""
    grid = grid_case(case)
    m = case.add_medium(dielectric(5.0))
    centre = (0.5 * (SHEET_X[0] + SHEET_X[1]), 0.0, 0.0)
    size = (SHEET_X[1] - SHEET_X[0], 10.0, 0.0)
    case.add_structure(box(centre, size, **{"2dmaterial": 1, "normal_axis": 2}), m)
    out = case.run_ok(scheme)[0].eps[0]
    k = N // 2  # boundaries[4] = 0: the sheet's plane
    checked = 0
    for i, j in itertools.product(range(N), repeat=2):
        for c, ring in ((0, (1, 8, 2, 10)), (1, (1, 7, 2, 9))):
            points = samples(c, (i, j, k), grid)
            share = diamond_share([points[s] for s in ring], *SHEET_X)
            if share in (0.0, 1.0):
                location_in = SHEET_X[0] <= points[0][0] <= SHEET_X[1]
                want = 5.0 if location_in else 1.0
            else:
                want = (1.0 / (share / 5.0 + (1 - share))) if c == 0 else 5.0 * share + (1 - share)
                checked += 1
            got = out[i, j, k, 4 * c]
            assert abs(got - want) <= 3e-6 * want, (i, j, c, share, got, want)
    assert checked >= 2 * N
    # Away from the sheet's plane, and along z everywhere, vacuum.
    others = np.delete(out, k, axis=2)
    np.testing.assert_array_equal(others, np.broadcast_to(np.eye(3).ravel(), others.shape))
    np.testing.assert_array_equal(out[..., 8], 1.0)
