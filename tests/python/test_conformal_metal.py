"""Conformal PEC end to end: a PEC half-space whose surface cuts cells of a
non-uniform grid. The magnetic component of every face takes the face's open
share (raised to the stability limit of the courant scaling), closed faces
the conductor; an electric component along the cut takes 1 / (open share of
its edge), one across it the conductor or vacuum. With the edge singularity
correction the faces and edges along a box's edges are scaled by the
right-angle wedge weight and nothing else changes."""

import itertools

import numpy as np
import pytest

from vexlam_fixtures import box, pec_medium

CONDUCTOR = np.float32(-1e8)
# Boundaries chosen so that no cut below meets a boundary or a cell centre.
BOUNDS = np.array([-1.0, -0.7, -0.45, -0.1, 0.2, 0.35, 0.6, 1.0])
N = len(BOUNDS) - 1
COURANT_SCALING = 0.99


def half_space(axis, cut, below):
    """A box reaching far past the grid on every side but one."""
    lo, hi = [-10.0] * 3, [10.0] * 3
    (hi if below else lo)[axis] = cut
    centre = [(a + b) / 2 for a, b in zip(lo, hi)]
    size = [b - a for a, b in zip(lo, hi)]
    return box(centre, size)


def open_share(lo, hi, cut, below):
    metal = (np.clip(cut, lo, hi) - lo) if below else (hi - np.clip(cut, lo, hi))
    return 1.0 - metal / (hi - lo)


def stability_limit():
    """The lowest open fraction of a face with a fully open side."""
    s = np.float32(1.0) / np.float32(COURANT_SCALING)
    s = max(s, np.float32(1.0))
    scale = np.float32(1.0 / float(s) / float(s))
    return min(np.float32(scale * np.float32(1.0) / np.float32(1.9)), np.float32(1.0))


def in_metal(x, cut, below):
    return x <= cut if below else x >= cut


def run_half_space(case, axis, cut, below, **methods):
    case.set_grid(BOUNDS, BOUNDS, BOUNDS)
    case.subdomains = {"all": [0, N, 0, N, 0, N]}
    case.freqs = [2e14]
    case.spec["courant_scaling"] = COURANT_SCALING
    case.add_structure(half_space(axis, cut, below), case.add_medium(pec_medium()))
    return case.run_ok(0)[0]


CUTS = [(0, -0.2, True), (2, 0.3, False), (1, 0.5, True)]


@pytest.mark.parametrize("axis,cut,below", CUTS)
def test_pec_half_space_faces_and_edges(case, axis, cut, below):
    group = run_half_space(case, axis, cut, below)
    lim = stability_limit()
    raised = 0
    for cell in itertools.product(range(N), repeat=3):
        lo, hi = BOUNDS[cell[axis]], BOUNDS[cell[axis] + 1]
        share = open_share(lo, hi, cut, below)
        for c in range(3):
            mu = group.mu[0][cell + (4 * c,)]
            eps = group.eps[0][cell + (4 * c,)]
            # H_c: the face (cell, c).
            if c == axis:
                want_mu = CONDUCTOR if in_metal(lo, cut, below) else 1.0
            elif share <= 0.0:
                want_mu = CONDUCTOR
            elif share >= 1.0:
                want_mu = 1.0
            else:
                want_mu = max(np.float32(share), lim)
                raised += share < lim
            assert mu == pytest.approx(want_mu, rel=2e-6), (cell, c, mu, want_mu)
            # E_c: the edge along c at the cell's lower corner.
            if c == axis:
                if share <= 0.0:
                    want_eps = CONDUCTOR
                elif share >= 1.0:
                    want_eps = 1.0
                else:
                    want_eps = 1.0 / share
            else:
                want_eps = CONDUCTOR if in_metal(lo, cut, below) else 1.0
            assert eps == pytest.approx(want_eps, rel=2e-6), (cell, c, eps, want_eps)
        # Off the diagonal nothing.
        for tensor in (group.eps[0][cell], group.mu[0][cell]):
            assert not np.any(tensor[[1, 2, 3, 5, 6, 7]]), cell
    if cut == 0.5:
        assert raised == 2 * N * N  # an open share of 0.4 is raised to the limit


def test_edge_correction_scales_only_the_faces_and_edges_along_the_box_edges(case):
    """A PEC box with its faces on grid planes: with the correction the
    records of faces along its edges hold the right-angle edge of vacuum
    (weights 164 / 1024): H values divided and E values multiplied by
    1 - 164 / 1024, the rest unchanged."""
    b = BOUNDS
    geometry = box(((b[2] + b[5]) / 2, (b[1] + b[4]) / 2, (b[3] + b[6]) / 2),
                   (b[5] - b[2], b[4] - b[1], b[6] - b[3]))
    runs = {}
    for correction in (False, True):
        case.set_grid(BOUNDS, BOUNDS, BOUNDS)
        case.subdomains = {"all": [0, N, 0, N, 0, N]}
        case.freqs = [2e14]
        case.spec["subpixel_method"]["pec"]["edge_singularity_correction"] = correction
        case.spec["struct_list"] = []
        case.spec["medium_list"] = []
        case.add_structure(geometry, case.add_medium(pec_medium()))
        runs[correction] = case.run_ok(0)[0]
    keep = np.float32(1.0) - np.float32(164.0 / 1024.0)
    off, on = runs[False], runs[True]
    changed_mu = changed_eps = 0
    for cell in itertools.product(range(N), repeat=3):
        for c in range(3):
            before, after = off.mu[0][cell + (4 * c,)], on.mu[0][cell + (4 * c,)]
            if before != after:
                changed_mu += 1
                assert after.real == np.float32(before.real / keep), (cell, c, before, after)
            before, after = off.eps[0][cell + (4 * c,)], on.eps[0][cell + (4 * c,)]
            if before != after:
                changed_eps += 1
                assert after.real == np.float32(before.real * keep), (cell, c, before, after)
    assert changed_mu > 0 and changed_eps > 0
