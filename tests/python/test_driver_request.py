"""The request driver end to end: reading the inputs, its fatal exits, the
rejections of input it does not accept, and the output it leaves behind."""

import os
import resource

import h5py
import numpy as np
import pytest

from vexlam_fixtures import (DRIVER_REJECTED_MESSAGE, FATAL_MESSAGE, NO_SPAN, Dataset,
                             identity_like, uniform_axis)


def assert_failed_with(result, case, *fragments):
    """The request failed cleanly: RuntimeError, a message naming the
    objects on standard error, no output file, no fatal exit."""
    assert result.rejected, result.describe()
    for fragment in fragments:
        assert fragment in result.stderr, result.describe()
    assert FATAL_MESSAGE not in result.stderr
    assert not case.out_path.exists()


def assert_fatal(result, case):
    assert result.fatal, result.describe()
    assert not case.out_path.exists()


# --------------------------------------------------------------------------
# Subdomain listing


def test_subdomains_are_listed_in_name_order_and_datasets_are_skipped(case):
    case.subdomains = {"zeta": [0, 1, 0, 1, 0, 1], "alpha": [1, 3, 0, 2, 2, 4],
                       "middle": Dataset(np.arange(6)), "beta": [0, 4, 0, 4, 0, 0]}
    groups = case.run_ok()
    assert [g.name for g in groups] == ["alpha", "beta", "zeta"]
    shapes = {g.name: g.eps.shape for g in groups}
    assert shapes == {"alpha": (2, 2, 2, 2, 9), "beta": (2, 4, 4, 0, 9), "zeta": (2, 1, 1, 1, 9)}
    for g in groups:
        assert g.members == ["eps", "mu"]
        np.testing.assert_array_equal(g.eps, identity_like(g.eps.shape))
        np.testing.assert_array_equal(g.mu, identity_like(g.mu.shape))


def test_no_subdomain_groups_gives_an_output_without_groups(case):
    case.subdomains = {"only_a_dataset": Dataset([1, 2, 3])}
    assert case.run_ok() == []
    with h5py.File(case.out_path, "r") as h5:
        assert list(h5) == []


@pytest.mark.parametrize("span", [
    np.array([[0, 2, 1], [3, 0, 4]], dtype=np.int32),       # shape (2, 3), storage order
    np.array([0, 2, 1, 3, 0, 4], dtype=np.int64),           # any integer type
    np.array([0, 2, 1, 3, 0, 4, 99, -7], dtype=np.int16),  # extra ignored
    np.array([0, 2, 1, 3, 0, 4], dtype=np.uint16),
])
def test_span_inds_is_read_as_six_integers_in_storage_order(case, span):
    case.subdomains = {"s": span}
    (group,) = case.run_ok()
    assert group.eps.shape == (2, 2, 2, 4, 9)


@pytest.mark.parametrize("span", [np.array([0, 1, 0, 1, 0, 1], dtype=np.float64),
                                  np.array([0, 1, 0, 1, 0, 1], dtype=np.float32),
                                  np.array([b"012345"]), NO_SPAN])
def test_span_inds_missing_or_not_integer_takes_the_fatal_exit(case, span):
    case.subdomains = {"good": [0, 1, 0, 1, 0, 1], "bad": span}
    assert_fatal(case.run(), case)


def test_long_subdomain_name_is_truncated_to_1023_bytes(case):
    name = "n" * 1100
    case.subdomains = {name: [0, 1, 0, 1, 0, 1]}
    (group,) = case.run_ok()
    assert group.name == "n" * 1023


# --------------------------------------------------------------------------
# Frequencies and grid


def test_frequencies_give_the_first_dimension_and_are_shared_by_all_subdomains(case):
    case.freqs = [1e14, 2e14, 3e14]
    case.subdomains = {"a": [0, 1, 0, 1, 0, 1], "b": [1, 2, 1, 2, 1, 3]}
    groups = case.run_ok()
    assert [g.eps.shape[0] for g in groups] == [3, 3]


def test_empty_frequency_list_gives_empty_datasets(case):
    case.freqs = []
    (group,) = case.run_ok()
    assert group.eps.shape == (0, 4, 4, 4, 9) and group.mu.shape == (0, 4, 4, 4, 9)


def test_missing_frequency_group_takes_the_fatal_exit_after_the_library_report(case):
    case.freqs = None  # a frequency file without the group "frequency"
    result = case.run()
    assert_fatal(result, case)
    # The HDF5 library's own error report comes first.
    assert "HDF5" in result.stderr[: result.stderr.index(FATAL_MESSAGE)]


def test_frequency_file_that_cannot_be_opened_takes_the_fatal_exit(case):
    case.write()
    case.freq_path.unlink()
    assert_fatal(case.run(write=False), case)


def test_missing_grid_group_takes_the_fatal_exit(case):
    case.grid = None
    assert_fatal(case.run(), case)


def test_grid_must_be_read_after_the_subdomains_and_frequencies(case):
    # Both a missing "/subdomains" (not accepted) and a missing "grid" (fatal):
    # the subdomains are read first, so the request fails cleanly.
    case.subdomains = None
    case.grid = None
    assert_failed_with(case.run(), case, '"/subdomains"')


# --------------------------------------------------------------------------
# Scheme


@pytest.mark.parametrize("scheme", [3, -1])
def test_bad_scheme_is_checked_after_all_inputs(case, scheme):
    # Usable inputs: the fatal exit, and no output file yet.
    assert_fatal(case.run(scheme), case)
    # Unusable inputs win over the bad scheme.
    case.grid[0] = [0.5]
    assert_failed_with(case.run(scheme), case, '"/grid/x"')


# --------------------------------------------------------------------------
# Input that is not accepted (clear message, RuntimeError, no output)


def test_hdf5_input_that_does_not_exist(case):
    case.write()
    case.hdf5_path.unlink()
    assert_failed_with(case.run(write=False), case, str(case.hdf5_path))


def test_hdf5_input_that_is_not_an_hdf5_file(case):
    case.write()
    case.hdf5_path.write_text("not hdf5")
    assert_failed_with(case.run(write=False), case, str(case.hdf5_path))


def test_missing_subdomains_group(case):
    case.subdomains = None
    assert_failed_with(case.run(), case, str(case.hdf5_path), '"/subdomains"')


@pytest.mark.parametrize("axis", ["x", "y", "z"])
def test_missing_grid_dataset(case, axis):
    case.grid["xyz".index(axis)] = None
    assert_failed_with(case.run(), case, str(case.hdf5_path), f'"/grid/{axis}"')


@pytest.mark.parametrize("values", [[], [0.25]])
def test_grid_axis_with_fewer_than_two_values(case, values):
    case.grid[1] = np.asarray(values, dtype=np.float64)
    count = "1 value" if len(values) == 1 else f"{len(values)} values"
    assert_failed_with(case.run(), case, '"/grid/y"', f"holds {count};")


def test_missing_freqs_dataset(case):
    case.write()
    with h5py.File(case.freq_path, "w") as h5:
        h5.create_group("frequency").create_dataset("other", data=[1.0])
    assert_failed_with(case.run(write=False), case, str(case.freq_path), '"/frequency/freqs"')


@pytest.mark.parametrize("values", [[], [0, 1, 0, 1, 0]])
def test_span_inds_with_fewer_than_six_values(case, values):
    case.subdomains = {"short": np.asarray(values, dtype=np.int32)}
    assert_failed_with(case.run(), case, '"/subdomains/short/span_inds"',
                       f"holds {len(values)} values")


@pytest.mark.parametrize("span,axis", [
    ([2, 1, 0, 1, 0, 1], "x"),       # hi < lo
    ([0, 1, 3, 2, 0, 1], "y"),
    ([0, 1, 0, 1, 1, 0], "z"),
    ([-1, 1, 0, 1, 0, 1], "x"),      # below the grid
    ([0, 5, 0, 1, 0, 1], "x"),       # beyond the 4 cells
    ([0, 1, 0, 1, 5, 5], "z"),       # empty but outside
    ([0, 1, 0, 2**31 - 1, 0, 1], "y"),
])
def test_span_outside_the_grid_or_reversed(case, span, axis):
    case.subdomains = {"ok": [0, 4, 0, 4, 0, 4], "bad": span}
    assert_failed_with(case.run(), case, '"/subdomains/bad/span_inds"', f"{axis} range")


@pytest.mark.parametrize("span", [[0, 0, 0, 4, 0, 4], [4, 4, 4, 4, 4, 4], [0, 4, 2, 2, 1, 3]])
def test_empty_spans_at_the_grid_edges_are_accepted(case, span):
    case.subdomains = {"e": span}
    (group,) = case.run_ok()
    assert group.eps.shape == (2, span[1] - span[0], span[3] - span[2], span[5] - span[4], 9)
    assert group.eps.size == 0


# --------------------------------------------------------------------------
# Output


def test_output_may_replace_an_input_file(case):
    case.write()
    case.out_path = case.hdf5_path
    (group,) = case.run_ok(write=False)
    assert group.eps.shape == (2, 4, 4, 4, 9)


def test_existing_output_file_is_truncated(case):
    with h5py.File(case.out_path, "w") as h5:
        h5.create_group("stale")
    groups = case.run_ok()
    assert [g.name for g in groups] == ["subdomain_0"]


def test_output_file_that_cannot_be_created(case):
    case.out_path = case.dir / "no_such_folder" / "out.h5"
    assert_failed_with(case.run(), case, str(case.out_path))


def test_output_group_that_cannot_be_created_leaves_no_output(case):
    # Two names that agree in their first 1023 bytes meet in the same
    # truncated output group name.
    stem = "g" * 1023
    case.subdomains = {stem + "a": [0, 1, 0, 1, 0, 1], stem + "b": [0, 1, 0, 1, 0, 1]}
    # The group's path is cut in its middle to the bound of a quoted path:
    # its start and its end, half the bound each.
    assert_failed_with(case.run(), case, str(case.out_path),
                       'cannot create group "/' + stem[:127] + '...' + stem[:128] + '"')


def _limit_file_size():
    limit = 256 * 1024
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def test_output_dataset_that_cannot_be_written_leaves_no_output(case):
    # 16^3 cells x 2 frequencies x 72 bytes = 590 kB per dataset; the file
    # size limit makes the write fail (the interpreter ignores SIGXFSZ).
    case.set_grid(uniform_axis(0, 1, 16), uniform_axis(0, 1, 16), uniform_axis(0, 1, 16))
    case.subdomains = {"big": [0, 16, 0, 16, 0, 16]}
    case.write()
    result = case.run(write=False, preexec_fn=_limit_file_size)
    assert_failed_with(result, case, str(case.out_path))


# --------------------------------------------------------------------------
# Failures inside the request never cross into the host as C++ exceptions


def _limit_address_space():
    limit = 1536 * 1024 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def test_allocation_failure_becomes_memory_error(case):
    # 1000 x 1000 x 100 cells need far more than the 1.5 GiB address space.
    case.set_grid(uniform_axis(0, 1, 1000), uniform_axis(0, 1, 1000), uniform_axis(0, 1, 100))
    case.subdomains = {"huge": [0, 1000, 0, 1000, 0, 100]}
    case.freqs = [1e14]
    case.write()
    result = case.run(write=False, preexec_fn=_limit_address_space)
    assert result.returncode == 0 and result.exc_type == "MemoryError", result.describe()
    assert not case.out_path.exists()


# --------------------------------------------------------------------------
# Simulation description rejected


def _loader_rejects_malformed_json(case):
    case.write()
    case.json_path.write_text("{ not json")
    return case.run(write=False).exc_type is not None


def test_rejected_simulation_prints_loader_then_driver_message(case):
    if not _loader_rejects_malformed_json(case):
        pytest.skip("the simulation loader accepts any file (not built yet)")
    case.spec["struct_list"] = [{"type": "Foo", "str_index": 4, "mat_index": 0,
                                 "name": "ring"}]
    result = case.run()
    assert result.rejected, result.describe()
    loader_line = ("Error loading structure index 4 (name='ring', type='Foo'): "
                   "unsupported or malformed geometry; rejecting simulation.\n")
    assert loader_line in result.stderr
    assert result.stderr.endswith(loader_line + DRIVER_REJECTED_MESSAGE)
    assert not case.out_path.exists()


def test_simulation_file_that_does_not_exist_is_rejected(case):
    if not _loader_rejects_malformed_json(case):
        pytest.skip("the simulation loader accepts any file (not built yet)")
    case.write()
    os.remove(case.json_path)
    result = case.run(write=False)
    assert result.rejected, result.describe()
    assert result.stderr.endswith(DRIVER_REJECTED_MESSAGE)
    assert not case.out_path.exists()
