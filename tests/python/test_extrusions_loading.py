"""Cylinders and polygon slabs, straight and slanted, end to end.

The coefficients of two descriptions of one solid must agree: a straight
slab over a rectangle and the box it fills, a circle made of two bulged
vertices and a cylinder, a cylinder along x and the same cylinder along z with
the axes permuted, a cone given at its top or at its bottom, a slanted slab
and the same slab rotated by a "Transformed" entry."""

import numpy as np
import pytest

from vexlam_fixtures import (FATAL_MESSAGE, L_SHAPE, box, cylinder, polyslab,
                             run_single_structure, single_structure_eps)

N = 8  # cells per axis over (-1, 1)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_cylinder_along_x_is_the_cylinder_along_z_with_axes_permuted(case, scheme):
    along_z = single_structure_eps(case, cylinder("z", (0.1, -0.05, 0.02)), scheme)
    along_x = single_structure_eps(case, cylinder("x", (0.02, 0.1, -0.05)), scheme)
    # World (x, y, z) about the x axis is (y, z, x) about the z axis.
    moved = np.transpose(along_z, (0, 3, 1, 2, 4)).reshape(along_z.shape[:4] + (3, 3))
    moved = moved[..., [2, 0, 1]][..., [2, 0, 1], :]
    np.testing.assert_array_equal(moved.reshape(along_x.shape), along_x)
    inside = along_z[0, 4, 3, 4]  # a cell well inside the cylinder
    np.testing.assert_allclose(inside[[0, 4, 8]].real, 4.0)
    np.testing.assert_allclose(along_z[0, 0, 0, 0][[0, 4, 8]].real, 1.0)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_circle_of_two_bulged_vertices_is_a_cylinder(case, scheme):
    reference = single_structure_eps(case, cylinder("z", (0.1, -0.05, 0.02)), scheme)
    circle = polyslab([[0.7, -0.05], [-0.5, -0.05]], z_cent=0.02, z_size=1.2, bulges=[1.0, 1.0])
    np.testing.assert_array_equal(single_structure_eps(case, circle, scheme), reference)
    # The same circle given clockwise is reversed, not emptied.
    clockwise = polyslab([[0.7, -0.05], [-0.5, -0.05]], z_cent=0.02, z_size=1.2,
                         bulges=[-1.0, -1.0])
    np.testing.assert_array_equal(single_structure_eps(case, clockwise, scheme), reference)


def test_straight_and_dilated_slabs_fill_their_boxes(case):
    # Sampled fractions depend on inside tests only: the slab and its box agree
    # exactly, with or without dilation.
    reference = single_structure_eps(case, box((0.1, 0.05, 0.0), (1.1, 0.9, 1.3)), 2)
    rectangle = [[-0.45, -0.4], [0.65, -0.4], [0.65, 0.5], [-0.45, 0.5]]
    np.testing.assert_array_equal(single_structure_eps(case, polyslab(rectangle), 2), reference)
    grown = single_structure_eps(case, box((0.1, 0.05, 0.0), (1.3, 1.1, 1.3)), 2)
    np.testing.assert_array_equal(single_structure_eps(case, polyslab(rectangle, dilation=0.1), 2), grown)
    # "axis" "y": the vertices' a along x and b along z.
    along_y = single_structure_eps(case, polyslab(rectangle, axis="y", z_cent=0.05, z_size=0.9), 2)
    np.testing.assert_array_equal(along_y, single_structure_eps(case, box((0.1, 0.05, 0.05),
                                                              (1.1, 0.9, 0.9)), 2))


@pytest.mark.parametrize("scheme", [0, 2])
def test_cone_given_at_its_top_or_its_bottom(case, scheme):
    angle = 0.3
    bottom = single_structure_eps(case, cylinder(sidewall_angle=angle), scheme)
    top = single_structure_eps(case, cylinder(radius=0.6 - 1.2 * np.tan(angle), sidewall_angle=angle,
                                 reference_plane="top"), scheme)
    middle = single_structure_eps(case, cylinder(radius=0.6 - 0.6 * np.tan(angle), sidewall_angle=angle,
                                    reference_plane="middle"), scheme)
    np.testing.assert_allclose(top, bottom, atol=1e-6)
    np.testing.assert_allclose(middle, bottom, atol=1e-6)
    straight = single_structure_eps(case, cylinder(), scheme)
    assert np.abs(straight - bottom).max() > 0.1  # the cone is narrower above


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_slanted_non_convex_slab_is_independent_of_description(case, scheme):
    slab = polyslab(L_SHAPE, z_cent=0.1, z_size=1.2, sidewall_angle=0.2)
    reference = single_structure_eps(case, slab, scheme)
    assert np.abs(reference - 1).max() > 2.9  # fills some cells
    # Another start vertex, clockwise.
    reordered = (L_SHAPE[3:] + L_SHAPE[:3])[::-1]
    np.testing.assert_array_equal(
        single_structure_eps(case, polyslab(reordered, z_cent=0.1, z_size=1.2, sidewall_angle=0.2), scheme),
        reference)
    # Rotated back by a quarter turn about its own axis: still a slab, the same solid.
    turned = [[y, -x] for x, y in L_SHAPE]
    rotated = {"type": "Transformed",
               "transform": [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
               "geometry": polyslab(turned, z_cent=0.1, z_size=1.2, sidewall_angle=0.2)}
    np.testing.assert_array_equal(single_structure_eps(case, rotated, scheme), reference)


def test_slanted_slab_leans_inward_with_height(case):
    square = [[-0.7, -0.7], [0.7, -0.7], [0.7, 0.7], [-0.7, 0.7]]
    shrinking = single_structure_eps(case, polyslab(square, z_cent=0.0, z_size=1.6, sidewall_angle=0.35), 2)
    growing = single_structure_eps(case, polyslab(square, z_cent=0.0, z_size=1.6, sidewall_angle=-0.35), 2)

    def filling(eps, lower):
        half = eps[0, :, :, : N // 2] if lower else eps[0, :, :, N // 2:]
        return float((half[..., [0, 4, 8]].real - 1).sum())

    # A positive angle shrinks the section upward, a negative one downward.
    assert filling(shrinking, True) > filling(shrinking, False) + 1
    assert filling(growing, False) > filling(growing, True) + 1


@pytest.mark.parametrize("key,value,message", [
    ("z_size", -1.0, '"z_size" is negative'),
    ("sidewall_angle", 1.6, '"sidewall_angle"'),
    ("bulges", [0.1, 0.2], '"bulges" has 2 values for 6 vertices'),
    ("vertices", [[0, 0], [1, 1], [1, 1]], "fewer than three"),
])
def test_unaccepted_slab_rejects_the_simulation(case, key, value, message):
    slab = polyslab(L_SHAPE)
    slab[key] = value
    result = run_single_structure(case, slab, name="slab")
    assert result.rejected, result.describe()
    assert message in result.stderr
    assert "Error loading structure index 0 (name='slab', type='PolySlab')" in result.stderr


def test_negative_cylinder_height_rejects_the_simulation(case):
    result = run_single_structure(case, cylinder(height=-1.2), name="slab")
    assert result.rejected, result.describe()
    assert '"height" is negative' in result.stderr


def test_dilated_arcs_end_the_run(case):
    slab = polyslab(L_SHAPE, bulges=[0, 0.3, 0, 0, 0, 0], dilation=0.05)
    result = run_single_structure(case, slab, name="slab")
    assert result.fatal, result.describe()
    assert result.stderr.endswith(FATAL_MESSAGE)
