"""Boxes, spheres, "Transformed" entries and sheets, end to end.

Two descriptions of one solid must give the same coefficients: a box and the
same box moved by a "Transformed" translation, a box and the cyclically
permuted box that a permutation matrix makes of it, a sphere and a smaller
sphere scaled up (with a translation that the length scale leaves alone).
Unsupported and malformed geometry rejects the simulation with the messages
of the geometry loader and the simulation loader; a sheet tilted by its
enclosing transform ends the run."""

import numpy as np
import pytest

from vexlam_fixtures import (DRIVER_REJECTED_MESSAGE, FATAL_MESSAGE, box, clip, group,
                             run_single_structure, single_structure_eps, sphere, transformed)

N = 8  # cells per axis over (-1, 1)
IDENTITY = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def translation(t):
    return [[1, 0, 0, t[0]], [0, 1, 0, t[1]], [0, 0, 1, t[2]], [0, 0, 0, 1]]


def rotation_about(axis, angle):
    """Column-vector 4x4 rotation about a world axis (0, 1, 2)."""
    c, s = np.cos(angle), np.sin(angle)
    i, j = [a for a in range(3) if a != axis]
    m = np.eye(4)
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m.tolist()


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_translated_box_is_the_box(case, scheme):
    centre, size = (0.13, -0.07, 0.05), (0.9, 0.7, 1.1)
    direct = single_structure_eps(case, box(centre, size), scheme)
    moved = single_structure_eps(case, transformed(translation(centre), box((0, 0, 0), size)), scheme)
    np.testing.assert_allclose(moved, direct, rtol=0, atol=1e-6)
    # Deep inside, far outside, and some cells cut by the surface.
    np.testing.assert_allclose(direct[0, 4, 3, 4][[0, 4, 8]].real, 4.0)
    np.testing.assert_allclose(direct[0, 0, 0, 0][[0, 4, 8]].real, 1.0)
    diagonal = direct[0][..., [0, 4, 8]].real
    assert np.any((diagonal > 1.01) & (diagonal < 3.99))


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_permutation_matrix_permutes_the_box(case, scheme):
    # Column-vector matrix: world (x, y, z) = local (z, x, y). Read the wrong
    # way round (untransposed) it would be the inverse permutation and place
    # a different box. Face positions are chosen off the half-cell lattice so
    # that no sample is equally near two faces (ties are broken by local axis).
    perm = [[0, 0, 1, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1]]
    local_centre, local_size = (0.22, -0.075, 0.04), (0.5, 0.89, 1.3)
    world_centre = (local_centre[2], local_centre[0], local_centre[1])
    world_size = (local_size[2], local_size[0], local_size[1])
    direct = single_structure_eps(case, box(world_centre, world_size), scheme)
    permuted = single_structure_eps(case, transformed(perm, box(local_centre, local_size)), scheme)
    np.testing.assert_allclose(permuted, direct, rtol=0, atol=1e-6)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_scaled_sphere_is_the_larger_sphere(case, scheme):
    # world = 2 local + (0.1, 0, 0): the sphere of radius 0.3 at (0.05, 0.1, 0)
    # becomes the sphere of radius 0.6 at (0.2, 0.2, 0).
    scale = [[2, 0, 0, 0.1], [0, 2, 0, 0], [0, 0, 2, 0], [0, 0, 0, 1]]
    direct = single_structure_eps(case, sphere((0.2, 0.2, 0.0), 0.6), scheme)
    scaled = single_structure_eps(case, transformed(scale, sphere((0.05, 0.1, 0.0), 0.3)), scheme)
    np.testing.assert_allclose(scaled, direct, rtol=0, atol=1e-5)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_box_sheet_loads_and_keeps_its_axis_under_a_rotation_about_it(case, scheme):
    # A sheet on the grid plane z = 0, and the same sheet given turned by a
    # quarter turn about its normal: world (x, y) = local (-y, x).
    sheet = {"2dmaterial": 1, "normal_axis": 2}
    direct = single_structure_eps(case, box((0.117, 0.043, 0.0), (0.671, 0.913, 0.0), **sheet), scheme)
    assert not np.allclose(direct, direct[0, 0, 0, 0])  # the sheet changes some cells
    quarter = [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    turned = single_structure_eps(case, transformed(quarter, box((0.043, -0.117, 0.0), (0.913, 0.671, 0.0),
                                                    **sheet)), scheme)
    np.testing.assert_allclose(turned, direct, rtol=0, atol=1e-6)


def test_sheet_tilted_by_its_enclosing_transform_ends_the_run(case):
    sheet = box((0, 0, 0), (0.9, 0.7, 0.0), **{"2dmaterial": 1, "normal_axis": 2})
    result = run_single_structure(case, transformed(rotation_about(0, np.pi / 6), sheet))
    assert result.fatal, result.describe()
    assert result.stderr == ('Error: struct_list[0].geometry (structure "shape"): the enclosing '
                             '"Transformed" tilts '
                             'the 2D sheet\'s normal off the z axis ("normal_axis" 2); a sheet '
                             'must stay on a grid plane\n' + FATAL_MESSAGE)


def test_sheet_without_normal_axis_ends_the_run(case):
    result = run_single_structure(case, box((0, 0, 0), (0.9, 0.7, 0.0), **{"2dmaterial": 1}))
    assert result.fatal, result.describe()


@pytest.mark.parametrize("entry, shown, named, before", [
    ({"type": "Foo"}, "Foo", "Foo", ""),
    ({"x_cent": 0.0}, "<missing>", "<unknown>", ""),
    (transformed(IDENTITY, {"type": "Bar"}), "Bar", "Transformed", ""),
    # A missing nested object is named first.
    ({"type": "Transformed", "transform": IDENTITY}, "<missing>", "Transformed",
     "Error: struct_list[0].geometry: the geometry object is missing.\n"),
])
def test_unsupported_geometry_rejects_the_simulation(case, entry, shown, named, before):
    result = run_single_structure(case, entry, name="ring")
    assert result.rejected, result.describe()
    assert result.stderr == before + (
        f"Error: unsupported or malformed geometry type '{shown}'.\n"
        f"Error loading structure index 0 (name='ring', type='{named}'): unsupported or "
        "malformed geometry; rejecting simulation.\n" + DRIVER_REJECTED_MESSAGE)


def test_non_string_type_is_shown_as_json(case):
    result = run_single_structure(case, {"type": [1, "a"]})
    assert result.rejected, result.describe()
    assert result.stderr.startswith(
        "Error: unsupported or malformed geometry type '[1,\"a\"]'.\n")


def _without(entry, key, **extra):
    entry = dict(entry, **extra)
    entry.pop(key)
    return entry


@pytest.mark.parametrize("entry, named", [
    (box(x_cent="0.1"), 'geometry key "x_cent": expected a number, got string'),
    (_without(box(), "x_cent", x_cnet=0.0), 'geometry key "x_cent" is missing; expected a number'),
    (box(z_span=None), 'geometry key "z_span": expected a number, got null'),
    ({"type": "Sphere", "x_cent": 0, "y_cent": 0, "z_cent": 0},
     'geometry key "radius" is missing; expected a number'),
    (transformed([[1, 0, 0, 0], [0, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], box()),
     'geometry key "transform" is not an invertible matrix of finite numbers'),
    (transformed(IDENTITY[:3], box()),
     'geometry key "transform": expected at least 4 elements, got 3'),
    (transformed([[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]], box()),
     'geometry key "transform[0]": expected at least 4 elements, got 3'),
], ids=["string centre", "misspelled centre", "null span", "no radius", "singular", "3 rows",
        "3 columns"])
def test_malformed_geometry_names_the_entry_and_key_before_the_structure_line(case, entry, named):
    result = run_single_structure(case, entry)
    assert result.rejected, result.describe()
    assert result.stderr == (
        f"Error: struct_list[0]: {named}.\n"
        f"Error loading structure index 0 (name='shape', type='{entry['type']}'): unsupported or "
        "malformed geometry; rejecting simulation.\n" + DRIVER_REJECTED_MESSAGE), result.describe()


def test_malformed_nested_geometry_is_named_by_its_path(case):
    difference = clip("difference", box(), _without(sphere(), "radius", radus=0.3))
    result = run_single_structure(case, group([sphere(), transformed(IDENTITY, difference)]))
    assert result.rejected, result.describe()
    assert result.stderr.startswith(
        "Error: struct_list[0].geometries[1].geometry.operand_b: geometry key \"radius\" is "
        "missing; expected a number.\n"
        "Error loading structure index 0 (name='shape', type='GeometryGroup'): "), result.describe()
