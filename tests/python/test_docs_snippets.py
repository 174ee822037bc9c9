"""Every example of docs/inputs.md runs through `_gencoeffs` as it is written.

The convention, stated at the top of the document too: a fenced block whose
info string is `json WORD` is a snippet, and WORD says what it is:

- `description`: a whole simulation description, run on an 8 x 8 x 8 grid
  spanning its "simulation_bounds" (one subdomain, two frequencies), or on
  the files that a `python inputs` block after it writes;
- `top-level`: top-level keys that replace those of a complete description
  with one dielectric box;
- `subpixel_method`: the "subpixel_method" object, in a scene with every kind
  of material;
- `medium`: one "medium_list" entry, made into a box ("Custom" with its data);
- `structure`: one "struct_list" entry, with three dielectric media, painted
  over a dielectric background box;
- `geometry`: one geometry object, as a structure of a dielectric.

A `python inputs` block writes input.h5 and frequencies.h5 for the
description before it; a `python output` block reads coefficients.h5 of that
description's run, and every numpy array it leaves must be complex64. A json
block without a known WORD fails. The medium, structure and geometry
snippets must also change the result of their scene, so a snippet that loads
but does nothing (a shape outside the grid, a misspelled optional key that
leaves vacuum) is caught.

The README's call (the Python block of its section "The call") runs as a
script on the worked example's files: it must write what `_gencoeffs` writes,
the README's reading lines must read it, and its host must outlive an
internal-error exit of the worker. A small run of
benchmarks/compare_schemes.py must find the analytic schemes exact on a flat
face, as the docs quote it.
"""

from __future__ import annotations

import dataclasses
import functools
import json
import pathlib
import re
import runpy
import subprocess
import tempfile

import h5py
import numpy as np
import pytest

from vexlam_fixtures import (FATAL_MESSAGE, PYTHON, Case, box, custom_medium_datasets,
                             default_spec, identity_like, medium, pec_medium, pmc_medium,
                             read_output, run_gencoeffs, sphere, structure, uniform_axis)

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOC = ROOT / "docs" / "inputs.md"
README = ROOT / "README.md"
EXAMPLE = ROOT / "examples" / "sphere_and_box.py"

JSON_KINDS = ("description", "top-level", "subpixel_method", "medium", "structure", "geometry")
PYTHON_KINDS = ("inputs", "output")
CELLS = 8  # the shared scene: CELLS^3 cells over (-1, 1)^3 um


@dataclasses.dataclass
class Block:
    line: int      # line of the opening fence, from 1
    lang: str
    kind: str
    text: str


@dataclasses.dataclass
class Snippet:
    block: Block
    inputs: Block | None = None                       # python inputs after a description
    outputs: list = dataclasses.field(default_factory=list)  # python output blocks

    @property
    def id(self) -> str:
        return f"line{self.block.line}-{self.block.kind or 'unmarked'}"


def read_blocks(text: str) -> list[Block]:
    blocks = []
    lines = text.splitlines()
    n = 0
    while n < len(lines):
        opening = re.match(r"^```(\S*)\s*(.*)$", lines[n])
        if not opening:
            n += 1
            continue
        start = n
        n += 1
        body = []
        while n < len(lines) and not lines[n].startswith("```"):
            body.append(lines[n])
            n += 1
        if n == len(lines):
            raise AssertionError(f"{DOC.name}: the block at line {start + 1} is not closed")
        n += 1
        blocks.append(Block(start + 1, opening.group(1), opening.group(2).strip(),
                            "\n".join(body) + "\n"))
    return blocks


def read_snippets() -> list[Snippet]:
    snippets: list[Snippet] = []
    last_description: Snippet | None = None
    for block in read_blocks(DOC.read_text()):
        if block.lang == "json":
            snippets.append(Snippet(block))
            last_description = snippets[-1] if block.kind == "description" else None
        elif block.lang == "python" and block.kind in PYTHON_KINDS:
            assert last_description is not None, (
                f"{DOC.name} line {block.line}: a `python {block.kind}` block must follow a "
                "`json description` block")
            if block.kind == "inputs":
                assert last_description.inputs is None and not last_description.outputs, (
                    f"{DOC.name} line {block.line}: one inputs block per description, before "
                    "its output blocks")
                last_description.inputs = block
            else:
                last_description.outputs.append(block)
    return snippets


SNIPPETS = read_snippets()


# --------------------------------------------------------------------------
# The scenes around the snippets


def shared_grid(case: Case) -> None:
    case.set_grid(*[uniform_axis(-1.0, 1.0, CELLS)] * 3)
    case.subdomains = {"all": [0, CELLS, 0, CELLS, 0, CELLS]}
    case.freqs = [1e14, 2e14]


DRUDE = medium(1.0, 0.0, poles=[[[0.0, 0.0, 2.93265625e18, 0.0],
                                 [-3.2e13, 0.0, -2.93265625e18, 0.0]]] * 3)
LOSSY_METAL = {"type": "LossyMetal", "permittivity": 1.0, "conductivity": 58.0,
               "poles": [[[-1e14, 0.0, 3e12, 0.0], [0.02]], None, None]}


def every_material_scene(case: Case) -> None:
    """A dielectric box, a Drude sphere, a PEC box, a lossy-metal box and a
    PMC sphere, apart from each other."""
    for i, (entry, shape) in enumerate([
            (medium(4.0), box((-0.5, -0.5, -0.5), (0.6, 0.6, 0.6))),
            (DRUDE, sphere((0.5, -0.5, -0.5), 0.3)),
            (pec_medium(), box((-0.5, 0.5, -0.5), (0.6, 0.6, 0.6))),
            (LOSSY_METAL, box((0.5, 0.5, -0.5), (0.6, 0.6, 0.6))),
            (pmc_medium(), sphere((0.0, 0.0, 0.5), 0.3))]):
        case.add_structure(shape, case.add_medium(entry))


def build(case: Case, snippet: Snippet) -> None:
    """Fills the case around the snippet (the files are written by the caller)."""
    kind = snippet.block.kind
    value = json.loads(snippet.block.text)
    shared_grid(case)
    if kind == "description":
        case.spec = value
        lo, hi = value["simulation_bounds"]
        case.set_grid(*[np.linspace(lo[a], hi[a], CELLS + 1) for a in range(3)], bounds=False)
    elif kind == "top-level":
        assert isinstance(value, dict), "a top-level snippet is an object of top-level keys"
        case.spec = default_spec(medium_list=[medium(4.0)],
                                 struct_list=[structure(box((0.1, 0.0, 0.0), (0.9, 0.9, 0.9)),
                                                        0, 0)])
        case.spec.update(value)
    elif kind == "subpixel_method":
        case.spec["subpixel_method"] = value
        every_material_scene(case)
    elif kind == "medium":
        index = case.add_medium(value)
        case.add_structure(box((0.05, -0.05, 0.0), (1.0, 1.1, 0.9)), index)
        if value.get("type") == "Custom":
            case.custom_media = {0: custom_medium_datasets([0, CELLS] * 3, eps_inf=2.5)}
    elif kind == "structure":
        structure_scene(case)
        case.spec["struct_list"].append(value)
    elif kind == "geometry":
        case.add_structure(value, case.add_medium(medium(4.0)))
    else:
        pytest.fail(f"{DOC.name} line {snippet.block.line}: a json block needs one of the words "
                    f"{', '.join(JSON_KINDS)} after `json`, found {kind!r}")


def structure_scene(case: Case) -> None:
    """Three dielectrics and a background box of medium 2 that structure
    snippets paint over."""
    for eps in (4.0, 2.25, 9.0):
        case.add_medium(medium(eps))
    case.add_structure(box((0.0, 0.0, 0.0), (1.9, 1.9, 1.9)), 2, name="background")


@functools.lru_cache(maxsize=None)
def baseline(kind: str) -> np.ndarray | None:
    """The eps and mu of the scene of `kind` without the snippet's structure
    (None: no such comparison for this kind)."""
    if kind in ("medium", "geometry"):
        return np.concatenate([identity_like((2, CELLS, CELLS, CELLS, 9))] * 2, axis=-1)
    if kind != "structure":
        return None
    with tempfile.TemporaryDirectory() as tmp:
        case = Case(tmp)
        shared_grid(case)
        structure_scene(case)
        result = case.run()
        assert result.ok, result.describe()
        group = case.output()[0]
        return np.concatenate([group.eps, group.mu], axis=-1)


def run_python(block: Block, folder: pathlib.Path, suffix: str = "") -> None:
    done = subprocess.run([PYTHON, "-c", block.text + suffix], cwd=folder, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, (f"{DOC.name} line {block.line}: the python block failed\n"
                                  f"{done.stdout}{done.stderr}")


# Every numpy array that an output block leaves must be complex64: the
# {"r", "i"} compound as h5py returns it.
COMPLEX_CHECK = """
import numpy as _np
_arrays = [v for v in list(globals().values()) if isinstance(v, _np.ndarray)]
assert _arrays, "the block reads no array"
for _v in _arrays:
    assert _v.dtype == _np.complex64, _v.dtype
"""


@pytest.mark.parametrize("snippet", SNIPPETS, ids=[s.id for s in SNIPPETS])
def test_snippet_runs_as_documented(case, snippet):
    build(case, snippet)
    if snippet.inputs is not None:
        case.json_path.write_text(snippet.block.text)
        run_python(snippet.inputs, case.dir)
        result = run_gencoeffs(case.json_path, case.dir / "input.h5",
                               case.dir / "frequencies.h5", case.dir / "coefficients.h5", 0)
        output = case.dir / "coefficients.h5"
    else:
        result = case.run()
        output = case.out_path
    assert result.ok, f"{DOC.name} line {snippet.block.line}:\n{result.describe()}"

    groups = read_output(output)
    assert groups, "no output group"
    for group in groups:
        assert np.all(np.isfinite(group.eps)) and np.all(np.isfinite(group.mu))
    reference = baseline(snippet.block.kind)
    if reference is not None:
        got = np.concatenate([groups[0].eps, groups[0].mu], axis=-1)
        assert not np.array_equal(got, reference), (
            f"{DOC.name} line {snippet.block.line}: the snippet does not change its scene")
    if snippet.outputs:
        if output != case.dir / "coefficients.h5":
            output.rename(case.dir / "coefficients.h5")
        for block in snippet.outputs:
            run_python(block, case.dir, COMPLEX_CHECK)


def test_document_has_every_kind_of_snippet():
    kinds = [s.block.kind for s in SNIPPETS]
    for kind in JSON_KINDS:
        assert kind in kinds, f"{DOC.name} has no `json {kind}` block"
    assert any(s.inputs for s in SNIPPETS) and any(s.outputs for s in SNIPPETS)


def test_worked_example_is_the_example_scene(tmp_path):
    """The first description of the document, with its inputs, is the scene
    that examples/sphere_and_box.py computes."""
    worked = next(s for s in SNIPPETS if s.block.kind == "description")
    example = runpy.run_path(str(EXAMPLE))
    assert json.loads(worked.block.text) == example["simulation_description"]()
    assert worked.inputs is not None
    run_python(worked.inputs, tmp_path)
    with h5py.File(tmp_path / "input.h5", "r") as h5:
        for axis, values in zip("xyz", (example["X"], example["Y"], example["Z"])):
            np.testing.assert_array_equal(h5["grid"][axis][()], values)
        assert {name: list(h5["subdomains"][name]["span_inds"][()])
                for name in h5["subdomains"]} == example["SUBDOMAINS"]
    with h5py.File(tmp_path / "frequencies.h5", "r") as h5:
        assert list(h5["frequency/freqs"][()]) == example["FREQUENCIES"]


# --------------------------------------------------------------------------
# The README's call, run as the README says, on the worked example's files


def readme_python_blocks(section: str) -> list[Block]:
    """The Python blocks of the README section headed `## <section>`."""
    text = README.read_text()
    start = text.index(f"\n## {section}\n")
    end = text.find("\n## ", start + 1)
    return [b for b in read_blocks(text[start:end if end >= 0 else None]) if b.lang == "python"]


def write_worked_example(folder: pathlib.Path, **changes) -> pathlib.Path:
    """The worked example's three input files in folder/examples/output, as
    `bash scripts/run-example.sh` leaves them; `changes` replace top-level
    keys of its description."""
    worked = next(s for s in SNIPPETS if s.block.kind == "description")
    output = folder / "examples" / "output"
    output.mkdir(parents=True)
    (output / "simulation.json").write_text(json.dumps(dict(json.loads(worked.block.text),
                                                            **changes)))
    run_python(worked.inputs, output)
    return output


def run_readme_call(folder: pathlib.Path) -> subprocess.CompletedProcess:
    (call,) = readme_python_blocks("The call")
    script = folder / "call.py"
    script.write_text(call.text)
    return subprocess.run([PYTHON, str(script)], cwd=folder, capture_output=True, text=True,
                          timeout=300)


def test_readme_call_computes_the_example_request(tmp_path):
    """The call of the README, in its worker, writes what `_gencoeffs` writes
    for the example's files, and the README's reading lines read it."""
    output = write_worked_example(tmp_path)
    done = run_readme_call(tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    direct = run_gencoeffs(output / "simulation.json", output / "input.h5",
                           output / "frequencies.h5", tmp_path / "direct.h5", 0)
    assert direct.ok, direct.describe()
    got = read_output(output / "coefficients.h5")
    want = read_output(tmp_path / "direct.h5")
    assert [g.name for g in got] == [w.name for w in want] == ["left", "right"]
    for g, w in zip(got, want):
        assert g.eps.shape == (2, 10, 20, 10, 9)
        np.testing.assert_array_equal(g.eps, w.eps)
        np.testing.assert_array_equal(g.mu, w.mu)
    (reading,) = readme_python_blocks("Inputs and output")
    run_python(reading, tmp_path, COMPLEX_CHECK)


def test_readme_call_survives_the_internal_error_exit(tmp_path):
    """An unknown subpixel method ends the request's process: the README's
    host must outlive it and say that the worker failed."""
    write_worked_example(tmp_path, subpixel_method={
        "dielectric": {"type": "PolarizedAveraging"}, "metal": {"type": "Staircasing"},
        "pec": {"type": "NoSuchMethod"}, "lossy_metal": {"type": "Staircasing"},
        "pmc": {"type": "Staircasing"}})
    done = run_readme_call(tmp_path)
    assert FATAL_MESSAGE in done.stderr, done.stderr
    assert done.returncode == 1
    assert done.stderr.rstrip().endswith(
        "_gencoeffs failed in its worker (exit status 1); the reason is on standard error"), (
        done.stderr)
    assert not (tmp_path / "examples" / "output" / "coefficients.h5").exists()


# --------------------------------------------------------------------------
# The scheme comparison that the docs quote


def test_scheme_comparison_finds_a_flat_face_exact_by_the_analytic_schemes():
    """A small run of benchmarks/compare_schemes.py: the schemes 0 and 1 match
    its lattice count on a flat face (as the docs say), and the sampled one
    does not quite."""
    done = subprocess.run([PYTHON, str(ROOT / "benchmarks" / "compare_schemes.py"), "--cells",
                           "8", "--scenes", "flat"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    rows = {int(fields[1]): [float(v) for v in fields[3:5]]
            for fields in (line.split() for line in done.stdout.splitlines())
            if len(fields) == 6 and fields[0] == "flat"}
    assert sorted(rows) == [0, 1, 2], done.stdout
    for scheme in (0, 1):
        assert rows[scheme][1] < 5e-4, done.stdout   # max |err|
    assert rows[2][1] > 1e-3, done.stdout
