"""Triangle meshes, clip operations, groups and the meshed slanted slab, end to end.

Two descriptions of one solid must give the same coefficients: a closed box
mesh and the box, a group and the union of the same members, a big group
(with its octree) and the same members in small nested groups, the
intersection of a box with a larger box and the box alone, a composite sheet
of two boxes and the two box sheets as structures, and a slanted slab that
a rotation turns onto the y axis (meshed) and the same slab given along y."""

import numpy as np
import pytest

from vexlam_fixtures import (FATAL_MESSAGE, L_SHAPE, box, clip, group, medium, polyslab,
                             run_single_structure, single_structure_eps, sphere, uniform_axis)

N = 8  # cells per axis over (-1, 1)


def box_mesh(center, half):
    """The 12 outward triangles of a box, as "vectors"."""
    c = np.asarray(center, dtype=float)
    h = np.asarray(half, dtype=float)
    tris = []
    for axis in range(3):
        u, w = (axis + 1) % 3, (axis + 2) % 3
        for side in (-1, 1):
            corners = []
            for su, sw in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = np.zeros(3)
                p[axis] = side * h[axis]
                p[u] = su * h[u]
                p[w] = sw * h[w]
                corners.append((p + c).tolist())
            a, b, cc, d = corners
            tris += [[a, b, cc], [a, cc, d]] if side > 0 else [[a, cc, b], [a, d, cc]]
    return {"type": "TriangleMesh", "vectors": tris}


def fills(eps):
    return np.abs(eps - 1).max() > 2.9


@pytest.mark.parametrize("method", ["Staircasing", "PolarizedAveraging"])
def test_box_mesh_is_the_box(case, method):
    case.spec["subpixel_method"]["dielectric"] = {"type": method}
    center, size = (0.07, -0.11, 0.03), (1.13, 0.87, 1.21)
    reference = single_structure_eps(case, box(center, size), 2)
    assert fills(reference)
    mesh = single_structure_eps(case, box_mesh(center, np.asarray(size) / 2), 2)
    np.testing.assert_array_equal(mesh, reference)


@pytest.mark.parametrize("scheme", [0, 1])
def test_box_mesh_faces_answer_as_the_box_faces(case, scheme):
    # Analytic fractions use distances and normals: the mesh's faces lie in
    # the box's faces, and only faces (no edges) cross the grid here.
    center, size = (0.0, 0.0, 0.03), (3.0, 3.0, 1.21)
    reference = single_structure_eps(case, box(center, size), scheme)
    assert fills(reference)
    mesh = single_structure_eps(case, box_mesh(center, np.asarray(size) / 2), scheme)
    np.testing.assert_allclose(mesh, reference, atol=1e-6)


@pytest.mark.parametrize("scheme", [0, 2])
def test_group_is_the_union_of_its_members(case, scheme):
    a = box((-0.3, -0.1, 0.05), (0.9, 0.7, 1.1))
    b = sphere((0.35, 0.2, -0.1), 0.55)
    union = single_structure_eps(case, clip("union", a, b), scheme)
    assert fills(union)
    np.testing.assert_array_equal(single_structure_eps(case, group([a, b]), scheme), union)
    # Any operation text other than the three named ones is a union.
    np.testing.assert_array_equal(single_structure_eps(case, clip("merge", a, b), scheme), union)


@pytest.mark.parametrize("scheme", [0, 2])
def test_big_group_answers_as_small_nested_groups(case, scheme):
    rng = np.random.default_rng(5)
    members = [sphere(tuple(rng.uniform(-0.8, 0.8, 3)), float(rng.uniform(0.08, 0.25)))
               for _ in range(30)]
    flat = single_structure_eps(case, group(members), scheme)  # 30 members: with the octree
    assert fills(flat)
    nested = group([group(members[k:k + 5]) for k in range(0, 30, 5)])
    np.testing.assert_array_equal(single_structure_eps(case, nested, scheme), flat)


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_intersection_with_a_larger_box_is_the_box(case, scheme):
    inner = box((0.05, -0.07, 0.11), (0.93, 1.07, 0.81))
    reference = single_structure_eps(case, inner, scheme)
    outer = box((0.0, 0.0, 0.0), (1.9, 1.9, 1.9))
    np.testing.assert_array_equal(single_structure_eps(case, clip("intersection", inner, outer), scheme),
                                  reference)
    # Minus something far away: the box again.
    far = sphere((5.0, 5.0, 5.0), 0.5)
    np.testing.assert_array_equal(single_structure_eps(case, clip("difference", inner, far), scheme),
                                  reference)


@pytest.mark.parametrize("scheme", [0, 2])
def test_difference_removes_the_second_operand(case, scheme):
    a = box((0.0, 0.0, 0.0), (1.5, 1.5, 1.5))
    hole = sphere((0.1, 0.0, 0.05), 0.5)
    eps = single_structure_eps(case, clip("difference", a, hole), scheme)
    full = single_structure_eps(case, a, scheme)
    centre = (N // 2, N // 2, N // 2)
    assert np.allclose(full[(0,) + centre][[0, 4, 8]].real, 4.0)
    assert np.allclose(eps[(0,) + centre][[0, 4, 8]].real, 1.0)  # carved out
    assert np.allclose(eps[0, 2, 2, 2][[0, 4, 8]].real, 4.0)  # still filled
    # The symmetric difference of a shape with itself is empty.
    empty = single_structure_eps(case, clip("symmetric_difference", hole, hole), scheme)
    np.testing.assert_array_equal(empty, single_structure_eps(case, box((5, 5, 5), (0.1, 0.1, 0.1)), scheme))


@pytest.mark.parametrize("scheme", [0, 1, 2])
def test_composite_sheet_answers_as_its_members(case, scheme):
    # Two sheets on the grid plane z = 0, far enough apart that no cell sees
    # both: as one group (or union) they must answer as the two sheets given
    # as separate structures. Each member is placed by its own translation, so
    # the composite must ask each in its own frame.
    sheet = {"2dmaterial": 1, "normal_axis": 2}
    left = box((-0.62, -0.1, 0.0), (0.55, 0.9, 0.0))
    right = box((0.575, 0.05, 0.0), (0.55, 0.7, 0.0))
    case.set_grid(*[uniform_axis(-1.0, 1.0, N)] * 3)
    case.subdomains = {"s": [0, N, 0, N, 0, N]}
    case.freqs = [1e14]
    m = case.add_medium(medium(4.0))
    case.add_structure(dict(left, **sheet), m)
    case.add_structure(dict(right, **sheet), m)
    reference = case.run_ok(scheme)[0].eps
    assert not np.allclose(reference, reference[0, 0, 0, 0])
    np.testing.assert_allclose(single_structure_eps(case, group([left, right], **sheet), scheme), reference,
                               atol=1e-6)
    np.testing.assert_allclose(single_structure_eps(case, clip("union", left, right, **sheet), scheme),
                               reference, atol=1e-6)


@pytest.mark.parametrize("method", ["Staircasing", "PolarizedAveraging"])
def test_tilted_slanted_slab_is_meshed_and_matches_the_slab(case, method):
    case.spec["subpixel_method"]["dielectric"] = {"type": method}
    angle = 0.2
    # About x by -90 degrees (column vectors): local (x, y, z) -> world (x, z, -y),
    # so the slab's z axis lands on world y and its section's b on -z.
    turn = [[1, 0, 0, 0], [0, 0, 1, 0], [0, -1, 0, 0], [0, 0, 0, 1]]
    meshed = {"type": "Transformed", "transform": turn,
              "geometry": polyslab(L_SHAPE, z_cent=0.1, z_size=1.2, sidewall_angle=angle)}
    along_y = polyslab([[a, -b] for a, b in L_SHAPE], axis="y", z_cent=0.1, z_size=1.2,
                       sidewall_angle=angle)
    reference = single_structure_eps(case, along_y, 2)
    assert fills(reference)
    eps = single_structure_eps(case, meshed, 2)
    if method == "Staircasing":
        # The material at each location: the same inside answers.
        np.testing.assert_array_equal(eps, reference)
    else:
        # The interface normals come from the nearest face of the mesh and
        # from the nearest wall or cap of the slab: they differ only in cells
        # at the slab's edges.
        differ = np.abs(eps - reference) > 1e-5
        assert differ.mean() < 0.01, differ.mean()


def test_rejected_meshes_reject_the_simulation(case):
    for geometry, message in [
        ({"type": "TriangleMesh", "vectors": []}, "the mesh has no triangles"),
        ({"type": "TriangleMesh", "vectors": [[[0, 0, 0], [1, 1, 1], [2, 2, 2]]]},
         "every triangle of the mesh has zero area"),
    ]:
        case.spec["medium_list"] = []
        case.spec["struct_list"] = []
        result = run_single_structure(case, geometry)
        assert result.rejected, result.describe()
        assert "Error: TriangleMesh entry rejected: " + message in result.stderr
        assert ("Error loading structure index 0 (name='shape', type='TriangleMesh')"
                in result.stderr)


@pytest.mark.parametrize("change", [{"z_size": 0.0}, {"z_size": "Infinity"},
                                    {"sidewall_angle": 1.2}])
def test_unmeshable_tilted_slab_rejects_the_simulation(case, change):
    tilt = [[1, 0, 0, 0], [0, 0.8, -0.6, 0], [0, 0.6, 0.8, 0], [0, 0, 0, 1]]
    slab = polyslab(L_SHAPE, sidewall_angle=0.2)
    slab.update(change)
    result = run_single_structure(case, {"type": "Transformed", "transform": tilt, "geometry": slab})
    assert result.rejected, result.describe()
    assert "Error: PolySlab entry rejected: cannot mesh the tilted slanted slab" in result.stderr


def test_self_intersecting_tilted_slab_ends_the_run(case):
    tilt = [[1, 0, 0, 0], [0, 0.8, -0.6, 0], [0, 0.6, 0.8, 0], [0, 0, 0, 1]]
    bowtie = polyslab([[-0.5, -0.5], [0.5, 0.5], [0.5, -0.5], [-0.5, 0.5]], sidewall_angle=0.01)
    result = run_single_structure(case, {"type": "Transformed", "transform": tilt, "geometry": bowtie})
    assert result.fatal, result.describe()
    assert result.stderr.endswith(FATAL_MESSAGE)


def test_null_operand_or_member_rejects_the_simulation(case):
    for geometry in [clip("union", box(), None), group([box(), {"type": "Cone"}])]:
        case.spec["medium_list"] = []
        case.spec["struct_list"] = []
        result = run_single_structure(case, geometry)
        assert result.rejected, result.describe()
        assert "Error: unsupported or malformed geometry type '" in result.stderr
