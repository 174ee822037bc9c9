"""Independent references for the averaging tests: exact convex clipping of
polygons and polyhedra by a plane, and the positions and averaging elements
of the field components on a grid (the eleven samples of an electric or
magnetic component, the bipyramid of an electric component)."""

import numpy as np

# The eleven element samples as (a, u, v) half-step offsets from a
# component's location (a its axis, u and v the next two axes cyclically).
OFFSETS = [(0, 0, 0), (-1, 0, 0), (1, 0, 0), (0, -1, -1), (0, 1, -1), (0, 1, 1), (0, -1, 1),
           (0, 0, -1), (0, 1, 0), (0, 0, 1), (0, -1, 0)]


# --------------------------------------------------------------------------
# Exact convex clipping


def clip_polygon(poly, n, d):
    """Sutherland-Hodgman: the part of a planar convex polygon with n.x <= d."""
    out = []
    for p, q in zip(poly, poly[1:] + poly[:1]):
        sp, sq = np.dot(n, p) - d, np.dot(n, q) - d
        if sp <= 0:
            out.append(p)
        if (sp < 0 < sq) or (sq < 0 < sp):
            out.append(p + (q - p) * (sp / (sp - sq)))
    return out


def clipped_volume(faces, n, d):
    """Volume of the part with n.x <= d of the convex polyhedron bounded by
    the convex polygons `faces`."""
    clipped = [clip_polygon(f, n, d) for f in faces]
    clipped = [f for f in clipped if len(f) >= 3]
    # The cut polygon: the points on the plane, ordered around their centre.
    on_plane = [p for f in clipped for p in f if abs(np.dot(n, p) - d) < 1e-12]
    if len(on_plane) >= 3:
        centre = np.mean(on_plane, axis=0)
        e1 = on_plane[0] - centre
        if np.linalg.norm(e1) < 1e-15:
            e1 = on_plane[1] - centre
        e1 = e1 / np.linalg.norm(e1)
        e2 = np.cross(n, e1)
        order = sorted(on_plane, key=lambda p: np.arctan2(np.dot(p - centre, e2),
                                                          np.dot(p - centre, e1)))
        clipped.append(order)
    points = [p for f in clipped for p in f]
    if not points:
        return 0.0
    g = np.mean(points, axis=0)
    volume = 0.0
    for f in clipped:
        for k in range(1, len(f) - 1):
            volume += abs(np.linalg.det(np.array([f[0] - g, f[k] - g, f[k + 1] - g]))) / 6.0
    return volume


# --------------------------------------------------------------------------
# Elements on the grid


def node_half(axis, node, half, grid):
    bounds = grid[axis]
    centers = np.concatenate([[bounds[0] - 0.5 * (bounds[-1] - bounds[-2])],
                              0.5 * (bounds[:-1] + bounds[1:])])
    return centers[node] if half else bounds[node]


def world(c, cell, off_a, off_u, off_v, grid, magnetic=False):
    """World position of the half-step offset (a, u, v) from the location of
    component c of `cell`: an electric component sits at d_a = +1 (the middle
    of the cell's edge along a), a magnetic one at d_u = d_v = +1 (the centre
    of the cell's lower face normal to a)."""
    a, u, v = c, (c + 1) % 3, (c + 2) % 3
    base = (0, 1, 1) if magnetic else (1, 0, 0)
    d = [0, 0, 0]
    d[a], d[u], d[v] = base[0] + off_a, base[1] + off_u, base[2] + off_v
    p = np.zeros(3)
    for axis in range(3):
        node = cell[axis] + (d[axis] + 1) // 2
        p[axis] = node_half(axis, node, d[axis] % 2, grid)
    return p


def samples(c, cell, grid, magnetic=False):
    """The eleven sample positions of component c of `cell`."""
    return [world(c, cell, *o, grid, magnetic=magnetic) for o in OFFSETS]


def element(c, cell, grid):
    """Sample positions and the faces of the bipyramid of E_c of `cell`."""
    points = samples(c, cell, grid)
    lo, hi = points[1], points[2]
    ring = [points[3], points[4], points[5], points[6]]
    faces = []
    for apex in (lo, hi):
        for k in range(4):
            faces.append([apex, ring[k], ring[(k + 1) % 4]])
    return points, faces


def bipyramid_volume(faces):
    return clipped_volume(faces, np.array([1.0, 0, 0]), 1e9)
