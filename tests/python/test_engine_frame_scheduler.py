"""End-to-end checks of the subdomain scheduler and the rasteriser through
`_gencoeffs`: which cells are evaluated, periodic images, and what a
subdomain too large for any address space does."""

import numpy as np

from vexlam_fixtures import IDENTITY_TENSOR, box, medium, uniform_axis

WARNING = "Warning: getting close to exhausting RAM, may crash\n"


def non_identity_cells(eps):
    """(F, nx, ny, nz) mask of the cells whose tensor is not the identity."""
    return np.any(eps != IDENTITY_TENSOR, axis=-1)


def test_structures_reach_only_the_subdomains_they_touch(case):
    dielectric = case.add_medium(medium(4.0))
    case.add_structure(box(center=(-0.5, -0.5, -0.5), size=(0.8, 0.8, 0.8)), dielectric)
    case.set_grid(*(uniform_axis(-1.0, 1.0, 8) for _ in range(3)))
    case.subdomains = {"low": [0, 4, 0, 4, 0, 4], "high": [4, 8, 4, 8, 4, 8],
                       "empty": [2, 2, 0, 8, 0, 8]}
    groups = {g.name: g for g in case.run_ok()}
    low, high, empty = groups["low"], groups["high"], groups["empty"]
    assert low.eps.shape == (2, 4, 4, 4, 9)
    # Inside the box the permittivity is the dielectric's, on both frequencies.
    np.testing.assert_array_equal(low.eps[:, 1, 1, 1], np.tile(
        np.array([4, 0, 0, 0, 4, 0, 0, 0, 4], dtype=np.complex64), (2, 1)))
    assert non_identity_cells(low.eps).any()
    # The other subdomain is out of every structure's reach: vacuum.
    np.testing.assert_array_equal(high.eps, np.broadcast_to(IDENTITY_TENSOR, high.eps.shape))
    np.testing.assert_array_equal(high.mu, np.broadcast_to(IDENTITY_TENSOR, high.mu.shape))
    assert empty.eps.shape == (2, 0, 8, 8, 9)


def test_a_structure_across_a_periodic_end_reaches_the_other_end(case):
    dielectric = case.add_medium(medium(4.0))
    # Over the upper x end only: x in [0.7, 1.3] on a grid over [-1, 1].
    case.add_structure(box(center=(1.0, 0.0, 0.0), size=(0.6, 1.2, 1.2)), dielectric)
    first_cells = {}
    for periodic in (False, True):
        case.spec["periodic_boundary"] = [periodic, False, False]
        (group,) = case.run_ok()
        first_cells[periodic] = non_identity_cells(group.eps)[:, 0]
        # The cells under the box itself are averaged either way.
        assert non_identity_cells(group.eps)[:, 3].any()
    # The averaging element of the first cell reaches half a cell below the
    # grid; on a periodic axis that sample lies in the structure's image.
    assert not first_cells[False].any()
    assert first_cells[True].any()


def test_no_memory_warning_for_a_small_request(case):
    case.add_structure(box(size=(0.5, 0.5, 0.5)), case.add_medium(medium(2.0)))
    result = case.run()
    assert result.ok, result.describe()
    assert WARNING not in result.stdout


def test_a_subdomain_beyond_any_address_space_raises_memory_error(case):
    # 2^21 cells per axis: 2^63 cells, whose coefficients cannot be allocated.
    n = 1 << 21
    case.set_grid(*(np.linspace(-1.0, 1.0, n + 1) for _ in range(3)))
    case.subdomains = {"huge": [0, n, 0, n, 0, n]}
    case.freqs = [1e14]
    result = case.run()
    assert result.completed, result.describe()
    assert result.exc_type == "MemoryError", result.describe()
    # The estimate is checked before the allocation is tried.
    assert WARNING in result.stdout
