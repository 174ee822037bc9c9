#!/usr/bin/env python3
"""A tilted dielectric box and a Drude-metal sphere on a 20 x 20 x 10 grid
(the worked example of docs/inputs.md): writes the three input files, runs
`_gencoeffs` in a worker process and prints what it computed.

Run it with the extension on PYTHONPATH (scripts/run-example.sh does that):
    PYTHONPATH=. /usr/bin/python3 examples/sphere_and_box.py [output folder]
The inputs and the output go to examples/output/ unless a folder is given.
"""

import json
import math
import pathlib
import subprocess
import sys

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent

# Grid in micrometres: cell boundaries along x, y, z (0.1 um cells).
X = np.linspace(-1.0, 1.0, 21)
Y = np.linspace(-1.0, 1.0, 21)
Z = np.linspace(-0.5, 0.5, 11)
FREQUENCIES = [1.5e14, 3.0e14]  # hertz
SUBDOMAINS = {"left": [0, 10, 0, 20, 0, 10], "right": [10, 20, 0, 20, 0, 10]}
SCHEME = 0  # adaptive: analytic fractions where the surface is smooth, sampled elsewhere

BOX_PERMITTIVITY = 4.0
BOX_SIZE = (0.7, 1.0, 0.4)  # um, before the turn
BOX_CENTRE = (0.45, 0.0, 0.0)  # um
TILT = math.radians(25.0)  # the box is turned by 25 degrees about the y axis
SPHERE_CENTRE, SPHERE_RADIUS = (-0.45, 0.1, 0.0), 0.35  # um
# Drude metal: eps(w) = eps_inf - wp^2 / (w^2 + i gamma w), w = 2 pi f in rad/s.
EPS_INF, PLASMA, GAMMA = 1.0, 1.37e16, 3.2e13
RESIDUE = PLASMA**2 / (2.0 * GAMMA)


def simulation_description():
    c, s = math.cos(TILT), math.sin(TILT)
    return {
        "version": "2.8.0",
        "run_time": 1e-12,
        "shutoff": 1e-5,
        "courant": 0.99,
        "courant_scaling": 0.99,
        "symmetry": [0, 0, 0],
        "subpixel_method": {
            "dielectric": {"type": "PolarizedAveraging"},
            "metal": {"type": "VolumetricAveraging", "staircase_normal_component": False},
            "pec": {"type": "PECConformal", "edge_singularity_correction": False},
            "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": False},
            "pmc": {"type": "Staircasing"},
        },
        "time_step": 1e-17,
        "total_time_steps": 100000,
        "fixed_angle_axis": 2,
        "fixed_angle_dir": [0.0, 0.0, 1.0],
        "fixed_angle_center": [0.0, 0.0, 0.0],
        "periodic_boundary": [False, False, False],
        "simulation_bounds": [[-1.0, -1.0, -0.5], [1.0, 1.0, 0.5]],
        "medium_list": [
            {"type": "Medium", "permittivity": BOX_PERMITTIVITY, "conductivity": 0.0,
             "poles": [[], [], []]},
            {"type": "Medium", "permittivity": EPS_INF, "conductivity": 0.0,
             "poles": [[[0.0, 0.0, RESIDUE, 0.0], [-GAMMA, 0.0, -RESIDUE, 0.0]]] * 3},
        ],
        "struct_list": [
            {"type": "Transformed", "name": "tilted box", "str_index": 0, "mat_index": 0,
             "transform": [[round(c, 6), 0.0, round(s, 6), BOX_CENTRE[0]],
                           [0.0, 1.0, 0.0, BOX_CENTRE[1]],
                           [round(-s, 6), 0.0, round(c, 6), BOX_CENTRE[2]],
                           [0.0, 0.0, 0.0, 1.0]],
             "geometry": {"type": "Box", "x_cent": 0.0, "y_cent": 0.0, "z_cent": 0.0,
                          "x_span": BOX_SIZE[0], "y_span": BOX_SIZE[1], "z_span": BOX_SIZE[2]}},
            {"type": "Sphere", "name": "drude sphere", "str_index": 1, "mat_index": 1,
             "x_cent": SPHERE_CENTRE[0], "y_cent": SPHERE_CENTRE[1], "z_cent": SPHERE_CENTRE[2],
             "radius": SPHERE_RADIUS},
        ],
        "sources": [],
        "source_time_list": [],
        "monitor_list": [],
        "internal_absorbers": [],
    }


def write_inputs(folder):
    paths = {name: folder / name for name in ("simulation.json", "input.h5", "frequencies.h5")}
    paths["simulation.json"].write_text(json.dumps(simulation_description(), indent=1))
    with h5py.File(paths["input.h5"], "w") as h5:
        for name, span in SUBDOMAINS.items():
            h5.create_dataset(f"subdomains/{name}/span_inds", data=np.asarray(span, np.int32))
        for axis, values in zip("xyz", (X, Y, Z)):
            h5.create_dataset(f"grid/{axis}", data=values)
    with h5py.File(paths["frequencies.h5"], "w") as h5:
        h5.create_dataset("frequency/freqs", data=np.asarray(FREQUENCIES))
    return paths


def run_worker(paths, output):
    # The module ends its process on an unrecoverable error, so it runs in a
    # worker of its own, as a host would run it.
    call = ("import sys, vexlam_extras._isolated_extension as m; "
            "m._gencoeffs(json_file=sys.argv[1], hdf5_file=sys.argv[2], "
            "frequency_file=sys.argv[3], file_out=sys.argv[4], "
            f"subpixel_scheme={SCHEME})")
    args = [sys.executable, "-c", call, str(paths["simulation.json"]), str(paths["input.h5"]),
            str(paths["frequencies.h5"]), str(output)]
    # Started in the output folder, so PYTHONPATH alone picks the extension.
    done = subprocess.run(args, cwd=output.parent)
    if done.returncode != 0:
        sys.exit(f"_gencoeffs failed (exit status {done.returncode})")


def drude(freq):
    w = 2.0 * math.pi * freq
    return EPS_INF - PLASMA**2 / (w * w + 1j * GAMMA * w)


def text(v):
    v = complex(v)
    return f"{v.real:.4g}{v.imag:+.3g}j" if abs(v.imag) > 5e-7 * abs(v) else f"{v.real:.4g}"


# Where component c of cell (i, j, k) sits: E_x at (x centre, y_j, z_k), and so on.
CENTRES = [0.5 * (a[1:] + a[:-1]) for a in (X, Y, Z)]
BOUNDS = (X, Y, Z)


def location(c, cell):
    return tuple(float(CENTRES[a][cell[a]] if a == c else BOUNDS[a][cell[a]]) for a in range(3))


def cell_text(c, cell):
    return (f"E_{'xyz'[c]} of cell {tuple(int(v) for v in cell)} at ("
            + ", ".join(f"{v:+.2f}" for v in location(c, cell)) + ") um")


def load(output):
    """eps of the whole grid, (F, 20, 20, 10, 9), and mu, from both groups."""
    shape = (len(FREQUENCIES), len(X) - 1, len(Y) - 1, len(Z) - 1, 9)
    eps = np.empty(shape, np.complex64)
    mu = np.empty(shape, np.complex64)
    with h5py.File(output, "r") as h5:
        groups = list(h5)
        for name in groups:
            x0, x1, y0, y1, z0, z1 = SUBDOMAINS[name]
            eps[:, x0:x1, y0:y1, z0:z1] = h5[name]["eps"][()]  # {"r", "i"} reads as complex64
            mu[:, x0:x1, y0:y1, z0:z1] = h5[name]["mu"][()]
    return groups, eps, mu


# The placement of the box: world = R local + T, the "transform" above.
ROTATION = np.array([[math.cos(TILT), 0.0, math.sin(TILT)], [0.0, 1.0, 0.0],
                     [-math.sin(TILT), 0.0, math.cos(TILT)]])
TRANSLATION = np.array(BOX_CENTRE)
HALF_BOX = np.array(BOX_SIZE) / 2


def in_box(p):
    local = (p - TRANSLATION) @ ROTATION  # R^T (p - T) for rows of points
    return np.all(np.abs(local) <= HALF_BOX, axis=-1)


def in_sphere(p):
    return np.linalg.norm(p - np.array(SPHERE_CENTRE), axis=-1) <= SPHERE_RADIUS


def counted_share(inside, c, cell, n=48):
    """The share of the averaging volume of E_c of `cell` that lies inside,
    counted on an n^3 lattice of points: an independent check of the fraction.
    The volume is the double pyramid between the ends of the component's
    segment (one cell long along c) over the square through its middle that
    reaches the neighbouring cell centres across c."""
    centre = np.array(location(c, cell))
    half = np.empty(3)
    for a in range(3):
        if a == c:
            half[a] = 0.5 * (BOUNDS[a][cell[a] + 1] - BOUNDS[a][cell[a]])
        else:
            half[a] = 0.5 * (CENTRES[a][cell[a]] - CENTRES[a][cell[a] - 1])
    t = (np.arange(n) + 0.5) / n * 2.0 - 1.0
    d = np.stack(np.meshgrid(t, t, t, indexing="ij"), axis=-1).reshape(-1, 3)
    across = [a for a in range(3) if a != c]
    in_element = np.abs(d[:, c]) + np.maximum(np.abs(d[:, across[0]]),
                                              np.abs(d[:, across[1]])) <= 1.0
    points = centre + d[in_element] * half
    return float(inside(points).mean())


def mixed_components(d, inside_value):
    """Mask of the electric components whose value lies strictly between
    vacuum and the medium: the components that an interface cuts."""
    return ~np.isclose(d, 1.0, rtol=0, atol=1e-6) & ~np.isclose(d, inside_value, rtol=1e-5)


def point_text(p):
    return "(" + ", ".join(f"{v:g}" for v in p) + ")"


def report(output):
    groups, eps, mu = load(output)
    diag = eps[..., [0, 4, 8]]  # (F, nx, ny, nz, 3): E_x, E_y, E_z
    print(f"Scene: {len(X) - 1} x {len(Y) - 1} x {len(Z) - 1} cells of 0.1 um over x, y "
          f"in (-1, 1) um and z in (-0.5, 0.5) um, at {FREQUENCIES[0]:.3g} and "
          f"{FREQUENCIES[1]:.3g} Hz, subdomains {groups} (x cells 0-9 and 10-19):")
    print(f"  'tilted box': a {' x '.join(f'{v:.1f}' for v in BOX_SIZE)} um box of permittivity "
          f"{BOX_PERMITTIVITY:g}, turned by {math.degrees(TILT):.0f} degrees about y, centred "
          f"at {point_text(BOX_CENTRE)} um;")
    print(f"  'drude sphere': radius {SPHERE_RADIUS:g} um at {point_text(SPHERE_CENTRE)} um, "
          "a Drude metal with "
          f"eps_inf {EPS_INF:g}, plasma frequency {PLASMA:.3g} rad/s, damping {GAMMA:.3g} rad/s.")
    print(f"Scheme: subpixel_scheme {SCHEME} (adaptive); dielectric interfaces by "
          "PolarizedAveraging, metal interfaces by VolumetricAveraging.")
    off = np.abs(eps[..., [1, 2, 3, 5, 6, 7]]).max()
    mu_dev = np.abs(mu - np.array([1, 0, 0, 0, 1, 0, 0, 0, 1], np.complex64)).max()
    print(f"Every eps tensor is diagonal (largest off-diagonal element {off:.3g}) and mu is "
          f"the identity in every cell (largest deviation {mu_dev:.3g}): only fully "
          "anisotropic media give off-diagonal terms, only PEC, PMC and surface-impedance "
          "metals change mu. The values below are eps diagonal elements; E_c of cell "
          "(i, j, k) is eps[f, i, j, k, 4 c].")

    box_cell = (14, 10, 5)     # holds the box's centre, (0.45, 0, 0)
    sphere_cell = (5, 11, 5)   # holds the sphere's centre, (-0.45, 0.1, 0)
    f0 = diag[0]
    print(f"Box (lossless: the same at both frequencies):")
    print(f"  bulk: {', '.join(text(v) for v in f0[box_cell])} for E_x, E_y, E_z of cell "
          f"{box_cell}: the box's permittivity.")
    # An E_z cut near its middle by the tilted top face, away from the box's
    # edges: the face's normal is R (0, 0, 1) = (sin 25, 0, cos 25), so the
    # polarized average weighs the harmonic mean by n_z^2 = cos^2 25.
    near_top = np.zeros(f0.shape[:3], bool)
    for cell in np.argwhere(mixed_components(f0, BOX_PERMITTIVITY)[..., 2]):
        local = (np.array(location(2, cell)) - TRANSLATION) @ ROTATION
        near_top[tuple(cell)] = (abs(local[0]) < 0.25 and abs(local[1]) < 0.4
                                 and abs(local[2] - HALF_BOX[2]) < 0.1)
    score = np.where(near_top, -np.abs(f0[..., 2].real - 0.5 * (1 + BOX_PERMITTIVITY)), -np.inf)
    cell = tuple(int(v) for v in np.unravel_index(int(np.argmax(score)), score.shape))
    v = f0[cell][2]
    share = counted_share(in_box, 2, cell)
    nn = math.cos(TILT) ** 2
    e1, e2 = 1.0, BOX_PERMITTIVITY
    predicted = nn / ((1 - share) / e1 + share / e2) + (1 - nn) * ((1 - share) * e1 + share * e2)
    print(f"  interface: {text(v)} for {cell_text(2, cell)}, on the tilted top face: the "
          f"polarized average n_z^2 / ((1 - f)/1 + f/4) + (1 - n_z^2) ((1 - f) 1 + f 4) with "
          f"n_z^2 = cos^2 25 = {nn:.3f} and f = {share:.3f}, the box's share of the component's "
          f"averaging volume counted point by point, gives {predicted:.3f}.")

    left = np.arange(f0.shape[0]) < 10  # the sphere's half of the grid
    print("Drude sphere:")
    for f, freq in enumerate(FREQUENCIES):
        metal = drude(freq)
        d = diag[f]
        print(f"  at {freq:.3g} Hz, bulk: {text(d[sphere_cell][0])} on all three components "
              f"of cell {sphere_cell}: eps_inf - wp^2/(w^2 + i gamma w) = {text(metal)} "
              "at w = 2 pi f.")
        share = ((d - 1.0) / (metal - 1.0)).real
        score = np.where(mixed_components(d, metal) & left[:, None, None, None],
                         -np.abs(share - 0.5), -np.inf)
        i, j, k, c = (int(v) for v in np.unravel_index(int(np.argmax(score)), score.shape))
        cell = (i, j, k)
        print(f"  at {freq:.3g} Hz, interface: {text(d[cell][c])} for {cell_text(c, cell)}: "
              f"the volume average (1 - f) 1 + f ({text(metal)}) with f = {share[cell][c]:.3f}, "
              "the sphere's share of the component's averaging volume as scheme 0 measures it "
              "(from the surface where its normals agree over the volume, from fixed sample "
              "points where they do not); counting a fine lattice of the volume's points gives "
              f"{counted_share(in_sphere, c, cell):.3f}.")
    print(f"output: {output} (groups {groups}, datasets eps and mu of shape "
          f"{(len(FREQUENCIES), 10, 20, 10, 9)}: frequency, x, y, z, tensor element 3 row + "
          "column)")


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "output"
    folder.mkdir(parents=True, exist_ok=True)
    paths = write_inputs(folder)
    output = folder / "coefficients.h5"
    run_worker(paths, output)
    report(output)


if __name__ == "__main__":
    main()
