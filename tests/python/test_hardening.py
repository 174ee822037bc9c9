"""Requests that cannot be right end the documented way, and nothing else.

One table of cases, one checker (request_checks.py): each row builds a
request (its input files, and where the call differs from the case's own
paths, the call itself) and names the outcome it must have: the RuntimeError
with the reason on standard error, the internal-error exit, MemoryError, or
success; after a failure every file around the request is as it was.

A new fault class is one more `pytest.param(build, outcome, id=...)` in CASES.
"""

from __future__ import annotations

import dataclasses
import json
import os
import pathlib
import resource
import stat
from typing import Callable, Optional, Sequence

import numpy as np
import pytest

from request_checks import (EARLIER_OUTPUT, FATAL, MEMORY, Request, check_request, ok,
                            rejected)
from vexlam_fixtures import (DRIVER_REJECTED_MESSAGE, IDENTITY_TENSOR, MEDIUM_INDEX_BACKGROUND,
                             Case, box, cylinder, medium, sphere, uniform_axis, write_frequencies)

# --------------------------------------------------------------------------
# Request builders: each edits a fresh case and writes its input files; it
# returns the call when that differs from the case's own paths.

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


def infinity_beside_fully_anisotropic(case: Case, **changes) -> Request:
    """The single-precision determinant of the full-tensor path overflows: the
    internal-error exit in the middle of the output. Subdomain "a_corner",
    away from the sphere, is computed and written first; "b_all" fails."""
    aniso = case.add_medium({"type": "FullyAnisotropic", "permittivity": [2, 0, 0, 0, 3, 0, 0, 0, 4],
                             "conductivity": [0] * 9})
    case.add_structure(box(size=(4, 4, 4)), aniso)
    case.add_structure(sphere(radius=0.6), case.add_medium(medium("Infinity")))
    case.subdomains = {"a_corner": [0, 1, 0, 1, 0, 1], "b_all": [0, 4, 0, 4, 0, 4]}
    case.write()
    return Request.of(case, **changes)


def long_texts(type_text: str, name: str) -> Callable[[Case], None]:
    """One structure whose geometry "type" and "name" are these texts."""
    def build(case: Case) -> None:
        case.add_structure({"type": type_text}, case.add_medium(medium(2.0)), name=name)
        case.write()
    return build


def json_bytes(text: bytes) -> Callable[[Case], None]:
    """The default request whose simulation description is these bytes."""
    def build(case: Case) -> None:
        case.write()
        case.json_path.write_bytes(text)
    return build


def json_in_folder(*folders: str) -> Callable[[Case], Request]:
    """The call with a `json_file` holding [1, 2] (not an object) in these
    nested folders of the case's folder."""
    def build(case: Case) -> Request:
        folder = case.dir.joinpath(*folders)
        folder.mkdir(parents=True)
        (folder / "simulation.json").write_text("[1, 2]")
        return plain(case, json_file=str(folder / "simulation.json"))
    return build


def with_setting(key: str, value) -> Callable[[Case], None]:
    """The default request with one top-level key of the description set."""
    def build(case: Case) -> None:
        case.spec[key] = value
        case.write()
    return build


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
        write_frequencies(case.freq_path, values, dtype)
    return build


def _vacuum(groups: list) -> None:
    for group in groups:
        assert np.all(group.eps == IDENTITY_TENSOR), group.name


def plain(case: Case, **changes) -> Request:
    """The default request (vacuum), with `changes` to the call."""
    case.write()
    return Request.of(case, **changes)


def _limit_address_space() -> None:
    limit = 1536 * 1024 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def runs_out_of_memory(case: Case, **changes) -> Request:
    """1000 x 1000 x 100 cells need far more than a 1.5 GiB address space;
    the coefficients are allocated once the output file exists."""
    case.set_grid(uniform_axis(0, 1, 1000), uniform_axis(0, 1, 1000), uniform_axis(0, 1, 100))
    case.subdomains = {"huge": [0, 1000, 0, 1000, 0, 100]}
    case.freqs = [1e14]
    case.write()
    return Request.of(case, preexec_fn=_limit_address_space, **changes)


def _limit_file_size() -> None:
    limit = 256 * 1024
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def cannot_write_a_dataset(case: Case) -> Request:
    """16^3 cells x 2 frequencies x 72 bytes = 590 kB per dataset, beyond the
    file size limit (the interpreter ignores SIGXFSZ, so the write fails)."""
    case.set_grid(uniform_axis(0, 1, 16), uniform_axis(0, 1, 16), uniform_axis(0, 1, 16))
    case.subdomains = {"big": [0, 16, 0, 16, 0, 16]}
    case.write()
    return Request.of(case, preexec_fn=_limit_file_size)


def cannot_create_a_group(case: Case) -> None:
    """Two subdomain names that agree in their first 1023 bytes meet in one
    output group name: the second group cannot be created."""
    stem = "g" * 1023
    case.subdomains = {stem + "a": [0, 1, 0, 1, 0, 1], stem + "b": [0, 1, 0, 1, 0, 1]}
    case.write()


def make_directory(path: pathlib.Path) -> str:
    """A folder at path (with one file, so it is not empty) in place of
    whatever was there."""
    if path.exists():
        path.unlink()
    path.mkdir()
    (path / "inside.txt").write_text("kept\n")
    return str(path)


def make_fifo(path: pathlib.Path) -> str:
    if path.exists():
        path.unlink()
    os.mkfifo(path)
    return str(path)


def make_null_device(path: pathlib.Path) -> str:
    """A character device node like /dev/null, but private to the folder: a
    regression that replaced or removed `file_out` must not take the
    machine's own /dev/null with it."""
    try:
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    except PermissionError:
        pytest.skip("device nodes cannot be made here")
    return str(path)


def make_link(link: pathlib.Path, target: str) -> str:
    os.symlink(target, link)
    return str(link)


def input_as(role: str, make: Callable[[pathlib.Path], str]) -> Callable[[Case], Request]:
    """The default request with the input `role` ("json_file", "hdf5_file",
    "frequency_file") replaced by what make() puts at its path."""
    def build(case: Case) -> Request:
        request = plain(case)
        return dataclasses.replace(request, **{role: make(pathlib.Path(getattr(request, role)))})
    return build


def output_as(make: Callable[[Case], str]) -> Callable[[Case], Request]:
    """The default request with `file_out` what make() puts in the folder."""
    def build(case: Case) -> Request:
        return plain(case, file_out=make(case))
    return build


def output_through_a_link(case: Case) -> Request:
    target = case.dir / "linked_output.h5"
    target.write_bytes(EARLIER_OUTPUT)
    return plain(case, file_out=make_link(case.out_path, target.name))


GRID_X = '"/grid/x": boundary '
FREQS = 'dataset "/frequency/freqs"'
NOT_A_FREQUENCY = "every frequency must be a finite number of hertz above 0"
NO_MEDIUM = "is neither a medium position (0 to 65529) nor one of the codes"
FLOAT_RANGE = "is outside the single-precision range"
NOT_REGULAR = "it is {kind}, not a regular file"
DIRECTORY = NOT_REGULAR.format(kind="a directory")
FIFO = NOT_REGULAR.format(kind="a named pipe (FIFO)")

CASES = [
    # Success replaces what file_out held, even an input, even through a link.
    pytest.param(plain, ok(_vacuum), id="ok-replaces-earlier-output"),
    pytest.param(lambda case: plain(case, file_out=str(case.hdf5_path)), ok(_vacuum),
                 id="ok-output-is-the-hdf5-input"),
    pytest.param(output_through_a_link, ok(_vacuum), id="ok-output-through-a-link"),
    # The internal-error exit, before the output exists and in its middle.
    pytest.param(lambda case: plain(case, subpixel_scheme=3), FATAL, id="fatal-before-output"),
    pytest.param(infinity_beside_fully_anisotropic, FATAL, id="infinity-beside-fully-anisotropic"),
    pytest.param(lambda case: infinity_beside_fully_anisotropic(case,
                                                                file_out=str(case.hdf5_path)),
                 FATAL, id="fatal-while-writing-over-the-hdf5-input"),
    # Allocation failure once the output file exists.
    pytest.param(runs_out_of_memory, MEMORY, id="memory-after-output-created"),
    pytest.param(lambda case: runs_out_of_memory(case, file_out=str(case.hdf5_path)), MEMORY,
                 id="memory-over-the-hdf5-input"),
    # The output cannot be written.
    pytest.param(cannot_write_a_dataset, rejected('"{out}"'), id="dataset-write-fails"),
    pytest.param(cannot_create_a_group, rejected('"{out}"'), id="group-cannot-be-created"),
    # file_out that cannot take a file: refused before any work.
    pytest.param(output_as(lambda case: make_null_device(case.out_path)),
                 rejected('"{out}"', NOT_REGULAR.format(kind="a character device")),
                 id="output-null-device"),
    pytest.param(output_as(lambda case: make_directory(case.out_path)),
                 rejected('"{out}"', DIRECTORY), id="output-directory"),
    pytest.param(output_as(lambda case: make_fifo(case.out_path)), rejected('"{out}"', FIFO),
                 id="output-fifo"),
    pytest.param(output_as(lambda case: make_link(case.out_path, "nothing_here.h5")),
                 rejected('"{out}"', "symbolic link that leads to no file"),
                 id="output-dangling-link"),
    pytest.param(output_as(lambda case: make_link(case.out_path,
                                                  make_directory(case.dir / "folder"))),
                 rejected('"{out}"', "symbolic link to a directory"),
                 id="output-link-to-a-directory"),
    # Inputs that are not regular files: refused with their name, never opened.
    pytest.param(input_as("json_file", make_directory),
                 rejected('"{json}"', DIRECTORY, ends=DRIVER_REJECTED_MESSAGE),
                 id="json-directory"),
    pytest.param(input_as("json_file", make_fifo),
                 rejected('"{json}"', FIFO, ends=DRIVER_REJECTED_MESSAGE), id="json-fifo"),
    pytest.param(input_as("hdf5_file", make_directory), rejected('"{hdf5}"', DIRECTORY),
                 id="hdf5-directory"),
    pytest.param(input_as("hdf5_file", make_fifo), rejected('"{hdf5}"', FIFO), id="hdf5-fifo"),
    pytest.param(input_as("frequency_file", make_directory), rejected('"{freq}"', DIRECTORY),
                 id="frequency-directory"),
    pytest.param(input_as("frequency_file", make_fifo), rejected('"{freq}"', FIFO),
                 id="frequency-fifo"),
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
    # A long "type" text and a long structure name are cut like every other
    # quoted value.
    pytest.param(long_texts("T" * 1000000, "wg"),
                 rejected("Error: unsupported or malformed geometry type '" + "T" * 64 + "...'.\n",
                          "(name='wg', type='" + "T" * 64 + "...'): unsupported"),
                 id="type-of-a-million-bytes"),
    pytest.param(long_texts("Foo", "a" + "\u00e9" * 500000),
                 rejected("(name='a" + "\u00e9" * 31 + "...', type='Foo'): unsupported"),
                 id="name-of-a-million-bytes-cut-between-characters"),
    # Control characters and bytes that are not UTF-8 are escaped, so a
    # rejection line stays one line of valid UTF-8; its own quotes stay.
    pytest.param(long_texts("Fo\no", 'wg\r\n"A"\u2028'),
                 rejected("Error: unsupported or malformed geometry type 'Fo\\no'.\n",
                          "(name='wg\\r\\n\"A\"\\u2028', type='Fo\\no'): unsupported"),
                 id="texts-with-line-breaks"),
    pytest.param(json_bytes(b'{"struct_list": [{"name": "\xff\x01'),
                 rejected('"{json}" is not valid JSON: ',
                          "last read: '\"\\xff'.\n", ends=DRIVER_REJECTED_MESSAGE),
                 id="json-with-a-byte-that-is-not-utf8"),
    # The JSON file's own path is escaped like every other path, and a long
    # one is cut in its middle, keeping the file's name.
    pytest.param(json_in_folder('x\nError: injected "q"\t\u2028'),
                 rejected('Error: the simulation specification "{dir}/x\\nError: injected '
                          '\\"q\\"\\t\\u2028/simulation.json" is not a JSON object but an array of 2 '
                          'elements.\n', ends=DRIVER_REJECTED_MESSAGE),
                 id="json-in-a-folder-with-a-line-break"),
    pytest.param(json_in_folder(*["f" * 200] * 17),
                 rejected('/' + 'f' * 100, '.../simulation.json" is not a JSON object but an array '
                          'of 2 elements.\n', ends=DRIVER_REJECTED_MESSAGE),
                 id="json-at-a-path-of-3450-bytes"),
    # A geometry "type" that is not a string is shown as its JSON text, its
    # strings escaped.
    pytest.param(long_texts(["\u2028", "\u202e"], "wg"),
                 rejected("Error: unsupported or malformed geometry type '[\"\\u2028\",\"\\u202e\"]'.\n"),
                 id="type-an-array-of-controls"),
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
    # The largest float as it is printed rounds to it; the next float text
    # rounds to infinity.
    pytest.param(with_setting("run_time", 3.4028235e38), ok(),
                 id="float-setting-largest-float-as-printed"),
    pytest.param(with_setting("run_time", 3.4028236e38),
                 rejected("run_time: the number 3.4028236e+38 " + FLOAT_RANGE),
                 id="float-setting-rounding-to-infinity"),
    pytest.param(with_structure(box(), medium(3.4028236e38)),
                 rejected("medium_list[0].permittivity: the number 3.4028236e+38 " + FLOAT_RANGE),
                 id="permittivity-rounding-to-infinity"),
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
    request = build(case) or Request.of(case)
    check_request(case, request, expected)
