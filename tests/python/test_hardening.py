"""Requests that cannot be right end the documented way, and nothing else.

One table of cases, one checker: each row builds a request (its three input
files) and names the outcome it must have: the RuntimeError with the reason on
standard error, the internal-error exit, or success. Whatever the outcome, the
checker also asks that every input file is unchanged byte for byte, that a
failed request leaves no file beside the inputs (neither `file_out` nor an
unfinished one), and that a success holds only finite values.
"""

from __future__ import annotations

import dataclasses
import json
import pathlib
from typing import Callable, Optional, Sequence

import h5py
import numpy as np
import pytest

from vexlam_fixtures import (FATAL_MESSAGE, IDENTITY_TENSOR, MEDIUM_INDEX_BACKGROUND, Case, box,
                             cylinder, medium, sphere)


@dataclasses.dataclass
class Outcome:
    kind: str                                # "rejected", "fatal" or "ok"
    stderr: Sequence[str] = ()               # parts of the standard error text, in any order
    output: Optional[Callable[[list], None]] = None  # further checks of a success's output


def rejected(*parts: str) -> Outcome:
    return Outcome("rejected", parts)


FATAL = Outcome("fatal")


def ok(output: Optional[Callable[[list], None]] = None) -> Outcome:
    return Outcome("ok", (), output)


def _snapshot(folder: pathlib.Path) -> dict:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir()) if p.is_file()}


def check_request(case: Case, expected: Outcome) -> None:
    """Runs the request whose files the builder wrote and checks it ended as
    expected, with the inputs untouched and no stray or non-finite result."""
    inputs = _snapshot(case.dir)
    assert case.out_path.name not in inputs
    result = case.run(write=False)
    if expected.kind == "rejected":
        assert result.rejected, result.describe()
    elif expected.kind == "fatal":
        assert result.fatal, result.describe()
    else:
        assert result.ok, result.describe()
    for part in expected.stderr:
        assert part in result.stderr, result.describe()

    after = _snapshot(case.dir)
    for name, data in inputs.items():
        assert after.get(name) == data, f"input file {name} changed"
    stray = sorted(set(after) - set(inputs) - ({case.out_path.name} if result.ok else set()))
    assert not stray, f"files left beside the inputs: {stray}"
    if result.ok:
        groups = case.output()
        for group in groups:
            assert np.all(np.isfinite(group.eps)) and np.all(np.isfinite(group.mu)), group.name
        if expected.output is not None:
            expected.output(groups)


# --------------------------------------------------------------------------
# Request builders: each edits a fresh case and writes its input files.

DEEP = 100000  # nesting levels: about 200 kB of brackets


def _with_placeholder(case: Case, text: str) -> None:
    """Writes the case with the JSON string "@@" replaced by raw text."""
    case.spec = json.dumps(case.spec).replace('"@@"', text)
    case.write()


def deep_type(opening: str, closing: str, inner: str = "") -> Callable[[Case], None]:
    def build(case: Case) -> None:
        case.add_structure(box(), case.add_medium(medium(2.0)))
        case.spec["struct_list"][0]["type"] = "@@"
        _with_placeholder(case, opening * DEEP + inner + closing * DEEP)
    return build


def deep_unknown_key(case: Case) -> None:
    case.add_structure(box(), case.add_medium(medium(2.0)))
    case.spec["nested"] = "@@"
    _with_placeholder(case, '{"a":[' * DEEP + '"Infinity"' + "]}" * DEEP)


def infinity_beside_fully_anisotropic(case: Case) -> None:
    aniso = case.add_medium({"type": "FullyAnisotropic", "permittivity": [2, 0, 0, 0, 3, 0, 0, 0, 4],
                             "conductivity": [0] * 9})
    case.add_structure(box(size=(4, 4, 4)), aniso)
    case.add_structure(sphere(radius=0.6), case.add_medium(medium("Infinity")))
    case.write()


def with_structure(geometry: dict, entry: Optional[dict] = None,
                   mat_index: Optional[int] = None) -> Callable[[Case], None]:
    def build(case: Case) -> None:
        index = case.add_medium(entry if entry is not None else medium(4.0, 0.01))
        case.add_structure(geometry, index if mat_index is None else mat_index)
        case.write()
    return build


def grid_x(values: Sequence[float]) -> Callable[[Case], None]:
    def build(case: Case) -> None:
        case.add_structure(box(), case.add_medium(medium(4.0)))
        case.grid[0] = np.asarray(values, dtype=np.float64)
        case.subdomains = {"s": [0, len(values) - 1, 0, 4, 0, 4]}
        case.write()
    return build


def frequencies(values: Sequence[float], dtype=np.float64) -> Callable[[Case], None]:
    def build(case: Case) -> None:
        case.add_structure(box(), case.add_medium(medium(4.0, 0.01)))
        case.write()
        with h5py.File(case.freq_path, "w") as h5:
            h5.create_group("frequency").create_dataset("freqs",
                                                        data=np.asarray(values, dtype=dtype))
    return build


def _vacuum(groups: list) -> None:
    for group in groups:
        assert np.all(group.eps == IDENTITY_TENSOR), group.name


GRID_X = '"/grid/x": boundary '
FREQS = 'dataset "/frequency/freqs"'
NOT_A_FREQUENCY = "every frequency must be a finite number of hertz above 0"
NO_MEDIUM = "is neither a medium position (0 to 65529) nor one of the codes"
FLOAT_RANGE = "is outside the single-precision range"

CASES = [
    # A "type" nested 100000 deep is described by a bounded excerpt; the
    # document itself parses and is released without recursion.
    pytest.param(deep_type("[", "]"),
                 rejected("Error: unsupported or malformed geometry type '" + "[" * 64 + "...'.\n",
                          "type='<array>'): unsupported or malformed geometry"),
                 id="type-array-nested-100000-deep"),
    pytest.param(deep_type('{"k":', "}", "0"),
                 rejected("Error: unsupported or malformed geometry type '{\"k\":{\"k\":",
                          "type='<object>'): unsupported or malformed geometry"),
                 id="type-object-nested-100000-deep"),
    pytest.param(deep_unknown_key, ok(), id="unknown-key-nested-100000-deep"),
    # The single-precision determinant of the full-tensor path overflows.
    # (The exit itself is pinned by the engine's own test; here it still
    # leaves the output file that it had created.)
    pytest.param(infinity_beside_fully_anisotropic, FATAL, id="infinity-beside-fully-anisotropic",
                 marks=pytest.mark.xfail(strict=True, reason="the internal-error exit does not "
                                                             "remove the output file yet")),
    pytest.param(grid_x([1.0, 0.5, 0.0, -0.5, -1.0]),
                 rejected(GRID_X + "1 (0.5) is not above boundary 0 (1)"), id="grid-decreasing"),
    pytest.param(grid_x([-1.0, -0.5, -0.5, 0.5, 1.0]),
                 rejected(GRID_X + "2 (-0.5) is not above boundary 1 (-0.5)"),
                 id="grid-repeated-boundary"),
    pytest.param(grid_x([-1.0, np.nan, 0.0, 1.0]), rejected(GRID_X + "1 reads as nan"),
                 id="grid-nan"),
    pytest.param(grid_x([-1.0, 0.0, np.inf]), rejected(GRID_X + "2 reads as inf"), id="grid-inf"),
    pytest.param(frequencies([1e14, 0.0]), rejected(FREQS, "value 1 reads as 0;", NOT_A_FREQUENCY),
                 id="frequency-zero"),
    pytest.param(frequencies([np.nan]), rejected(FREQS, "value 0 reads as nan;"),
                 id="frequency-nan"),
    pytest.param(frequencies([1e14, np.inf]), rejected(FREQS, "value 1 reads as inf;"),
                 id="frequency-inf"),
    pytest.param(frequencies([-2e14]), rejected(FREQS, "value 0 reads as -2e+14;"),
                 id="frequency-negative"),
    pytest.param(frequencies([True, True], dtype=bool),
                 rejected(FREQS + " holds enumeration values"), id="frequency-boolean-dataset"),
    pytest.param(with_structure(box(), medium(1e39)),
                 rejected("medium_list[0].permittivity: the number 1e+39 " + FLOAT_RANGE),
                 id="permittivity-beyond-float"),
    pytest.param(with_structure(box(), medium(4.0, -1e300)),
                 rejected("medium_list[0].conductivity: the number -1e+300 " + FLOAT_RANGE),
                 id="conductivity-beyond-float"),
    pytest.param(with_structure(box(), medium("Infinity")), ok(), id="permittivity-infinity-is-1e20"),
    pytest.param(with_structure(box(), mat_index=-1),
                 rejected('struct_list[0]: "mat_index" -1 ' + NO_MEDIUM), id="mat-index-negative"),
    pytest.param(with_structure(box(), mat_index=2**31 - 1),
                 rejected('struct_list[0]: "mat_index" 2147483647 ' + NO_MEDIUM),
                 id="mat-index-int32-max"),
    pytest.param(with_structure(box(), mat_index=0xFFFF),
                 rejected('struct_list[0]: "mat_index" 65535 ' + NO_MEDIUM), id="mat-index-none-code"),
    pytest.param(with_structure(box(), mat_index=MEDIUM_INDEX_BACKGROUND), ok(_vacuum),
                 id="mat-index-background-code"),
    # A negative radius holds nothing: the result is vacuum, as for a box of
    # negative span.
    pytest.param(with_structure(sphere(radius=-0.4)), ok(_vacuum), id="sphere-negative-radius"),
    pytest.param(with_structure(cylinder(radius=-0.4)), ok(_vacuum),
                 id="cylinder-negative-radius"),
    pytest.param(with_structure(cylinder(radius=-0.4, sidewall_angle=0.1)), ok(_vacuum),
                 id="slanted-cylinder-negative-radius"),
    pytest.param(with_structure(box(size=(-0.8, 0.8, 0.8))), ok(_vacuum), id="box-negative-span"),
]


@pytest.mark.parametrize("build, expected", CASES)
def test_request_ends_as_documented(case, build, expected):
    build(case)
    check_request(case, expected)
