"""Layout of the output file: groups, datasets, shapes, element type and
element order."""

import h5py
import numpy as np

from vexlam_fixtures import identity_like, uniform_axis


def test_two_frequencies_and_a_two_cell_span(case):
    case.freqs = [1e14, 2e14]
    case.subdomains = {"s": [0, 2, 0, 1, 0, 1]}
    (group,) = case.run_ok()
    assert group.eps.shape == (2, 2, 1, 1, 9) and group.mu.shape == (2, 2, 1, 1, 9)
    # [1][1][0][0][4]: the yy component of cell (1, 0, 0) at 2e14 (vacuum).
    assert group.eps[1, 1, 0, 0, 4] == 1
    np.testing.assert_array_equal(group.eps, identity_like(group.eps.shape))
    np.testing.assert_array_equal(group.mu, identity_like(group.mu.shape))


def test_identity_cells_read_back_as_one_on_the_diagonal(case):
    (group,) = case.run_ok()
    for data in (group.eps, group.mu):
        flat = data.reshape(-1, 9)
        assert np.all(flat[:, [0, 4, 8]] == 1)
        assert np.all(flat[:, [1, 2, 3, 5, 6, 7]] == 0)
        assert np.all(flat.imag == 0)


def test_element_type_and_storage(case):
    case.run_ok()
    with h5py.File(case.out_path, "r") as h5:
        assert list(h5) == ["subdomain_0"]
        group = h5["subdomain_0"]
        assert isinstance(group, h5py.Group)
        for name in ("eps", "mu"):
            dataset = group[name]
            tid = dataset.id.get_type()
            assert tid.get_class() == h5py.h5t.COMPOUND
            assert tid.get_size() == 8
            members = [(tid.get_member_name(i), tid.get_member_offset(i),
                        tid.get_member_type(i)) for i in range(tid.get_nmembers())]
            assert [(m[0], m[1]) for m in members] == [(b"r", 0), (b"i", 4)]
            for _, _, member in members:
                assert member.get_class() == h5py.h5t.FLOAT and member.get_size() == 4
                assert member.get_order() == h5py.h5t.ORDER_LE
            assert dataset.chunks is None and dataset.compression is None
            assert dataset.maxshape == dataset.shape
            assert len(dataset.attrs) == 0
        assert len(group.attrs) == 0 and len(h5.attrs) == 0


def test_eps_is_written_before_mu(case):
    case.run_ok()
    with h5py.File(case.out_path, "r") as h5:
        group = h5["subdomain_0"]
        # Object addresses grow in creation order in a fresh file.
        assert h5py.h5o.get_info(group.id, b"eps").addr < h5py.h5o.get_info(group.id, b"mu").addr


def test_shapes_follow_each_span_and_offsets_do_not_matter(case):
    case.set_grid(uniform_axis(0, 1, 6), uniform_axis(0, 1, 5), uniform_axis(0, 1, 3))
    case.freqs = [1e14]
    case.subdomains = {"a": [0, 6, 0, 5, 0, 3], "b": [2, 5, 1, 2, 1, 3], "c": [6, 6, 5, 5, 3, 3]}
    groups = case.run_ok()
    assert {g.name: g.eps.shape for g in groups} == {
        "a": (1, 6, 5, 3, 9), "b": (1, 3, 1, 2, 9), "c": (1, 0, 0, 0, 9)}


def test_empty_span_along_one_axis_gives_a_zero_dimension(case):
    case.subdomains = {"flat": [1, 1, 0, 4, 0, 4]}
    (group,) = case.run_ok()
    assert group.eps.shape == (2, 0, 4, 4, 9) and group.eps.size == 0
    assert group.mu.shape == (2, 0, 4, 4, 9)


def test_no_frequencies_gives_a_zero_first_dimension(case):
    case.freqs = []
    case.subdomains = {"a": [0, 1, 0, 2, 0, 3], "b": [0, 0, 0, 0, 0, 0]}
    groups = case.run_ok()
    assert [g.eps.shape for g in groups] == [(0, 1, 2, 3, 9), (0, 0, 0, 0, 9)]
    assert [g.mu.shape for g in groups] == [(0, 1, 2, 3, 9), (0, 0, 0, 0, 9)]
