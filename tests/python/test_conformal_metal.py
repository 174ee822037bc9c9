"""Conformal PEC end to end: a PEC half-space whose surface cuts cells of a
non-uniform grid. The magnetic component of every face takes the face's open
share (raised to the stability limit of the courant scaling), closed faces
the conductor; an electric component along the cut takes 1 / (open share of
its edge), one across it the conductor or vacuum. With the edge singularity
correction exactly the faces and edges along a box's edges are scaled by the
right-angle wedge weights, the geometric one for H and the dielectric one for
E, and nothing else changes."""

import itertools

import numpy as np
import pytest

from vexlam_fixtures import box, medium, pec_medium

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


# The PEC box of the edge correction test, by node indices of BOUNDS: x from
# node 2 to 5, y from 1 to 4, z from 3 to 6; it rests on a dielectric that
# fills z <= BOUNDS[3].
BOX_LO, BOX_HI = (2, 1, 3), (5, 4, 6)
GLASS = 4.0


def edge_corrected_components():
    """The components that the correction of the box's edges scales, found
    from the box and the grid alone, each with the weight it takes (in
    1/1024): {("H" or "E", cell, component): weight}.

    The edge words sit on the nodes of the twelve edges, the box's corners
    excepted, so every edge of three cells has one segment with words at both
    ends. Of the four faces that contain such a segment two lie on the box
    (closed); the two that leave it (one normal to each of the edge's cross
    axes) hold the edge, and their H takes the geometric weight (164: a right
    angle). Each of them flags the E components on its sides; the two sides
    across the edge take the dielectric weight (those along it are on the
    edge's own axis and ignore it): 243 at the bottom edges, which have
    vacuum in one quadrant and glass in two, 164 elsewhere."""
    out = {}
    for e in range(3):
        for f, g in (((e + 1) % 3, (e + 2) % 3), ((e + 2) % 3, (e + 1) % 3)):
            # The face normal to f through the edge, leaving the box along g.
            for node_f in (BOX_LO[f], BOX_HI[f]):
                for node_g in (BOX_LO[g], BOX_HI[g]):
                    bottom = e != 2 and 2 in (f, g) and (node_f if f == 2 else node_g) == BOX_LO[2]
                    weight = 243 if bottom else 164
                    for seg in range(BOX_LO[e] + 1, BOX_HI[e] - 1):
                        cell = [0, 0, 0]
                        cell[f] = node_f
                        cell[e] = seg
                        cell[g] = node_g if node_g == BOX_HI[g] else node_g - 1
                        out[("H", tuple(cell), f)] = 164
                        for end in (seg, seg + 1):
                            side = list(cell)
                            side[e] = end
                            out[("E", tuple(side), g)] = weight
    return out


def test_edge_correction_scales_only_the_faces_and_edges_along_the_box_edges(case):
    """A PEC box with its faces on grid planes, resting on glass: with the
    correction exactly the components of edge_corrected_components change,
    H values divided and E values multiplied by 1 - weight / 1024."""
    b = BOUNDS
    geometry = box(tuple((b[lo] + b[hi]) / 2 for lo, hi in zip(BOX_LO, BOX_HI)),
                   tuple(b[hi] - b[lo] for lo, hi in zip(BOX_LO, BOX_HI)))
    runs = {}
    for correction in (False, True):
        case.set_grid(BOUNDS, BOUNDS, BOUNDS)
        case.subdomains = {"all": [0, N, 0, N, 0, N]}
        case.freqs = [2e14]
        case.spec["subpixel_method"]["pec"]["edge_singularity_correction"] = correction
        case.spec["struct_list"] = []
        case.spec["medium_list"] = []
        case.add_structure(half_space(2, b[BOX_LO[2]], True), case.add_medium(medium(GLASS)))
        case.add_structure(geometry, case.add_medium(pec_medium()))
        runs[correction] = case.run_ok(0)[0]
    expected = edge_corrected_components()
    assert len(expected) == 12 * (2 + 4)
    off, on = runs[False], runs[True]
    changed = set()
    for cell in itertools.product(range(N), repeat=3):
        for c in range(3):
            for kind, before, after in (("H", off.mu[0][cell + (4 * c,)], on.mu[0][cell + (4 * c,)]),
                                        ("E", off.eps[0][cell + (4 * c,)], on.eps[0][cell + (4 * c,)])):
                key = (kind, cell, c)
                if before != after:
                    changed.add(key)
                if key not in expected:
                    continue
                keep = np.float32(1.0) - np.float32(expected[key] / 1024.0)
                want = before.real / keep if kind == "H" else before.real * keep
                assert after.real == pytest.approx(want, rel=1e-6), (key, before, after)
                assert after.imag == before.imag, (key, before, after)
    assert changed == set(expected), (sorted(changed - set(expected)), sorted(set(expected) - changed))
