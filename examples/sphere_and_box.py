#!/usr/bin/env python3
"""A dielectric sphere and a dielectric box on a 20 x 20 x 10 grid (4000
cells), two frequencies, two subdomains: writes the three input files, runs
`_gencoeffs` in a worker process and prints what it computed.

Run it with the extension on PYTHONPATH (scripts/run-example.sh does that):
    PYTHONPATH=. /usr/bin/python3 examples/sphere_and_box.py [output folder]
"""

import json
import pathlib
import subprocess
import sys

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent

# Grid in micrometres: cell boundaries along x, y, z.
X = np.linspace(-1.0, 1.0, 21)
Y = np.linspace(-1.0, 1.0, 21)
Z = np.linspace(-0.5, 0.5, 11)
FREQUENCIES = [1.5e14, 3.0e14]  # hertz
SUBDOMAINS = {"left": [0, 10, 0, 20, 0, 10], "right": [10, 20, 0, 20, 0, 10]}


def simulation_description():
    return {
        "version": "2.8.0",
        "run_time": 1e-12,
        "shutoff": 1e-5,
        "courant": 0.99,
        "courant_scaling": 0.99,
        "symmetry": [0, 0, 0],
        "subpixel_method": {
            "dielectric": {"type": "PolarizedAveraging"},
            "metal": {"type": "Staircasing"},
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
        "simulation_bounds": [[X[0], Y[0], Z[0]], [X[-1], Y[-1], Z[-1]]],
        "medium_list": [
            # 0: glass-like sphere; 1: a slightly lossy box.
            {"type": "Medium", "permittivity": 2.25, "conductivity": 0.0,
             "poles": [[], [], []]},
            {"type": "Medium", "permittivity": [4.0, 4.0, 6.0], "conductivity": [1e-3, 1e-3, 1e-3],
             "poles": [[], [], []]},
        ],
        "struct_list": [
            {"type": "Box", "name": "box", "str_index": 0, "mat_index": 1,
             "x_cent": 0.45, "y_cent": 0.0, "z_cent": 0.0,
             "x_span": 0.9, "y_span": 1.2, "z_span": 0.6},
            {"type": "Sphere", "name": "sphere", "str_index": 1, "mat_index": 0,
             "x_cent": -0.3, "y_cent": 0.1, "z_cent": 0.0, "radius": 0.45},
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
            h5.create_group(f"subdomains/{name}").create_dataset(
                "span_inds", data=np.asarray(span, dtype=np.int32))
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
            "frequency_file=sys.argv[3], file_out=sys.argv[4], subpixel_scheme=0)")
    args = [sys.executable, "-c", call, str(paths["simulation.json"]), str(paths["input.h5"]),
            str(paths["frequencies.h5"]), str(output)]
    # Started in the output folder, so PYTHONPATH alone picks the extension.
    done = subprocess.run(args, cwd=output.parent)
    if done.returncode != 0:
        sys.exit(f"_gencoeffs failed (exit status {done.returncode})")


def complex_text(v):
    return f"{v.real:.4f}{v.imag:+.3g}j"


def report(output):
    centres = [0.5 * (a[1:] + a[:-1]) for a in (X, Y, Z)]
    # An interface cell on the sphere's surface next to a bulk cell one step
    # inside shows what the averaging does.
    picks = {"sphere centre": (-0.3, 0.1, 0.0),
             "sphere surface (interface cell)": (-0.72, 0.1, 0.0),
             "sphere, one cell inside (bulk)": (-0.55, 0.1, 0.0),
             "box centre": (0.45, 0.0, 0.0),
             "vacuum corner": None}
    print(f"output: {output}")
    with h5py.File(output, "r") as h5:
        print(f"groups: {list(h5)}")
        for name in h5:
            group = h5[name]
            x0, x1, y0, y1, z0, z1 = SUBDOMAINS[name]
            print(f"[{name}] cells x {x0}..{x1 - 1}, y {y0}..{y1 - 1}, z {z0}..{z1 - 1}")
            for dataset in ("eps", "mu"):
                d = group[dataset]
                print(f"  {dataset}: shape {d.shape} (frequency, x, y, z, component), "
                      f"compound {{'r', 'i'}} of float32")
            raw = group["eps"].astype(np.dtype([("r", "<f4"), ("i", "<f4")]))[()]
            eps = raw["r"] + 1j * raw["i"]
            for label, point in picks.items():
                if point is None:
                    i, j, k = x0, y0, z0
                else:
                    i, j, k = (int(np.abs(c - p).argmin()) for c, p in zip(centres, point))
                if not (x0 <= i < x1):
                    continue
                for f, freq in enumerate(FREQUENCIES):
                    t = eps[f, i - x0, j - y0, k - z0]
                    print(f"  eps ({i}, {j}, {k}) {label} at {freq:.3g} Hz: diagonal "
                          + ", ".join(complex_text(t[c]) for c in (0, 4, 8))
                          + f"; largest off-diagonal {np.abs(t[[1, 2, 3, 5, 6, 7]]).max():.3g}")
            off = np.abs(eps[0][..., [1, 2, 3, 5, 6, 7]]).max(axis=-1)
            i, j, k = np.unravel_index(off.argmax(), off.shape)
            print(f"  full eps tensor of the cell with the largest off-diagonal part, "
                  f"({i + x0}, {j + y0}, {k + z0}) at {FREQUENCIES[0]:.3g} Hz:")
            for row in eps[0, i, j, k].reshape(3, 3):
                print("    [" + ", ".join(complex_text(v) for v in row) + "]")


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "output"
    folder.mkdir(parents=True, exist_ok=True)
    paths = write_inputs(folder)
    output = folder / "coefficients.h5"
    run_worker(paths, output)
    report(output)


if __name__ == "__main__":
    main()
