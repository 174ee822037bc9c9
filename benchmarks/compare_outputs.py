#!/usr/bin/python3
"""Sameness check of two builds of `_gencoeffs`, byte for byte.

A change that must not alter any result (a faster loop, another buffer
shape) is checked here: a set of small generated scenes covering every
material kind and every geometry kind, with several subdomains, periodic
boundaries and one or several frequencies, is run for the schemes 0, 1 and 2
through the extension of both builds, and every dataset of the two output
files is compared: the file size, group and member order, shape, element
type, storage layout, the file address of the data and the stored bytes
themselves.

With --dump (the `vexlam_dump_results` program of the new build) each request
also runs through `compute_subdomain` at every count of --threads; the raw
results of every count must equal each other and the datasets that the new
build's extension wrote, so the thread count changes no bit either.

    /usr/bin/python3 benchmarks/compare_outputs.py --old /work/baseline/pkg \
        --new "$PWD" --dump build/benchmarks/vexlam_dump_results

--old and --new are the folders that hold the `vexlam_extras` package of
each build (what PYTHONPATH would name). Prints PASS or FAIL per scene and
scheme, and exits with status 1 when anything differs or fails to run.
"""

import argparse
import concurrent.futures
import copy
import math
import os
import pathlib
import subprocess
import sys
import tempfile

import h5py
import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))

import vexlam_fixtures as fx  # noqa: E402

FREQS_1 = [2e14]
FREQS_3 = [1.2e14, 2.1e14, 3.3e14]


def axis(lo, hi, n, wobble, seed):
    """n cells over (lo, hi) whose widths vary by up to `wobble`."""
    rng = np.random.default_rng(seed)
    widths = 1.0 + wobble * rng.uniform(-1.0, 1.0, n)
    edges = np.concatenate([[0.0], np.cumsum(widths)])
    return lo + (hi - lo) * edges / edges[-1]


CELLS = (30, 28, 26)


def default_grid():
    return [axis(-1.0, 1.0, n, 0.3, seed) for seed, n in enumerate(CELLS, 1)]


WHOLE = [0, CELLS[0], 0, CELLS[1], 0, CELLS[2]]
THREE_SUBDOMAINS = {"a": [0, 12, 0, CELLS[1], 0, CELLS[2]],
                    "b": [12, CELLS[0], 0, 13, 0, CELLS[2]],
                    "c": [12, CELLS[0], 13, CELLS[1], 0, CELLS[2]]}


def sphere_mesh(centre, radius, rings=6, segments=10):
    """A closed, outward triangulated sphere as "vectors"."""
    def point(r, s):
        theta = math.pi * r / rings
        phi = 2 * math.pi * s / segments
        return [centre[0] + radius * math.sin(theta) * math.cos(phi),
                centre[1] + radius * math.sin(theta) * math.sin(phi),
                centre[2] + radius * math.cos(theta)]
    tris = []
    for r in range(rings):
        for s in range(segments):
            a, b = point(r, s), point(r, s + 1)
            c, d = point(r + 1, s), point(r + 1, s + 1)
            if r > 0:
                tris.append([a, c, b])
            if r < rings - 1:
                tris.append([b, c, d])
    return {"type": "TriangleMesh", "vectors": tris}


def rotation(axis_index, angle, shift=(0.0, 0.0, 0.0), scale=1.0):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    u, w = (axis_index + 1) % 3, (axis_index + 2) % 3
    m[u, u], m[u, w], m[w, u], m[w, w] = c, -s, s, c
    m[:3, :3] *= scale
    m[:3, 3] = shift
    return m.tolist()


PENTAGON = [[0.6 * math.cos(2 * math.pi * k / 5 + 0.3), 0.6 * math.sin(2 * math.pi * k / 5 + 0.3)]
            for k in range(5)]


class Scene:
    """One request: a simulation description plus grid, subdomains, frequencies."""

    def __init__(self, name, freqs=FREQS_3, subdomains=None, grid=None, schemes=(0, 1, 2)):
        self.name = name
        self.schemes = schemes
        self.spec = fx.default_spec()
        self.grid = grid if grid is not None else default_grid()
        self.subdomains = copy.deepcopy(subdomains or THREE_SUBDOMAINS)
        self.freqs = list(freqs)
        self.custom_media = None

    def medium(self, entry):
        self.spec["medium_list"].append(entry)
        return len(self.spec["medium_list"]) - 1

    def add(self, geometry, mat, name=None, **extra):
        entries = self.spec["struct_list"]
        entries.append(fx.structure(geometry, mat, len(entries), name, **extra))
        return len(entries) - 1

    def write(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        paths = (folder / "simulation.json", folder / "input.h5", folder / "frequencies.h5")
        fx.write_json(paths[0], self.spec)
        fx.write_hdf5_input(paths[1], self.subdomains, self.grid, self.custom_media)
        fx.write_frequencies(paths[2], self.freqs)
        return [str(p) for p in paths]


def scene_dielectric_shapes():
    s = Scene("dielectric_shapes")
    s.spec["periodic_boundary"] = [True, False, False]
    a, b, lossy = s.medium(fx.medium(2.0)), s.medium(fx.medium(4.5)), s.medium(fx.medium(3.0, 0.4))
    s.add(fx.box((0.0, -0.55, 0.0), (4.0, 0.5, 4.0)), a)  # a slab across the periodic x ends
    s.add(fx.box((0.12, 0.2, -0.1), (0.9, 0.7, 0.8)), b)
    s.add(fx.sphere((-0.3, 0.1, 0.25), 0.45), lossy)
    s.add(fx.cylinder("z", (0.45, 0.4, 0.0), 0.3, 1.1), a)
    s.add(fx.cylinder("x", (0.0, -0.2, -0.45), 0.28, 1.3, sidewall_angle=0.25,
                      reference_plane="middle"), b)
    s.add(fx.cylinder("y", (-0.55, 0.0, 0.5), 0.25, 1.0, sidewall_angle=-0.2,
                      reference_plane="top"), lossy)
    return s


def scene_dispersive():
    s = Scene("dispersive_poles", freqs=FREQS_3)
    s.spec["periodic_boundary"] = [True, False, True]
    w = 2 * math.pi * 3e14
    metal_like = s.medium(fx.medium(1.0, 0.0, [fx.drude_poles(1.3e15, 1e14),
                                               fx.drude_poles(1.3e15, 1e14),
                                               fx.drude_poles(9e14, 2e14)]))
    glass = s.medium(fx.medium([2.25, 2.0, 2.5], [3e-3, 0.0, 1e-2],
                               [[fx.lorentz_pole(2.0, w, w / 30)],
                                [fx.lorentz_pole(1.5, w, w / 20)], []]))
    s.add(fx.sphere((0.85, 0.0, -0.85), 0.5), glass)  # across two periodic ends
    s.add(fx.box((-0.2, 0.3, 0.1), (0.7, 0.5, 0.9)), metal_like)
    s.add(fx.polyslab(PENTAGON, "y", -0.3, 0.8, bulges=[0.3, -0.2, 0.0, 0.5, 0.1]), glass)
    return s


def scene_anisotropic():
    s = Scene("anisotropic", freqs=FREQS_1)
    aniso = s.medium({"type": "Anisotropic", "comp_types": ["Medium", "Medium", "Medium"],
                      "permittivity": [2.0, 3.5, 5.0], "conductivity": [0.0, 0.1, 0.0],
                      "poles": [[], [], []]})
    partial = s.medium({"type": "Anisotropic", "comp_types": ["Medium", "Other", "Medium"],
                        "permittivity": [4.0, 1.0, 1.5], "conductivity": [0.0, 0.0, 0.0],
                        "poles": [[], [], []]})
    full = s.medium({"type": "FullyAnisotropic",
                     "permittivity": [3.0, 0.5, 0.0, 0.5, 2.0, 0.25, 0.0, 0.25, 4.0],
                     "conductivity": [0.0] * 9})
    s.add(fx.sphere((-0.4, -0.3, -0.2), 0.45), aniso)
    s.add(fx.cylinder("y", (-0.4, 0.45, 0.35), 0.3, 0.6), partial)
    s.add(fx.box((0.5, 0.2, 0.1), (0.7, 0.9, 1.1)), full)
    return s


def scene_custom_media():
    s = Scene("custom_media", freqs=[1.5e14, 2.9e14])
    grid = s.grid
    n = [len(a) - 1 for a in grid]
    cells = n[0] * n[1] * n[2]
    rng = np.random.default_rng(7)
    c0 = s.medium({"type": "Custom"})
    c1 = s.medium({"type": "Custom"})
    plain = s.medium(fx.medium(2.0))
    s.add(fx.box((-0.35, 0.0, 0.0), (1.3, 4.0, 4.0)), c0)
    s.add(fx.sphere((0.3, 0.1, -0.1), 0.55), c1)
    s.add(fx.cylinder("x", (0.0, -0.5, 0.5), 0.25, 1.2), plain)
    inds = [0, n[0], 0, n[1], 0, n[2]]
    w0, g = 2 * math.pi * 3e14, 2 * math.pi * 2e13
    s.custom_media = {
        0: fx.custom_medium_datasets(inds, eps_inf=rng.uniform(1.5, 4.0, 3 * cells),
                                     sigma=rng.uniform(0.0, 0.05, 3 * cells)),
        1: fx.custom_medium_datasets(inds, eps_inf=rng.uniform(2.0, 3.0, 3 * cells),
                                     poles={"y": [fx.lorentz_pole(1.0, w0, g)],
                                            "z": fx.drude_poles(1e15, 1e14)},
                                     subpixel_identifier=3),
    }
    return s


def scene_staircased_metals():
    s = Scene("staircased_metals", freqs=FREQS_3)
    methods = s.spec["subpixel_method"]
    methods["pec"] = {"type": "Staircasing"}
    methods["pmc"] = {"type": "Staircasing"}
    methods["metal"] = {"type": "VolumetricAveraging", "staircase_normal_component": True}
    methods["lossy_metal"] = {"type": "VolumetricAveraging", "staircase_normal_component": False}
    glass = s.medium(fx.medium(3.0))
    pec = s.medium(fx.pec_medium())
    pmc = s.medium(fx.pmc_medium())
    lossy = s.medium({"type": "LossyMetal", "permittivity": 1.0, "conductivity": 8.0,
                      "poles": [[], [], []]})
    s.add(fx.box((0.0, 0.0, -0.5), (4.0, 4.0, 0.8)), glass)
    s.add(fx.box((-0.4, -0.35, 0.2), (0.6, 0.5, 0.7)), pec)
    s.add(fx.sphere((0.45, 0.35, 0.3), 0.35), pmc)
    s.add(fx.cylinder("x", (0.2, -0.4, -0.3), 0.3, 1.0), lossy)
    return s


def scene_conformal_metal():
    s = Scene("conformal_edges", freqs=[1.5e14, 2.5e14])
    methods = s.spec["subpixel_method"]
    methods["pec"] = {"type": "PECConformal", "edge_singularity_correction": True}
    methods["lossy_metal"] = {"type": "SurfaceImpedance", "edge_singularity_correction": True}
    methods["dielectric"] = {"type": "ContourPathAveraging"}
    glass = s.medium(fx.medium(2.5))
    pec = s.medium(fx.pec_medium())
    lossy = s.medium({"type": "LossyMetal", "permittivity": 1.0, "conductivity": 20.0,
                      "poles": [[[-1e14, 0.0, 1e20, 0.0], [2.5, 0.0, 0.0, 0.0]], [], []]})
    s.add(fx.sphere((0.0, 0.0, 0.0), 0.9), glass)
    s.add(fx.box((-0.3, -0.25, 0.1), (0.62, 0.55, 0.71)), pec)
    s.add(fx.polyslab(fx.L_SHAPE, "z", -0.5, 0.35, sidewall_angle=0.2), pec)
    s.add(fx.cylinder("y", (0.5, 0.1, 0.45), 0.27, 0.9), lossy)
    s.add(fx.box((0.0, 0.8, 0.0), (1.6, 0.1, 1.6)), pec, name="__vexlam_modal_pec_frame_0")
    return s


def scene_sheets():
    s = Scene("sheets_2d", freqs=FREQS_1)
    sheet = s.medium(fx.medium(5.0, 0.2))
    pec = s.medium(fx.pec_medium())
    # Each sheet lies in a plane of cell boundaries.
    x, y, z = (float(s.grid[a][n]) for a, n in ((0, 15), (1, 6), (2, 12)))
    s.add(fx.box((-0.2, 0.0, z), (1.1, 1.5, 0.0), **{"2dmaterial": 1, "normal_axis": 2}), sheet)
    s.add(fx.polyslab(PENTAGON, "x", x, 0.0, **{"2dmaterial": 1, "normal_axis": 0}), sheet)
    s.add(fx.cylinder("y", (0.0, y, 0.3), 0.4, 0.0, **{"2dmaterial": 1, "normal_axis": 1}), pec)
    return s


def scene_polyslabs():
    s = Scene("polyslabs", freqs=[1.8e14, 2.6e14])
    a, b, c = s.medium(fx.medium(2.2)), s.medium(fx.medium(3.4)), s.medium(fx.medium(6.0))
    s.add(fx.polyslab(fx.L_SHAPE, "z", -0.4, 0.5, dilation=0.08), a)
    s.add(fx.polyslab(fx.L_SHAPE, "z", 0.35, 0.6, sidewall_angle=0.3), b)  # non-convex slanted
    s.add(fx.polyslab(PENTAGON, "x", 0.1, 0.9, sidewall_angle=-0.25, dilation=-0.05,
                      reference_plane="top"), c)
    # Rotated off its axis: the slanted slab is meshed.
    s.add(fx.transformed(rotation(0, 0.4, (0.1, 0.0, 0.0)),
                      fx.polyslab(PENTAGON, "y", 0.0, 0.5, sidewall_angle=0.2)), a)
    return s


def scene_composites():
    s = Scene("mesh_and_composites", freqs=FREQS_1)
    s.spec["periodic_boundary"] = [False, True, False]
    a, b, c = s.medium(fx.medium(2.0)), s.medium(fx.medium(3.0)), s.medium(fx.medium(4.0))
    s.add(sphere_mesh((-0.4, -0.35, 0.3), 0.45), a)
    s.add(fx.transformed(rotation(2, 0.5, (0.3, 0.25, -0.2)), fx.box(size=(0.7, 0.4, 0.6))), b)
    s.add(fx.transformed(rotation(1, 0.0, (0.5, -0.45, 0.5), scale=0.5), fx.sphere(radius=0.6)), c)
    s.add(fx.group([fx.sphere((-0.5, 0.6, -0.5), 0.25), fx.box((-0.2, 0.6, -0.4), (0.3, 0.3, 0.3)),
                 fx.cylinder("x", (-0.4, 0.9, -0.6), 0.15, 0.7)]), c)
    s.add(fx.clip("difference", fx.box((0.45, -0.3, -0.45), (0.7, 0.7, 0.6)),
               fx.sphere((0.6, -0.3, -0.45), 0.3)), a)
    s.add(fx.clip("intersection", fx.sphere((0.0, 0.0, 0.0), 0.5),
               fx.cylinder("z", (0.1, 0.0, 0.0), 0.3, 2.0)), b)
    s.add(fx.clip("symmetric_difference",
               fx.clip("union", fx.box((-0.6, -0.6, -0.6), (0.4, 0.4, 0.4)),
                    fx.sphere((-0.45, -0.45, -0.45), 0.2)),
               fx.box((-0.5, -0.5, -0.7), (0.2, 0.2, 0.2))), c)
    return s


def scene_large_mesh():
    # 50000 faces or more: the mesh forbids sampling, so the adaptive scheme
    # evaluates it as the analytic one does. Sampling it (scheme 2) is the
    # small mesh's code at many times the cost, so that scheme is left out.
    s = Scene("large_mesh", freqs=FREQS_1, schemes=(0, 1))
    s.add(sphere_mesh((0.05, -0.1, 0.08), 0.7, rings=160, segments=160), s.medium(fx.medium(3.0)))
    return s


def scene_clipping():
    s = Scene("extrusion_clipping", freqs=FREQS_3)
    s.spec["apply_extrusion_bounds"] = [[True, False, True], [False, True, True]]
    s.spec["extrusion_clipping_bounds"] = [[-0.6, -1.0, -0.55], [1.0, 0.65, 0.6]]
    a, b = s.medium(fx.medium(3.0)), s.medium(fx.medium(5.0, 0.1))
    s.add(fx.polyslab(fx.L_SHAPE, "z", 0.0, 3.0), a)
    s.add(fx.cylinder("x", (0.2, 0.3, 0.1), 0.3, 3.0, sidewall_angle=0.1), b)
    return s


def scene_periodic_all():
    s = Scene("periodic_all", freqs=FREQS_1, subdomains={"one": WHOLE})
    s.spec["periodic_boundary"] = [True, True, True]
    s.spec["subpixel_method"]["dielectric"] = {"type": "Staircasing"}
    a, b = s.medium(fx.medium(3.0)), s.medium(fx.medium(2.0))
    s.add(fx.sphere((0.9, 0.9, 0.9), 0.6), a)
    s.add(fx.box((-1.0, 0.0, 0.0), (0.4, 0.5, 0.6)), b)
    return s


def scene_vacuum():
    s = Scene("vacuum_and_empty_span", freqs=FREQS_3,
              subdomains={"full": WHOLE, "empty": [3, 3, 0, CELLS[1], 0, CELLS[2]]})
    return s


SCENES = [scene_dielectric_shapes, scene_dispersive, scene_anisotropic, scene_custom_media,
          scene_staircased_metals, scene_conformal_metal, scene_sheets, scene_polyslabs,
          scene_composites, scene_large_mesh, scene_clipping, scene_periodic_all, scene_vacuum]


# --------------------------------------------------------------------------
# Comparison


def stored_bytes(path, dataset):
    """The bytes the file stores for a contiguous dataset (b"" when none)."""
    offset = dataset.id.get_offset()
    size = dataset.id.get_storage_size()
    if offset is None or size == 0:
        return b""
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def describe(path):
    """The file size, and per group, per member: (name, shape, dtype, layout,
    filters, file address of the data, stored bytes)."""
    out = [("", [("file size", os.path.getsize(path))])]
    with h5py.File(path, "r") as h5:
        for name in h5:
            members = []
            for member in h5[name]:
                d = h5[name][member]
                plist = d.id.get_create_plist()
                members.append((member, d.shape, d.dtype.descr, plist.get_layout(),
                                plist.get_nfilters(), d.id.get_offset(), stored_bytes(path, d)))
            out.append((name, members))
    return out


def compare_files(old, new):
    """A list of differences between two output files (empty when equal)."""
    a, b = describe(old), describe(new)
    problems = []
    if [g for g, _ in a] != [g for g, _ in b]:
        return [f"groups {[g for g, _ in a]} != {[g for g, _ in b]}"]
    if a[0] != b[0]:
        problems.append(f"file sizes {a[0][1][0][1]} != {b[0][1][0][1]}")
    for (group_name, ma), (_, mb) in zip(a[1:], b[1:]):
        if [m[0] for m in ma] != [m[0] for m in mb]:
            problems.append(f"/{group_name}: members {[m[0] for m in ma]} != {[m[0] for m in mb]}")
            continue
        for x, y in zip(ma, mb):
            for what, i in (("shape", 1), ("type", 2), ("layout", 3), ("filters", 4),
                            ("data address", 5)):
                if x[i] != y[i]:
                    problems.append(f"/{group_name}/{x[0]}: {what} {x[i]} != {y[i]}")
            if x[6] != y[6]:
                diff = sum(p != q for p, q in zip(x[6], y[6])) + abs(len(x[6]) - len(y[6]))
                problems.append(f"/{group_name}/{x[0]}: {diff} of {len(x[6])} bytes differ")
    return problems


def read_dump(path):
    """{subdomain name: raw bytes of its results} from vexlam_dump_results."""
    data = pathlib.Path(path).read_bytes()
    blocks, pos = {}, 0
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], sys.byteorder)
        name = data[pos + 4:pos + 4 + n].decode()
        pos += 4 + n
        size = int.from_bytes(data[pos:pos + 8], sys.byteorder)
        blocks[name] = data[pos + 8:pos + 8 + size]
        pos += 8 + size
    return blocks


def dump_against_file(blocks, h5_path):
    """The raw results of a dump must be the bytes of "eps" and "mu"."""
    problems = []
    with h5py.File(h5_path, "r") as h5:
        names = list(h5)
        if sorted(names) != sorted(blocks):
            return [f"dump subdomains {sorted(blocks)} != file groups {sorted(names)}"]
        for name in names:
            shape = h5[name]["eps"].shape  # (F, nx, ny, nz, 9)
            raw = np.frombuffer(blocks[name], dtype=np.uint8)
            if raw.size != int(np.prod(shape[:4])) * 144:
                problems.append(f"/{name}: the dump holds {raw.size} bytes")
                continue
            cells = raw.reshape(shape[:4] + (2, 72))
            for t, member in enumerate(("eps", "mu")):
                if cells[..., t, :].tobytes() != stored_bytes(h5_path, h5[name][member]):
                    problems.append(f"/{name}/{member}: engine results differ from the file")
    return problems


def run_extension(package_parent, paths, out, scheme):
    env = {"PYTHONPATH": str(package_parent)}
    result = fx.run_gencoeffs(*paths, out, scheme, env=env)
    if not result.ok:
        return f"_gencoeffs failed: {result.describe()[-1500:]}"
    return None


def run_dump(tool, paths, scheme, threads, out):
    proc = subprocess.run([tool, *paths, str(scheme), str(threads), str(out)],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        return f"vexlam_dump_results failed ({proc.returncode}): {proc.stderr[-1500:]}"
    return None


def check(task):
    """Runs one scene and scheme through both builds; returns (label, problems)."""
    scene, _, scheme, _, _ = task
    label = f"{scene.name} scheme {scheme}"
    try:
        return label, check_problems(task)
    except Exception as e:  # an unreadable file or a failed run is a failure too
        return label, [f"{type(e).__name__}: {e}"]


def check_problems(task):
    scene, paths, scheme, folder, args = task
    outs = {b: folder / scene.name / f"out_{b}_{scheme}.h5" for b in ("old", "new")}
    problems = []
    for build, parent in (("old", args.old), ("new", args.new)):
        failure = run_extension(parent, paths, outs[build], scheme)
        if failure:
            problems.append(f"{build} build: {failure}")
    if problems:
        return problems
    problems += compare_files(outs["old"], outs["new"])
    if args.dump:
        dumps = {}
        for threads in args.threads:
            dump = folder / scene.name / f"dump_{scheme}_{threads}.bin"
            failure = run_dump(args.dump, paths, scheme, threads, dump)
            if failure:
                problems.append(f"{threads} threads: {failure}")
                continue
            dumps[threads] = read_dump(dump)
            dump.unlink()
        counts = sorted(dumps)
        for t in counts:
            problems += [f"{t} threads: {p}" for p in dump_against_file(dumps[t], outs["new"])]
        for t in counts[1:]:
            if dumps[t] != dumps[counts[0]]:
                problems.append(f"{t} threads differ from {counts[0]} threads")
    for out in outs.values():
        out.unlink()
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True, help="package parent of the reference build")
    parser.add_argument("--new", required=True, help="package parent of the build under test")
    parser.add_argument("--dump", help="vexlam_dump_results of the build under test")
    parser.add_argument("--threads", nargs="*", type=int, default=[1, 8])
    parser.add_argument("--schemes", nargs="*", type=int, default=[0, 1, 2])
    parser.add_argument("--scenes", nargs="*", help="names of the scenes to run (default all)")
    parser.add_argument("--jobs", type=int, default=4, help="requests run at once")
    args = parser.parse_args()
    for parent in (args.old, args.new):
        if not (pathlib.Path(parent) / "vexlam_extras").is_dir():
            parser.error(f"{parent} holds no vexlam_extras package")
    args.old, args.new = (str(pathlib.Path(p).resolve()) for p in (args.old, args.new))

    scenes = [make() for make in SCENES]
    if args.scenes:
        unknown = set(args.scenes) - {s.name for s in scenes}
        if unknown:
            parser.error(f"unknown scenes {sorted(unknown)}; known: {[s.name for s in scenes]}")
        scenes = [s for s in scenes if s.name in args.scenes]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        paths = {s.name: s.write(folder / s.name) for s in scenes}
        tasks = [(s, paths[s.name], scheme, folder, args) for s in scenes
                 for scheme in args.schemes if scheme in s.schemes]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for label, problems in pool.map(check, tasks):
                print(f"{'PASS' if not problems else 'FAIL'}  {label}", flush=True)
                for p in problems:
                    print(f"      {p}")
                failed += bool(problems)
    total = len(tasks)
    print(f"{total - failed} of {total} passed" + (f", {failed} FAILED" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
