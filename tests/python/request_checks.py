"""The checker of a request's ending, shared by the tables of requests that
must end the documented way: each row builds a request and names its
outcome, the RuntimeError with the reason on standard error, the
internal-error exit with its reason line, MemoryError, or success. Before
the call, `file_out` already holds an earlier result (unless the row put
something else there). The child runs with a time limit, so a call that
blocks fails instead of hanging. Whatever the outcome, the checker asks:

- after a failure, every file in the folder is byte for byte what it was
  (the inputs and the earlier output alike) and nothing was added or removed:
  no output, no unfinished file;
- after a success, only the output changed, it holds finite values of the
  expected shape, and no unfinished file is left;
- after a failure, every line of the module's own (those that start with
  "Error") is, in the raw bytes of standard error, one line of valid UTF-8
  without a raw control or bidirectional character.
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import pathlib
import re
import stat
from typing import Callable, Optional, Pattern, Sequence, Union

import numpy as np

from vexlam_fixtures import FATAL_MESSAGE, Case, read_output, run_gencoeffs

#: What `file_out` holds before the call: a failure must keep it.
EARLIER_OUTPUT = b"an earlier result that a failed request must keep\n"

#: Seconds a request may take; a call blocked on a named pipe fails here.
TIME_LIMIT = 120


@dataclasses.dataclass
class Outcome:
    kind: str                                # "rejected", "fatal", "memory" or "ok"
    stderr: Sequence[str] = ()               # parts of the standard error text, in any order
    output: Optional[Callable[[list], None]] = None  # further checks of a success's output
    stderr_ends: Optional[str] = None        # the required end of the standard error text
    reason: Union[str, Pattern, None] = None  # the internal-error exit's reason line


def rejected(*parts: str, ends: Optional[str] = None) -> Outcome:
    """The documented RuntimeError. Each text may name the request's paths
    as {json}, {hdf5}, {freq} and {out}, and the case's folder as {dir}."""
    return Outcome("rejected", parts, None, ends)


FATAL = Outcome("fatal")


def fatal(reason: Union[str, Pattern]) -> Outcome:
    """The internal-error exit after the line "Error: <reason>": the reason
    as exact text (it may name the request's paths as {json}, {hdf5}, {freq}
    and {out}), or a compiled pattern that the whole reason must match."""
    return Outcome("fatal", reason=reason)
MEMORY = Outcome("memory")


def ok(output: Optional[Callable[[list], None]] = None) -> Outcome:
    return Outcome("ok", (), output)


@dataclasses.dataclass
class Request:
    """The arguments of one call (paths as str) and how its child starts."""
    json_file: str
    hdf5_file: str
    frequency_file: str
    file_out: str
    subpixel_scheme: int = 0
    preexec_fn: Optional[Callable[[], None]] = None

    @staticmethod
    def of(case: Case, **changes) -> "Request":
        """The call on the case's own files, with `changes` to its fields."""
        request = Request(str(case.json_path), str(case.hdf5_path), str(case.freq_path),
                          str(case.out_path))
        return dataclasses.replace(request, **changes)

    def substitute(self, text: str) -> str:
        """`text` with {json}, {hdf5}, {freq} and {out} replaced by the
        paths of the call and {dir} by the folder of the HDF5 input (the
        case's own folder)."""
        for key, path in (("{json}", self.json_file), ("{hdf5}", self.hdf5_file),
                          ("{freq}", self.frequency_file), ("{out}", self.file_out),
                          ("{dir}", os.path.dirname(self.hdf5_file))):
            text = text.replace(key, path)
        return text


def snapshot(folder: pathlib.Path) -> dict:
    """Every entry below folder: a regular file by its content hash, a link
    by where it points, anything else by its kind. Only regular files are
    opened (a named pipe would block)."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = pathlib.Path(root, name)
            info = os.lstat(path)
            key = str(path.relative_to(folder))
            if stat.S_ISREG(info.st_mode):
                entries[key] = ("file", hashlib.sha256(path.read_bytes()).hexdigest())
            elif stat.S_ISLNK(info.st_mode):
                entries[key] = ("link", os.readlink(path))
            else:
                entries[key] = ("kind", stat.S_IFMT(info.st_mode), info.st_rdev)
    return entries


#: What no message line holds raw: the C0 controls, DEL, the C1 controls,
#: the line and paragraph separators and the bidirectional controls.
RAW_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]")


def check_message_lines(result) -> None:
    """Each line of standard error that starts with "Error" is valid UTF-8
    in its raw bytes and holds none of RAW_CONTROL."""
    raw = result.stderr_bytes
    if raw.endswith(FATAL_MESSAGE.encode()):
        raw = raw[:-len(FATAL_MESSAGE.encode())]
    for line in raw.split(b"\n"):
        if not line.startswith(b"Error"):
            continue
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            raise AssertionError(f"not UTF-8: {line!r}\n{result.describe()}") from None
        found = RAW_CONTROL.search(text)
        assert found is None, f"raw {found.group()!r} in {text!r}\n{result.describe()}"


def check_outcome(result, request: Request, expected: Outcome) -> None:
    if expected.kind == "rejected":
        assert result.rejected, result.describe()
        assert FATAL_MESSAGE not in result.stderr, result.describe()
    elif expected.kind == "fatal":
        assert result.fatal, result.describe()
        if expected.reason is not None:
            check_reason(result, request, expected.reason)
    elif expected.kind == "memory":
        assert result.completed and result.exc_type == "MemoryError", result.describe()
    elif expected.kind == "ok":
        assert result.ok, result.describe()
    else:
        raise ValueError(f"unknown outcome {expected.kind!r}")
    if expected.kind in ("rejected", "fatal"):
        check_message_lines(result)
    for part in expected.stderr:
        assert request.substitute(part) in result.stderr, result.describe()
    if expected.stderr_ends is not None:
        assert result.stderr.endswith(request.substitute(expected.stderr_ends)), result.describe()


# The longest reason line accepted, in bytes: every quoted input text is
# bounded on its own, so a line stays far below the exit's 16 KiB buffer.
MAX_REASON_LINE_BYTES = 2048


def check_reason(result, request: Request, reason: Union[str, Pattern]) -> None:
    """The exit's standard error ends with exactly one reason line and the
    fixed message; whatever came before (another message, the HDF5 library's
    report) ends with a newline. The reason line is the only line of standard
    error that starts with "Error: ", is valid UTF-8 (the runner shows bytes
    that are not as U+FFFD) and is bounded."""
    lines = result.stderr[:-len(FATAL_MESSAGE)].split("\n")
    assert len(lines) >= 2 and lines[-1] == "", result.describe()
    line = lines[-2]
    assert line.startswith("Error: "), result.describe()
    assert sum(text.startswith("Error: ") for text in lines) == 1, result.describe()
    assert "\ufffd" not in line, result.describe()
    assert len(line.encode()) <= MAX_REASON_LINE_BYTES, result.describe()
    shown = line[len("Error: "):]
    if isinstance(reason, str):
        assert shown == request.substitute(reason), result.describe()
    else:
        assert reason.fullmatch(shown), result.describe()


def check_output(case: Case, target: pathlib.Path, expected: Outcome) -> None:
    groups = read_output(target)
    assert [g.name for g in groups] == sorted(case.subdomains)
    for group in groups:
        x0, x1, y0, y1, z0, z1 = case.subdomains[group.name]
        shape = (len(case.freqs), x1 - x0, y1 - y0, z1 - z0, 9)
        assert group.eps.shape == shape and group.mu.shape == shape, group.name
        assert np.all(np.isfinite(group.eps)) and np.all(np.isfinite(group.mu)), group.name
    if expected.output is not None:
        expected.output(groups)


def check_request(case: Case, request: Request, expected: Outcome) -> None:
    """Runs the request and checks that it ended as expected with every file
    around it sound."""
    if request.file_out == str(case.out_path) and not os.path.lexists(case.out_path):
        case.out_path.write_bytes(EARLIER_OUTPUT)
    before = snapshot(case.dir)
    result = run_gencoeffs(request.json_file, request.hdf5_file, request.frequency_file,
                           request.file_out, request.subpixel_scheme, timeout=TIME_LIMIT,
                           preexec_fn=request.preexec_fn)
    after = snapshot(case.dir)

    check_outcome(result, request, expected)
    assert not [name for name in after if ".unfinished-" in name], after
    if expected.kind != "ok":
        assert after == before
        return
    target = pathlib.Path(os.path.realpath(request.file_out))
    key = str(target.relative_to(case.dir.resolve()))
    assert after[key][0] == "file"
    assert {k: v for k, v in after.items() if k != key} == \
        {k: v for k, v in before.items() if k != key}
    check_output(case, target, expected)
