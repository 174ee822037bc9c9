"""Fixture library for the end-to-end tests of `_gencoeffs`.

Everything a test needs to state only what it is about:

- `default_spec(**overrides)`: a simulation description with every required
  top-level key; `REMOVE` as an override value deletes the key.
- small builders of simulation entries: `medium`, `pec_medium`,
  `pmc_medium`, `box`, `sphere`, `cylinder`, `polyslab`, `structure`.
- `write_json`, `write_hdf5_input` (subdomains, grid, custom media),
  `custom_medium_datasets`, `write_frequencies`: the three input files.
- `run_gencoeffs(...)`: calls `_gencoeffs` in a fresh subprocess of
  VEXLAM_PYTHON (default /usr/bin/python3) and returns a `RunResult` with the
  exit status, standard output and error, and the exception (type name and
  message) if the call raised one. A fatal exit ends that subprocess only.
- `read_output(path)`: the output groups in file order with "eps" and "mu" as
  numpy complex64 arrays of shape (F, nx, ny, nz, 9).
- `Case`: one request in a temporary folder tying all of the above together
  (the `case` pytest fixture of conftest.py gives one per test).

Only numpy and h5py are imported here; the extension itself is imported only
inside the subprocess, so a test process never loads it next to h5py.
"""

from __future__ import annotations

import copy
import dataclasses
import json
import os
import pathlib
import subprocess
import sys
import tempfile
from typing import Any, Callable, Iterable, Mapping, Optional, Sequence

import h5py
import numpy as np

PYTHON = os.environ.get("VEXLAM_PYTHON", "/usr/bin/python3")

FATAL_MESSAGE = "An internal error has occured. Please contact Stelvanorix support."
DRIVER_REJECTED_MESSAGE = "Error loading simulation specification JSON file.\n"
RUNTIME_ERROR_MESSAGE = "Error generating permittivity distribution."
ARGUMENT_NAMES = ("json_file", "hdf5_file", "frequency_file", "file_out", "subpixel_scheme")

MEDIUM_INDEX_BACKGROUND = 0xFFFA
MEDIUM_INDEX_PEC = 0xFFFC
MEDIUM_INDEX_PMC = 0xFFFD

IDENTITY_TENSOR = np.array([1, 0, 0, 0, 1, 0, 0, 0, 1], dtype=np.complex64)


class _Remove:
    def __repr__(self) -> str:
        return "REMOVE"


#: Override value that deletes a key from the simulation description.
REMOVE = _Remove()


# --------------------------------------------------------------------------
# Simulation description


def default_subpixel_method() -> dict:
    """The five material classes with the system's default methods."""
    return {
        "dielectric": {"type": "PolarizedAveraging"},
        "metal": {"type": "Staircasing"},
        "pec": {"type": "PECConformal", "edge_singularity_correction": False},
        "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": False},
        "pmc": {"type": "Staircasing"},
    }


def default_spec(**overrides: Any) -> dict:
    """A simulation description that loads as it is: vacuum in bounds (-1, 1)^3.

    Keyword arguments replace top-level keys (`REMOVE` deletes one). The
    returned dict is a fresh deep copy; tests may change it freely.
    """
    spec = {
        "version": "2.8.0",
        "run_time": 1e-12,
        "shutoff": 1e-5,
        "courant": 0.99,
        "courant_scaling": 0.99,
        "symmetry": [0, 0, 0],
        "subpixel_method": default_subpixel_method(),
        "time_step": 1e-17,
        "total_time_steps": 100000,
        "fixed_angle_axis": 2,
        "fixed_angle_dir": [0.0, 0.0, 1.0],
        "fixed_angle_center": [0.0, 0.0, 0.0],
        "periodic_boundary": [False, False, False],
        "simulation_bounds": [[-1.0, -1.0, -1.0], [1.0, 1.0, 1.0]],
        "medium_list": [],
        "struct_list": [],
        "sources": [],
        "source_time_list": [],
        "monitor_list": [],
        "internal_absorbers": [],
    }
    for key, value in overrides.items():
        if value is REMOVE:
            spec.pop(key, None)
        else:
            spec[key] = copy.deepcopy(value)
    return spec


def medium(permittivity: Any = 1.0, conductivity: Any = 0.0,
           poles: Optional[Sequence[Any]] = None, **extra: Any) -> dict:
    """A "Medium" entry. permittivity/conductivity: a number or [x, y, z];
    poles: three lists of [a.re, a.im, c.re, c.im] (default none)."""
    entry = {
        "type": "Medium",
        "permittivity": permittivity,
        "conductivity": conductivity,
        "poles": [list(p) for p in poles] if poles is not None else [[], [], []],
    }
    entry.update(extra)
    return entry


def pec_medium() -> dict:
    return {"type": "PEC"}


def pmc_medium() -> dict:
    return {"type": "PMC"}


def box(center: Sequence[float] = (0.0, 0.0, 0.0), size: Sequence[float] = (1.0, 1.0, 1.0),
        **extra: Any) -> dict:
    """A "Box" geometry object (full sizes)."""
    entry = {
        "type": "Box",
        "x_cent": center[0], "y_cent": center[1], "z_cent": center[2],
        "x_span": size[0], "y_span": size[1], "z_span": size[2],
    }
    entry.update(extra)
    return entry


def sphere(center: Sequence[float] = (0.0, 0.0, 0.0), radius: float = 0.5, **extra: Any) -> dict:
    """A "Sphere" geometry object."""
    entry = {"type": "Sphere", "x_cent": center[0], "y_cent": center[1],
             "z_cent": center[2], "radius": radius}
    entry.update(extra)
    return entry


def cylinder(axis: str = "z", center: Sequence[float] = (0.1, -0.05, 0.02),
             radius: float = 0.6, height: float = 1.2, **extra: Any) -> dict:
    """A "Cylinder" geometry object."""
    entry = {"type": "Cylinder", "axis": axis, "x_cent": center[0], "y_cent": center[1],
             "z_cent": center[2], "radius": radius, "height": height}
    entry.update(extra)
    return entry


def polyslab(vertices: Sequence[Sequence[float]], axis: str = "z", z_cent: float = 0.0,
             z_size: float = 1.3, **extra: Any) -> dict:
    """A "PolySlab" geometry object."""
    entry = {"type": "PolySlab", "axis": axis, "z_cent": z_cent, "z_size": z_size,
             "vertices": vertices}
    entry.update(extra)
    return entry


# A non-convex outline that exercises reflex corners.
L_SHAPE = [[-0.6, -0.6], [0.7, -0.6], [0.7, 0.1], [0.0, 0.1], [0.0, 0.7], [-0.6, 0.7]]


def transformed(matrix: Any, geometry: Mapping[str, Any], **extra: Any) -> dict:
    """A "Transformed" geometry object."""
    entry = {"type": "Transformed", "transform": matrix, "geometry": geometry}
    entry.update(extra)
    return entry


def clip(operation: str, a: Mapping[str, Any], b: Mapping[str, Any], **extra: Any) -> dict:
    """A "ClipOperation" geometry object."""
    entry = {"type": "ClipOperation", "operation": operation, "operand_a": a, "operand_b": b}
    entry.update(extra)
    return entry


def group(members: Sequence[Mapping[str, Any]], **extra: Any) -> dict:
    """A "GeometryGroup" geometry object."""
    entry = {"type": "GeometryGroup", "geometries": members}
    entry.update(extra)
    return entry


def drude_poles(wp: float, g: float) -> list:
    """The two poles of a Drude term of plasma frequency wp and damping g."""
    r = wp**2 / (2 * g)
    return [[0.0, 0.0, r, 0.0], [-g, 0.0, -r, 0.0]]


def lorentz_pole(de: float, w0: float, g: float) -> list:
    """The pole of a Lorentz term of strength de, resonance w0 and damping g."""
    wd = np.sqrt(w0**2 - g**2 / 4)
    return [-g / 2, wd, 0.0, -de * w0**2 / (2 * wd)]


def structure(geometry: Mapping[str, Any], mat_index: int, str_index: int,
              name: Optional[str] = None, **extra: Any) -> dict:
    """A "struct_list" entry: the geometry object with the structure keys."""
    entry = dict(copy.deepcopy(geometry))
    entry["str_index"] = str_index
    entry["mat_index"] = mat_index
    if name is not None:
        entry["name"] = name
    entry.update(extra)
    return entry


def write_json(path: os.PathLike | str, spec: Any) -> pathlib.Path:
    """Writes spec as JSON; a str is written as it is (for malformed input)."""
    path = pathlib.Path(path)
    if isinstance(spec, (str, bytes)):
        path.write_bytes(spec.encode() if isinstance(spec, str) else spec)
    else:
        path.write_text(json.dumps(spec, indent=1))
    return path


# --------------------------------------------------------------------------
# HDF5 inputs


@dataclasses.dataclass
class Dataset:
    """A member of "/subdomains" that is a dataset, not a group (ignored by
    the driver)."""
    data: Any = 0


#: A subdomain group without a "span_inds" dataset.
NO_SPAN = object()


def uniform_axis(lo: float, hi: float, cells: int) -> np.ndarray:
    return np.linspace(lo, hi, cells + 1, dtype=np.float64)


def _as_span_array(span: Any) -> np.ndarray:
    if isinstance(span, np.ndarray):
        return span
    return np.asarray(span, dtype=np.int32)


def write_subdomains(h5: h5py.File, subdomains: Mapping[str, Any]) -> None:
    """"/subdomains" with one member per entry, created in mapping order.

    A value is a span (list of ints: int32; numpy array: its own dtype and
    shape), `NO_SPAN` (a group without "span_inds") or `Dataset` (a dataset
    member instead of a group)."""
    group = h5.require_group("subdomains")
    for name, span in subdomains.items():
        if isinstance(span, Dataset):
            group.create_dataset(name, data=span.data)
            continue
        member = group.create_group(name)
        if span is NO_SPAN:
            continue
        member.create_dataset("span_inds", data=_as_span_array(span))


def write_grid(h5: h5py.File, grid: Sequence[Any] | Mapping[str, Any]) -> None:
    """"grid" with "x", "y", "z"; an axis given as None is left out. A mapping
    may name the datasets itself."""
    group = h5.require_group("grid")
    items = grid.items() if isinstance(grid, Mapping) else zip("xyz", grid)
    for name, values in items:
        if values is None:
            continue
        data = values if isinstance(values, np.ndarray) else np.asarray(values, dtype=np.float64)
        group.create_dataset(name, data=data)


def custom_medium_datasets(inds_range: Sequence[int], eps_inf: Any = None, sigma: Any = None, *,
                           subpixel: Sequence[bool] = (True, True, True),
                           subpixel_identifier: int = 0,
                           dispersive: Sequence[bool] = (False, False, False),
                           modulation_frequency: Sequence[float] = (0.0, 0.0, 0.0),
                           poles: Optional[Mapping[str, Sequence[Any]]] = None,
                           clamp_sides: Optional[Sequence[bool]] = None,
                           extra: Optional[Mapping[str, Any]] = None) -> dict:
    """The datasets of one "custom_medium/custom_NNNN" group.

    inds_range: x0, x1, y0, y1, z0, z1. eps_inf/sigma: 3 N values (point-major,
    component fastest) or a scalar for every value (defaults 1 and 0).
    poles: {"x": [(ar, ai, cr, ci) per pole, each a list of N values], ...};
    the component's "dispersive" flag is set for every key given.
    extra: further datasets by name (override or add)."""
    x0, x1, y0, y1, z0, z1 = (int(v) for v in inds_range)
    n = max(x1 - x0, 0) * max(y1 - y0, 0) * max(z1 - z0, 0)

    def values(v: Any, default: float) -> np.ndarray:
        if v is None:
            v = default
        arr = np.asarray(v, dtype=np.float32)
        return np.full(3 * n, arr, dtype=np.float32) if arr.ndim == 0 else arr.ravel()

    dispersive = list(dispersive)
    data = {
        "eps_inf": values(eps_inf, 1.0),
        "sigma": values(sigma, 0.0),
        "inds_range": np.asarray(inds_range, dtype=np.uint32),
        "subpixel": np.asarray(subpixel, dtype=bool),
        "subpixel_identifier": np.asarray([subpixel_identifier], dtype=np.uint32),
        "modulation_frequency": np.asarray(modulation_frequency, dtype=np.float32),
    }
    for axis, pole_list in (poles or {}).items():
        c = "xyz".index(axis)
        dispersive[c] = True
        ar, ai, cr, ci = ([], [], [], [])
        for pole in pole_list:
            for target, part in zip((ar, ai, cr, ci), pole):
                target.extend(np.broadcast_to(np.asarray(part, dtype=np.float32), (n,)).tolist())
        for key, part in (("ar", ar), ("ai", ai), ("ci", ci), ("cr", cr)):
            data[f"pole_{key}_{axis}"] = np.asarray(part, dtype=np.float32)
    data["dispersive"] = np.asarray(dispersive, dtype=bool)
    if clamp_sides is not None:
        data["clamp_sides"] = np.asarray(clamp_sides, dtype=bool)
    for key, value in (extra or {}).items():
        if value is REMOVE:
            data.pop(key, None)
        else:
            data[key] = value
    return data


def write_custom_media(h5: h5py.File, media: Mapping[int, Mapping[str, Any]],
                       istr_ind: Optional[Sequence[int]] = None) -> None:
    """"custom_medium": "istr_ind" (int32; default: the sorted keys) and one
    group "custom_%04d" per key with its datasets."""
    group = h5.require_group("custom_medium")
    keys = sorted(media) if istr_ind is None else list(istr_ind)
    group.create_dataset("istr_ind", data=np.asarray(keys, dtype=np.int32))
    for str_index, datasets in media.items():
        sub = group.create_group(f"custom_{int(str_index):04d}")
        for name, value in datasets.items():
            sub.create_dataset(name, data=value)


def write_hdf5_input(path: os.PathLike | str,
                     subdomains: Optional[Mapping[str, Any]] = None,
                     grid: Optional[Sequence[Any] | Mapping[str, Any]] = None,
                     custom_media: Optional[Mapping[int, Mapping[str, Any]]] = None,
                     extra: Optional[Callable[[h5py.File], None]] = None) -> pathlib.Path:
    """The HDF5 input file. subdomains/grid None: that group is left out.
    extra(h5) may add or change anything before the file is closed."""
    path = pathlib.Path(path)
    with h5py.File(path, "w") as h5:
        if subdomains is not None:
            write_subdomains(h5, subdomains)
        if grid is not None:
            write_grid(h5, grid)
        if custom_media:
            write_custom_media(h5, custom_media)
        if extra is not None:
            extra(h5)
    return path


def write_frequencies(path: os.PathLike | str, freqs: Optional[Iterable[float]],
                      dtype: Any = np.float64) -> pathlib.Path:
    """The frequency file: "frequency/freqs". freqs None: an empty file (no
    "frequency" group)."""
    path = pathlib.Path(path)
    with h5py.File(path, "w") as h5:
        if freqs is not None:
            h5.create_group("frequency").create_dataset(
                "freqs", data=np.asarray(list(freqs), dtype=dtype))
    return path


# --------------------------------------------------------------------------
# Running


_CHILD = r"""
import json, pathlib, sys
class StrSub(str):
    pass
result = {"completed": False}
try:
    import vexlam_extras._isolated_extension as ext
    args = eval(sys.argv[2])
    kwargs = eval(sys.argv[3])
    sys.stdout.flush()
    value = ext._gencoeffs(*args, **kwargs)
    result.update(completed=True, returned=repr(value))
except BaseException as e:
    result.update(completed=True, exc_type=type(e).__name__, exc_message=str(e))
sys.stdout.flush()
sys.stderr.flush()
with open(sys.argv[1], "w") as f:
    json.dump(result, f)
"""


@dataclasses.dataclass
class RunResult:
    returncode: int
    stdout: str
    stderr: str
    completed: bool = False          # the call returned or raised (no fatal exit)
    returned: Optional[str] = None   # repr of the return value
    exc_type: Optional[str] = None   # e.g. "RuntimeError"
    exc_message: Optional[str] = None
    stderr_bytes: bytes = b""        # standard error as the process wrote it

    @property
    def ok(self) -> bool:
        """Returned normally (None) with exit status 0."""
        return (self.returncode == 0 and self.completed and self.exc_type is None
                and self.returned == "None")

    @property
    def fatal(self) -> bool:
        """Ended by the internal-error exit: status 1, the message last on
        standard error (no newline), no Python-level outcome."""
        return (self.returncode == 1 and not self.completed
                and self.stderr.endswith(FATAL_MESSAGE))

    @property
    def rejected(self) -> bool:
        """The request failed: RuntimeError with the fixed message."""
        return (self.returncode == 0 and self.exc_type == "RuntimeError"
                and self.exc_message == RUNTIME_ERROR_MESSAGE)

    def describe(self) -> str:
        return (f"returncode={self.returncode} completed={self.completed} "
                f"returned={self.returned} exc={self.exc_type}: {self.exc_message}\n"
                f"--- stdout\n{self.stdout}\n--- stderr\n{self.stderr}")


def run_python_call(args_source: str, kwargs_source: str = "{}", *, timeout: float = 300,
                    env: Optional[Mapping[str, str]] = None,
                    preexec_fn: Optional[Callable[[], None]] = None) -> RunResult:
    """Runs `_gencoeffs(*<args_source>, **<kwargs_source>)` in a subprocess.
    The sources are Python expressions evaluated there (with `pathlib` and a
    `StrSub(str)` subclass available), so any argument object can be passed.
    env adds environment variables; preexec_fn runs in the child before the
    interpreter starts (e.g. to set resource limits)."""
    with tempfile.TemporaryDirectory() as tmp:
        result_path = os.path.join(tmp, "result.json")
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        try:
            # Run from an empty folder: only PYTHONPATH decides which build of
            # the extension is imported, never the current directory.
            proc = subprocess.run([PYTHON, "-c", _CHILD, result_path, args_source, kwargs_source],
                                  capture_output=True, timeout=timeout, env=full_env,
                                  preexec_fn=preexec_fn, cwd=tmp)
        except subprocess.TimeoutExpired as e:
            raise AssertionError(f"_gencoeffs did not finish within {timeout} s "
                                 f"(stderr: {e.stderr!r})") from None
        # Decoded as they are: no line ending is translated, and a byte that
        # is not UTF-8 shows as U+FFFD (stderr_bytes keeps the raw bytes).
        result = RunResult(proc.returncode, proc.stdout.decode("utf-8", "replace"),
                           proc.stderr.decode("utf-8", "replace"), stderr_bytes=proc.stderr)
        if os.path.exists(result_path):
            with open(result_path) as f:
                data = json.load(f)
            result.completed = bool(data.get("completed"))
            result.returned = data.get("returned")
            result.exc_type = data.get("exc_type")
            result.exc_message = data.get("exc_message")
        return result


def run_gencoeffs(json_file: Any, hdf5_file: Any, frequency_file: Any, file_out: Any,
                  subpixel_scheme: Any = 0, *, keywords: bool = False, timeout: float = 300,
                  env: Optional[Mapping[str, str]] = None,
                  preexec_fn: Optional[Callable[[], None]] = None) -> RunResult:
    """Calls `_gencoeffs` with these five values in a subprocess. Paths given
    as pathlib.Path are passed as str; values must survive repr()/eval()."""
    values = [str(v) if isinstance(v, pathlib.PurePath) else v
              for v in (json_file, hdf5_file, frequency_file, file_out)]
    values.append(subpixel_scheme)
    if keywords:
        kwargs = dict(zip(ARGUMENT_NAMES, values))
        return run_python_call("()", repr(kwargs), timeout=timeout, env=env,
                               preexec_fn=preexec_fn)
    return run_python_call(repr(tuple(values)), timeout=timeout, env=env, preexec_fn=preexec_fn)


# --------------------------------------------------------------------------
# Output


@dataclasses.dataclass
class OutputGroup:
    name: str
    eps: np.ndarray  # complex64, (F, nx, ny, nz, 9)
    mu: np.ndarray
    members: list    # member names of the group, in file order


def _complex(dataset: h5py.Dataset) -> np.ndarray:
    # Read the two fields by name (h5py would also map an {"r", "i"} compound
    # to complex on its own), so the conversion does not rest on that rule.
    raw = dataset.astype(np.dtype([("r", "<f4"), ("i", "<f4")]))[()]
    out = np.empty(raw.shape, dtype=np.complex64)
    out.real = raw["r"]
    out.imag = raw["i"]
    return out


def read_output(path: os.PathLike | str) -> list[OutputGroup]:
    """The output groups in file order, "eps" and "mu" as complex arrays."""
    groups = []
    with h5py.File(path, "r") as h5:
        for name in h5:
            group = h5[name]
            groups.append(OutputGroup(name, _complex(group["eps"]), _complex(group["mu"]),
                                      list(group)))
    return groups


def identity_like(shape5: Sequence[int]) -> np.ndarray:
    """Identity tensors in an (F, nx, ny, nz, 9) array."""
    return np.broadcast_to(IDENTITY_TENSOR, tuple(shape5[:4]) + (9,)).copy()


# --------------------------------------------------------------------------
# One request in a folder


class Case:
    """One request: edit `spec`, `grid`, `subdomains`, `freqs`,
    `custom_media`, then `run()`; `output()` reads the result.

    Defaults: the default simulation description, a 4 x 4 x 4 grid of cells over
    (-1, 1)^3, one subdomain "subdomain_0" covering it, frequencies 1e14 and
    2e14. Setting `grid`, `subdomains` or `freqs` to None leaves that part of
    the input out; `hdf5_extra(h5)` can change the HDF5 input further."""

    def __init__(self, folder: os.PathLike | str):
        self.dir = pathlib.Path(folder)
        self.spec: Any = default_spec()
        self.grid: Any = [uniform_axis(-1.0, 1.0, 4) for _ in range(3)]
        self.subdomains: Any = {"subdomain_0": [0, 4, 0, 4, 0, 4]}
        self.freqs: Any = [1e14, 2e14]
        self.custom_media: Optional[dict] = None
        self.hdf5_extra: Optional[Callable[[h5py.File], None]] = None
        self.json_path = self.dir / "simulation.json"
        self.hdf5_path = self.dir / "input.h5"
        self.freq_path = self.dir / "frequencies.h5"
        self.out_path = self.dir / "output.h5"

    # simulation description helpers
    def add_medium(self, entry: Mapping[str, Any]) -> int:
        """Appends a "medium_list" entry; returns its index."""
        self.spec.setdefault("medium_list", []).append(dict(entry))
        return len(self.spec["medium_list"]) - 1

    def add_structure(self, geometry: Mapping[str, Any], mat_index: int,
                      name: Optional[str] = None, **extra: Any) -> int:
        """Appends a "struct_list" entry; returns its "str_index"."""
        entries = self.spec.setdefault("struct_list", [])
        str_index = extra.pop("str_index", len(entries))
        entries.append(structure(geometry, mat_index, str_index, name, **extra))
        return str_index

    def set_grid(self, x: Any, y: Any, z: Any, bounds: bool = True) -> None:
        """Sets the grid; with bounds, "simulation_bounds" follow its extent."""
        self.grid = [np.asarray(a, dtype=np.float64) for a in (x, y, z)]
        if bounds:
            self.spec["simulation_bounds"] = [[float(a[0]) for a in self.grid],
                                              [float(a[-1]) for a in self.grid]]

    def cell_counts(self) -> tuple:
        return tuple(len(a) - 1 for a in self.grid)

    # files
    def write(self) -> None:
        write_json(self.json_path, self.spec)
        write_hdf5_input(self.hdf5_path, self.subdomains, self.grid, self.custom_media,
                         self.hdf5_extra)
        write_frequencies(self.freq_path, self.freqs)

    def run(self, subpixel_scheme: Any = 0, *, write: bool = True, **kw: Any) -> RunResult:
        if write:
            self.write()
        return run_gencoeffs(self.json_path, self.hdf5_path, self.freq_path, self.out_path,
                             subpixel_scheme, **kw)

    def run_ok(self, subpixel_scheme: Any = 0, **kw: Any) -> list[OutputGroup]:
        """Runs, asserts success, returns the output groups."""
        result = self.run(subpixel_scheme, **kw)
        assert result.ok, result.describe()
        return self.output()

    def output(self) -> list[OutputGroup]:
        return read_output(self.out_path)


def single_structure_eps(case: "Case", geometry: Mapping[str, Any], scheme: int = 0,
                         cells: int = 8) -> np.ndarray:
    """eps of a cells^3 grid over (-1, 1)^3 holding one structure of
    permittivity 4, at one frequency, as one subdomain."""
    case.set_grid(*[uniform_axis(-1.0, 1.0, cells)] * 3)
    case.subdomains = {"s": [0, cells, 0, cells, 0, cells]}
    case.freqs = [1e14]
    case.spec["medium_list"] = []
    case.spec["struct_list"] = []
    case.add_structure(geometry, case.add_medium(medium(4.0)))
    eps = case.run_ok(scheme)[0].eps
    assert np.all(np.isfinite(eps))
    return eps


def run_single_structure(case: "Case", geometry: Mapping[str, Any], name: str = "shape"):
    """The run of the case with one more named structure of permittivity 4."""
    case.add_structure(geometry, case.add_medium(medium(4.0)), name=name)
    return case.run()
