#!/usr/bin/python3
"""Accuracy of the three subpixel schemes against a brute-force lattice count.

For a few small scenes the script runs `_gencoeffs` with the schemes 0
(adaptive), 1 (analytic) and 2 (sampled) and reads back, for every electric
component, the share f of the metal in the component's averaging element
(the double pyramid of docs/inputs.md, "Where each tensor row applies").
The metal is a Drude medium of eps_inf 1 averaged by "VolumetricAveraging",
so a component holds (1 - f) + f eps_metal and f is read back exactly. The
reference share is a lattice count: the fraction of the sub-points of the
element (a cubic lattice of 1/60 of a cell, turned against the grid, about
72000 points in each element) that lie inside the shape, tested by plain
formulas written here, not by the module; it is within 0.0003 of the true
share.

Scenes, on a grid of --cells cells per axis over (-1, 1)^3 um:
- flat: one face of a large box, normal to x, between grid planes;
- tilted: one face of a large box turned by 20 degrees about z and 10 about y;
- sphere: a sphere of radius 0.55;
- corner: a box corner (three faces, three edges and the vertex) inside the grid;
- junction: a metal box and a second box of the same metal listed after it,
  overlapping it, so two structures' surfaces meet in some elements.

It prints, per scene and scheme, the number of components whose element the
surface cuts, the mean and the largest error of f and the count of components
off by more than 0.05, then each scene's worst component for the analytic
scheme with the three schemes' values beside the reference. It is no test:
the figures say how far each scheme is from the true share, for the docs.

    PYTHONPATH="$PWD" /usr/bin/python3 benchmarks/compare_schemes.py [--cells 16]
"""

import argparse
import pathlib
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))

import vexlam_fixtures as fx  # noqa: E402

FREQUENCY = 1e14
W = 2 * np.pi * FREQUENCY
WP, GAMMA = 3e15, 1e13
EPS_METAL = 1 - WP**2 / (W**2 + 1j * GAMMA * W)  # about -21.8 + 0.36i
METAL = fx.medium(1.0, 0.0, poles=[fx.drude_poles(WP, GAMMA)] * 3)
LATTICE = 60  # sub-points per cell width
CUT = 1e-6    # a share within this of 0 or 1 counts as uncut


def rotation(axis, degrees):
    t = np.radians(degrees)
    c, s = np.cos(t), np.sin(t)
    u, v = [(1, 2), (2, 0), (0, 1)][axis]
    r = np.eye(3)
    r[u, u], r[u, v], r[v, u], r[v, v] = c, -s, s, c
    return r


def box_shape(centre, size, matrix=None):
    """A box (turned by the 4x4 `matrix`, if given) as the module's geometry
    and as an inside test."""
    lo = np.asarray(centre) - np.asarray(size) / 2
    hi = np.asarray(centre) + np.asarray(size) / 2
    geometry = fx.box(tuple(centre), tuple(size))
    if matrix is None:
        return geometry, lambda p: np.all((p >= lo) & (p <= hi), axis=-1)
    linear, shift = matrix[:3, :3], matrix[:3, 3]
    # A world point p is (linear q + shift) for the box point q.
    return (fx.transformed(matrix.tolist(), geometry),
            lambda p: np.all(((p - shift) @ linear >= lo) & ((p - shift) @ linear <= hi), axis=-1))


def sphere_shape(centre, radius):
    return (fx.sphere(tuple(centre), radius),
            lambda p: np.sum((p - np.asarray(centre))**2, axis=-1) <= radius**2)


BIG = 6.0  # boxes this large reach the grid with one face, edge or corner only


def scenes():
    """name: the shapes of the scene, all of the metal, in list order."""
    tilt = np.eye(4)
    tilt[:3, :3] = rotation(1, 10) @ rotation(2, 20)
    tilt[:3, 3] = (0.07, 0.0, 0.0)
    corner = np.array([0.07, 0.11, 0.04])
    return {
        "flat": [box_shape((0.13 - BIG / 2, 0.0, 0.0), (BIG, BIG, BIG))],
        "tilted": [box_shape((-BIG / 2, 0.0, 0.0), (BIG, BIG, BIG), tilt)],
        "sphere": [sphere_shape((0.03, -0.02, 0.01), 0.55)],
        "corner": [box_shape(corner - BIG / 2, (BIG, BIG, BIG))],
        # x < 0.1, then (listed after it and overlapping it) y > 0.03 with
        # -0.62 < x < 0.38: the union has a re-entrant edge.
        "junction": [box_shape((0.1 - BIG / 2, 0.0, 0.0), (BIG, BIG, BIG)),
                     box_shape((-0.12, 0.03 + BIG / 2, 0.0), (1.0, BIG, BIG))],
    }


def run_scheme(shapes, cells, scheme):
    """The metal share of every electric component, (nx, ny, nz, 3)."""
    with tempfile.TemporaryDirectory() as tmp:
        case = fx.Case(tmp)
        case.set_grid(*[fx.uniform_axis(-1.0, 1.0, cells)] * 3)
        case.subdomains = {"all": [0, cells, 0, cells, 0, cells]}
        case.freqs = [FREQUENCY]
        methods = fx.default_subpixel_method()
        methods["metal"] = {"type": "VolumetricAveraging", "staircase_normal_component": False}
        case.spec["subpixel_method"] = methods
        index = case.add_medium(METAL)
        for geometry, _ in shapes:
            case.add_structure(geometry, index)
        eps = case.run_ok(scheme)[0].eps[0]
    diagonal = eps[..., [0, 4, 8]].astype(np.complex128)
    return ((diagonal - 1) / (EPS_METAL - 1)).real


def pyramid_lattice(n, turned=True):
    """Sub-points of the unit double pyramid |a| + max(|u|, |v|) < 1 (axis a
    first): a cubic lattice of spacing 2 / n. Turned, the lattice is rotated
    by fixed angles against the grid and shifted, so that no face along a
    grid plane lines up with its rows (an aligned lattice miscounts such a
    face by up to half a row: 0.02 at n = 60; turned, below 0.0003)."""
    m = int(np.ceil(n * 1.8)) if turned else n // 2
    offset = 0.381966 if turned else 0.5
    t = (np.arange(-m, m) + offset) / n * 2
    a, u, v = np.meshgrid(t, t, t, indexing="ij")
    p = np.stack([a.ravel(), u.ravel(), v.ravel()], axis=-1)
    if turned:
        p = p @ (rotation(0, 31.7) @ rotation(1, 17.3) @ rotation(2, 41.1)).T
    keep = np.abs(p[:, 0]) + np.maximum(np.abs(p[:, 1]), np.abs(p[:, 2])) < 1
    return p[keep]


def element_points(unit, c, centre, h):
    """The unit pyramid placed on the element of E_c at `centre`: half a
    cell along c each way, half a cell across."""
    points = np.empty(unit.shape)
    for j in range(3):
        points[:, (c + j) % 3] = unit[:, j] * (h / 2)
    return points + centre


def lattice_shares(inside, cells, candidates):
    edges = np.linspace(-1.0, 1.0, cells + 1)
    h = edges[1] - edges[0]
    unit = pyramid_lattice(LATTICE)
    shares = {}
    for (i, j, k, c) in candidates:
        centre = np.array([edges[i], edges[j], edges[k]])
        centre[c] += h / 2
        shares[(i, j, k, c)] = float(np.mean(inside(element_points(unit, c, centre, h))))
    return shares


def coarse_cut(inside, cells):
    """Components whose element a coarse lattice finds on both sides."""
    edges = np.linspace(-1.0, 1.0, cells + 1)
    h = edges[1] - edges[0]
    unit = pyramid_lattice(8, turned=False)
    found = set()
    ii, jj, kk = np.meshgrid(*[np.arange(cells)] * 3, indexing="ij")
    base = np.stack([edges[ii], edges[jj], edges[kk]], axis=-1).reshape(-1, 3)
    index = np.stack([ii, jj, kk], axis=-1).reshape(-1, 3)
    for c in range(3):
        centres = base.copy()
        centres[:, c] += h / 2
        offsets = np.empty(unit.shape)
        for j in range(3):
            offsets[:, (c + j) % 3] = unit[:, j] * (h / 2)
        share = inside(centres[:, None, :] + offsets[None, :, :]).mean(axis=1)
        for n in np.nonzero((share > 0) & (share < 1))[0]:
            found.add((*map(int, index[n]), c))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cells", type=int, default=16, help="cells per axis over (-1, 1)")
    parser.add_argument("--scenes", nargs="*", help="names of the scenes (default all)")
    args = parser.parse_args()
    cells = args.cells
    chosen = scenes()
    names = args.scenes or list(chosen)
    print(f"grid {cells}^3 over (-1, 1)^3 um; share of the metal per electric component, "
          f"reference: a lattice of 1/{LATTICE} cell")
    print(f"{'scene':<10}{'scheme':>7}{'cut':>6}{'mean |err|':>12}{'max |err|':>11}"
          f"{'> 0.05':>8}")
    worst_lines = []
    for name in names:
        shapes = chosen[name]

        def inside(p, shapes=shapes):
            return np.any([test(p) for _, test in shapes], axis=0)

        shares = {s: run_scheme(shapes, cells, s) for s in (0, 1, 2)}
        candidates = coarse_cut(inside, cells)
        for f in shares.values():
            for n in zip(*np.nonzero((f > CUT) & (f < 1 - CUT))):
                candidates.add(tuple(int(v) for v in n))
        reference = lattice_shares(inside, cells, sorted(candidates))
        keys = sorted(reference)
        truth = np.array([reference[key] for key in keys])
        for s in (0, 1, 2):
            got = np.array([shares[s][key] for key in keys])
            err = np.abs(got - truth)
            print(f"{name:<10}{s:>7}{len(keys):>6}{err.mean():>12.4f}{err.max():>11.4f}"
                  f"{int(np.sum(err > 0.05)):>8}")
        worst = max(keys, key=lambda key: abs(shares[1][key] - reference[key]))
        i, j, k, c = worst
        worst_lines.append(f"{name:<10}E_{'xyz'[c]} of cell ({i}, {j}, {k}): reference "
                           f"{reference[worst]:.3f}, scheme 0 {shares[0][worst]:.3f}, "
                           f"1 {shares[1][worst]:.3f}, 2 {shares[2][worst]:.3f}")
    print()
    print("worst component of the analytic scheme (1) per scene")
    for line in worst_lines:
        print(line)


if __name__ == "__main__":
    main()
