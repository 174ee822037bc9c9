"""The module record and the argument handling of `_gencoeffs`."""

import json
import subprocess

import pytest

from vexlam_fixtures import (FATAL_MESSAGE, PYTHON, RUNTIME_ERROR_MESSAGE, run_gencoeffs,
                             run_python_call)


def sources(case, replace=None):
    """The five arguments of a valid request as Python source texts; replace
    maps a position to the source text of another argument object."""
    case.write()
    texts = [repr(str(p)) for p in (case.json_path, case.hdf5_path, case.freq_path,
                                    case.out_path)] + ["0"]
    for position, text in (replace or {}).items():
        texts[position] = text
    return texts


def call(texts, **kw):
    return run_python_call("(" + ", ".join(texts) + ",)", **kw)


def test_module_and_method_records(tmp_path):
    code = ("import json, vexlam_extras._isolated_extension as m; print(json.dumps(["
            "m.__name__, m.__doc__, m._gencoeffs.__doc__, m._gencoeffs.__name__, "
            "sorted(n for n in dir(m) if not n.startswith('__'))]))")
    proc = subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, timeout=60,
                          cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    name, doc, method_doc, method_name, members = json.loads(proc.stdout)
    assert name == "vexlam_extras._isolated_extension"
    assert doc == "Subprocess-only feature extension for Vexlam extras."
    assert method_doc == "Run local subpixel gencoeffs."
    assert method_name == "_gencoeffs"
    assert members == ["_gencoeffs"]


def test_successful_call_returns_none_by_position_and_by_keyword(case):
    for keywords in (False, True):
        case.out_path.unlink(missing_ok=True)
        result = case.run(keywords=keywords)
        assert result.ok, result.describe()
        assert case.out_path.exists()


@pytest.mark.parametrize("position,name", [(0, "json_file"), (1, "hdf5_file"),
                                           (2, "frequency_file"), (3, "file_out")])
@pytest.mark.parametrize("bad", ["b'x.json'", "pathlib.Path('x.json')", "None", "3"])
def test_path_that_is_not_a_str_raises_type_error_naming_it(case, position, name, bad):
    result = call(sources(case, {position: bad}))
    assert result.exc_type == "TypeError", result.describe()
    assert result.exc_message == f"Argument '{name}' must be a string."
    assert not case.out_path.exists()


def test_only_the_first_offending_argument_is_reported(case):
    result = call(sources(case, {1: "b'in.h5'", 3: "b'out.h5'"}))
    assert result.exc_type == "TypeError"
    assert result.exc_message == "Argument 'hdf5_file' must be a string."


def test_str_subclass_counts_as_str(case):
    texts = sources(case)
    texts = [f"StrSub({t})" for t in texts[:4]] + texts[4:]
    result = call(texts)
    assert result.ok, result.describe()


def test_unpaired_surrogate_raises_the_conversion_error_and_stops(case):
    result = call(sources(case, {0: "'\\ud800.json'", 2: "b'f.h5'"}))
    assert result.exc_type == "UnicodeEncodeError", result.describe()
    assert not case.out_path.exists()


def test_path_with_an_embedded_nul_raises_value_error_and_stops(case):
    # The host's UTF-8 conversion refuses a NUL inside the text (as the
    # interpreters that the module targets do), so the request never runs on
    # the shortened path "out.h5".
    result = call(sources(case, {3: repr(str(case.out_path) + "\0.bak")}))
    assert result.exc_type == "ValueError", result.describe()
    assert result.exc_message == "embedded null character"
    assert not case.out_path.exists()
    # Checked with the conversion, before the next argument is examined.
    result = call(sources(case, {0: repr(str(case.json_path) + "\0"), 1: "b'in.h5'"}))
    assert result.exc_type == "ValueError", result.describe()
    assert not case.out_path.exists()


@pytest.mark.parametrize("args,kwargs,fragment", [
    ("('a', 'b', 'c', 'd')", "{}", "gencoeffs"),                       # missing argument
    ("('a', 'b', 'c', 'd', 0)", "{'extra': 1}", "gencoeffs"),          # unexpected keyword
    ("('a', 'b', 'c', 'd', 0, 1)", "{}", "gencoeffs"),                 # too many
    ("('a', 'b', 'c', 'd')", "{'scheme': 0}", "gencoeffs"),            # wrong keyword name
])
def test_parser_errors_are_the_hosts_own(args, kwargs, fragment):
    result = run_python_call(args, kwargs)
    assert result.exc_type == "TypeError", result.describe()
    assert fragment in result.exc_message
    assert FATAL_MESSAGE not in result.stderr


@pytest.mark.parametrize("scheme,exc_type", [("'0'", "TypeError"), ("1.0", "TypeError"),
                                             ("2**31", "OverflowError"),
                                             ("-2**31 - 1", "OverflowError")])
def test_scheme_must_be_a_32_bit_integer(case, scheme, exc_type):
    result = call(sources(case, {4: scheme}))
    assert result.exc_type == exc_type, result.describe()
    assert not case.out_path.exists()


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_valid_schemes_run(case, scheme):
    result = case.run(scheme)
    assert result.ok, result.describe()


@pytest.mark.parametrize("scheme", [-1, 3, 2147483647, -2147483648])
def test_scheme_outside_0_to_2_reaches_the_driver_and_takes_the_fatal_exit(case, scheme):
    result = case.run(scheme)
    assert result.fatal, result.describe()
    assert result.stderr == (f"Error: subpixel_scheme {scheme} is not accepted; it must be 0 "
                             "(adaptive), 1 (always analytic) or 2 (always sampled)\n"
                             + FATAL_MESSAGE)
    assert not case.out_path.exists()


def test_bool_scheme_is_an_integer(case):
    # The host's "i" conversion takes any integer, bool included.
    result = call(sources(case, {4: "True"}))
    assert result.ok, result.describe()


def test_non_zero_driver_result_raises_runtime_error(case):
    case.subdomains = None  # no "/subdomains": the request fails
    result = case.run()
    assert result.rejected, result.describe()
    assert result.exc_message == RUNTIME_ERROR_MESSAGE


def test_run_gencoeffs_helper_passes_paths(case):
    case.write()
    result = run_gencoeffs(case.json_path, case.hdf5_path, case.freq_path, case.out_path, 1)
    assert result.ok, result.describe()
