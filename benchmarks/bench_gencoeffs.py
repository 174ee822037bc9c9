#!/usr/bin/python3
"""Benchmark of `_gencoeffs` on generated scenes.

For every scene and subpixel scheme it runs `_gencoeffs` in a fresh process
and prints the cells per second, the interface components per second (the
electric components that receive a mixed value, counted by the C++ side) and
the peak resident memory of that process as a multiple of the output size
(frequencies x cells x 144 bytes), whole (the interpreter and the libraries,
about 20 MB, included) and the request's own (the peak less what the process
held before the call). Then, through the C++ API
(`vexlam_bench`), it times each step of `compute_subdomain` for every scene
and scheme at 1, 2, 4 and 8 threads: fill (the results sized, and the
identity written to the cells that the per-cell pass does not visit),
grid (the structure index grid), raster, conformal (the conformal metal
passes), cells (the per-cell pass with the evaluation of every frequency),
their sum `compute` with its cells per second and parallel efficiency, and
write (both datasets through the driver's writer, timed at the first thread
count only: it runs on the calling thread).

    PYTHONPATH=<build>/py /usr/bin/python3 benchmarks/bench_gencoeffs.py \
        --bench <build>/benchmarks/vexlam_bench [--cells 128] [--scenes ...]

Scenes (a grid of --cells cells per axis over (-1, 1)^3, one subdomain):
- sphere_1f, sphere_10f: a dielectric sphere filling a third of the grid at
  1 and 10 frequencies;
- random_500: 500 small dielectric spheres and boxes at random places;
- dispersive_3p: the sphere in a medium with three poles, 3 frequencies.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import h5py
import numpy as np

# The peak is the process's own high-water mark (VmHWM). getrusage's
# ru_maxrss would not do: it survives the exec, so it starts at the resident
# size of the forking benchmark process.
CHILD = r"""
import json, sys, time
import vexlam_extras._isolated_extension as ext
def status(key):
    with open("/proc/self/status") as lines:
        for line in lines:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
before = status("VmRSS")
t0 = time.perf_counter()
ext._gencoeffs(*sys.argv[1:5], int(sys.argv[5]))
elapsed = time.perf_counter() - t0
print(json.dumps({"seconds": elapsed, "peak_bytes": status("VmHWM"), "before_bytes": before}))
"""

BASE_SPEC = {
    "version": "2.8.0", "run_time": 1e-12, "shutoff": 1e-5, "courant": 0.99,
    "courant_scaling": 0.99, "symmetry": [0, 0, 0],
    "subpixel_method": {
        "dielectric": {"type": "PolarizedAveraging"},
        "metal": {"type": "Staircasing"},
        "pec": {"type": "PECConformal", "edge_singularity_correction": False},
        "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": False},
        "pmc": {"type": "Staircasing"},
    },
    "time_step": 1e-17, "total_time_steps": 100000, "fixed_angle_axis": 2,
    "fixed_angle_dir": [0.0, 0.0, 1.0], "fixed_angle_center": [0.0, 0.0, 0.0],
    "periodic_boundary": [False, False, False],
    "simulation_bounds": [[-1.0, -1.0, -1.0], [1.0, 1.0, 1.0]],
    "sources": [], "source_time_list": [], "monitor_list": [], "internal_absorbers": [],
}

# The radius of a sphere holding a third of (-1, 1)^3.
THIRD_RADIUS = (2.0 / np.pi) ** (1.0 / 3.0)


def medium(eps, poles=None):
    return {"type": "Medium", "permittivity": eps, "conductivity": 0.0,
            "poles": poles if poles is not None else [[], [], []]}


def sphere(centre, radius, mat, index):
    return {"type": "Sphere", "x_cent": centre[0], "y_cent": centre[1], "z_cent": centre[2],
            "radius": radius, "mat_index": mat, "str_index": index}


def box(centre, size, mat, index):
    return {"type": "Box", "x_cent": centre[0], "y_cent": centre[1], "z_cent": centre[2],
            "x_span": size[0], "y_span": size[1], "z_span": size[2], "mat_index": mat,
            "str_index": index}


def scene(name):
    """(media, structures, frequencies) of a scene."""
    if name in ("sphere_1f", "sphere_10f"):
        freqs = [2e14] if name == "sphere_1f" else list(np.linspace(1e14, 3e14, 10))
        return [medium(4.0)], [sphere((0.0, 0.0, 0.0), THIRD_RADIUS, 0, 0)], freqs
    if name == "random_500":
        rng = np.random.default_rng(500)
        media = [medium(e) for e in (2.0, 3.0, 5.0, 8.0)]
        structures = []
        for n in range(500):
            centre = rng.uniform(-0.95, 0.95, 3)
            mat = int(rng.integers(0, len(media)))
            if n % 2:
                structures.append(sphere(centre, float(rng.uniform(0.02, 0.08)), mat, n))
            else:
                structures.append(box(centre, rng.uniform(0.03, 0.15, 3), mat, n))
        return media, structures, [2e14]
    if name == "dispersive_3p":
        # Three Lorentz-like pole pairs per component.
        w = 2 * np.pi * np.array([0.5e14, 2e14, 6e14])
        poles = [[-0.02 * wi, wi, 0.0, -0.4 * wi] for wi in w]
        return ([medium(2.0, [poles, poles, poles])],
                [sphere((0.0, 0.0, 0.0), THIRD_RADIUS, 0, 0)], [1e14, 2e14, 3e14])
    raise ValueError(name)


def write_scene(folder, name, cells):
    media, structures, freqs = scene(name)
    spec = dict(BASE_SPEC, medium_list=media, struct_list=structures)
    paths = [folder / f"{name}.json", folder / f"{name}_input.h5", folder / f"{name}_freqs.h5"]
    paths[0].write_text(json.dumps(spec))
    axis = np.linspace(-1.0, 1.0, cells + 1)
    with h5py.File(paths[1], "w") as h5:
        h5.create_group("subdomains").create_group("all").create_dataset(
            "span_inds", data=np.array([0, cells, 0, cells, 0, cells], dtype=np.int32))
        grid = h5.create_group("grid")
        for a in "xyz":
            grid.create_dataset(a, data=axis)
    with h5py.File(paths[2], "w") as h5:
        h5.create_group("frequency").create_dataset("freqs", data=np.asarray(freqs))
    return [str(p) for p in paths], len(freqs)


def run_extension(paths, out, scheme):
    # Run in the scene folder: the current directory comes first on the
    # module path, and a source checkout holds a package of the same name.
    proc = subprocess.run([sys.executable, "-c", CHILD, *paths, str(out), str(scheme)],
                          capture_output=True, text=True, cwd=pathlib.Path(out).parent)
    if proc.returncode != 0:
        raise RuntimeError(f"_gencoeffs failed ({proc.returncode}): {proc.stderr[-2000:]}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


def run_bench(bench, paths, scheme, threads, output=None):
    """(interface count, one dict of step figures per thread count)."""
    extra = ["--output", str(output)] if output is not None else []
    proc = subprocess.run([bench, *extra, *paths, str(scheme), *map(str, threads)],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"vexlam_bench failed ({proc.returncode}): {proc.stderr[-2000:]}")
    lines = [line.split() for line in proc.stdout.splitlines()]
    interfaces = int(lines[0][1])
    rows = [{k: float(v) for k, v in zip(line[0::2], line[1::2])} for line in lines[1:]]
    return interfaces, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", required=True, help="path of the vexlam_bench program")
    parser.add_argument("--cells", type=int, default=128)
    parser.add_argument("--scenes", nargs="*",
                        default=["sphere_1f", "sphere_10f", "random_500", "dispersive_3p"])
    parser.add_argument("--schemes", nargs="*", type=int, default=[0, 1, 2])
    parser.add_argument("--threads", nargs="*", type=int, default=[1, 2, 4, 8])
    args = parser.parse_args()

    cells = args.cells ** 3
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        print(f"grid {args.cells}^3 = {cells} cells, one subdomain; _gencoeffs runs on one thread")
        print(f"{'scene':<15}{'scheme':>7}{'seconds':>10}{'cells/s':>12}"
              f"{'interfaces':>12}{'interfaces/s':>14}{'peak/output':>13}{'request/output':>16}")
        steps = []
        for name in args.scenes:
            paths, nfreq = write_scene(folder, name, args.cells)
            output_bytes = nfreq * cells * 144
            for scheme in args.schemes:
                out = folder / f"{name}_{scheme}_out.h5"
                run = run_extension(paths, out, scheme)
                out.unlink()
                interfaces, rows = run_bench(args.bench, paths, scheme, args.threads,
                                             folder / "bench_out.h5")
                steps.append((name, scheme, rows))
                s = run["seconds"]
                print(f"{name:<15}{scheme:>7}{s:>10.2f}{cells / s:>12.0f}{interfaces:>12}"
                      f"{interfaces / s:>14.0f}{run['peak_bytes'] / output_bytes:>13.2f}"
                      f"{(run['peak_bytes'] - run['before_bytes']) / output_bytes:>16.2f}",
                      flush=True)
        print()
        print("steps of compute_subdomain through the C++ API, seconds "
              "(write: at the first thread count)")
        names = ("fill", "grid", "raster", "conformal", "cells", "write", "compute")
        print(f"{'scene':<15}{'scheme':>7}{'threads':>8}" + "".join(f"{n:>10}" for n in names)
              + f"{'cells/s':>12}{'efficiency':>11}")
        for name, scheme, rows in steps:
            for row in rows:
                write = f"{row['write']:>10.3f}" if row["write"] > 0 else f"{'':>10}"
                figures = "".join(f"{row[n]:>10.3f}" if n != "write" else write for n in names)
                print(f"{name:<15}{scheme:>7}{int(row['threads']):>8}{figures}"
                      f"{row['cells_per_second']:>12.0f}{row['efficiency']:>11.2f}")

if __name__ == "__main__":
    main()
