"""Every internal-error exit says why: one line "Error: <reason>" naming the
input that caused it, then the fixed message without a newline, exit status
1, and nothing left behind (request_checks.py: every file around the request
is as it was, no unfinished output).

One row per class of exit: the inputs of the request and the exact reason
line it must print.
"""

from __future__ import annotations

import re

import h5py
import numpy as np
import pytest

from request_checks import Request, check_request, fatal
from vexlam_fixtures import (L_SHAPE, Case, box, custom_medium_datasets, medium, pec_medium,
                             polyslab, sphere, transformed, uniform_axis)

# A tensor with off-diagonal terms, so that the full-tensor evaluation is used.
FULLY_ANISOTROPIC = {"type": "FullyAnisotropic",
                     "permittivity": [3.0, 0.5, 0.0, 0.5, 2.0, 0.25, 0.0, 0.25, 4.0],
                     "conductivity": [0.0] * 9}

# A lossy metal that "SurfaceImpedance" represents by its conformal surface.
LOSSY_METAL = {"type": "LossyMetal", "permittivity": 1.0, "conductivity": 58.0,
               "poles": [[[1.0, 0.0, 0.0, 0.0]], [], []]}

TILT_ABOUT_X = [[1, 0, 0, 0], [0, 0.8, -0.6, 0], [0, 0.6, 0.8, 0], [0, 0, 0, 1]]

NOT_OPENED = 'cannot open the frequency file "{freq}" as an HDF5 file: '
SHEET = {"2dmaterial": 1, "normal_axis": 2}


def eight_cells(case: Case) -> None:
    """8 x 8 x 8 cells over (-1, 1)^3 as one subdomain "all", at 2e14 Hz."""
    case.set_grid(*[uniform_axis(-1.0, 1.0, 8)] * 3)
    case.subdomains = {"all": [0, 8, 0, 8, 0, 8]}
    case.freqs = [2e14]


def structures(*entries, prepare=None, name=None):
    """A request with one structure per (geometry, medium entry) pair, in
    list order; prepare(case) runs first."""
    def build(case: Case) -> None:
        if prepare is not None:
            prepare(case)
        for geometry, entry in entries:
            case.add_structure(geometry, case.add_medium(entry), name=name)
        case.write()
    return build


def spec_change(change):
    """The default request (one dielectric box) with change(spec) applied."""
    def build(case: Case) -> None:
        case.add_structure(box(), case.add_medium(medium(2.0)))
        change(case.spec)
        case.write()
    return build


def without_key(section: str, key=None):
    def change(spec):
        if key is None:
            del spec[section]
        else:
            del spec[section][key]
    return change


def method(cls: str, entry):
    def change(spec):
        spec["subpixel_method"][cls] = entry
    return change


def clipping(apply, planes, periodic=(False, False, False)):
    """Extrusion clipping in bounds (-1, 1)^3: apply and planes as x min,
    x max, y min, ... ."""
    def change(spec):
        spec["periodic_boundary"] = list(periodic)
        spec["apply_extrusion_bounds"] = [list(apply[0::2]), list(apply[1::2])]
        spec["extrusion_clipping_bounds"] = [list(planes[0::2]), list(planes[1::2])]
    return change


def frequency_file(write):
    """The default request whose frequency file write(path) makes (or
    removes)."""
    def build(case: Case) -> None:
        case.write()
        write(case.freq_path)
    return build


def truncated_hdf5(path) -> None:
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 3])


def without_frequency_group(path) -> None:
    with h5py.File(path, "w") as h5:
        h5.create_dataset("freqs", data=np.asarray([1e14]))


def held_open_for_writing(case: Case) -> Request:
    """The frequency file open for writing in this process (the library
    locks it) while the child asks for it."""
    case.write()
    handle = h5py.File(case.freq_path, "a")
    case.keep_open = handle  # closed by the test once the request is checked
    return Request.of(case)


def hdf5_input(change):
    def build(case: Case) -> None:
        case.hdf5_extra = change
        case.write()
    return build


def drop_grid(h5) -> None:
    del h5["grid"]


def span_inds_as(value):
    def change(h5) -> None:
        del h5["subdomains/subdomain_0/span_inds"]
        if value is not None:
            h5["subdomains/subdomain_0"].create_dataset("span_inds", data=value)
    return change


def custom_medium_short_of_its_structure(case: Case) -> None:
    m = case.add_medium({"type": "Custom"})
    case.add_structure(box(size=(4.0, 4.0, 4.0)), m, str_index=2, name="varying")
    case.custom_media = {2: custom_medium_datasets([1, 3, 1, 3, 0, 4])}
    case.write()


def low_frequency(case: Case) -> None:
    case.add_structure(box((0.13, 0.1, 0.05), (0.8, 0.7, 0.9)), case.add_medium(medium(2.0, 1.0)))
    case.freqs = [1e-30]
    case.write()


def custom_medium_under_a_long_folder(case: Case) -> None:
    """A conducting custom medium beside a dielectric at 1e-30 Hz, its HDF5
    input in a folder 300 bytes below the case's, of two-byte characters;
    the one cell evaluated lies across both."""
    folder = case.dir / ("\u00e9" * 75) / ("\u00e9" * 75)
    folder.mkdir(parents=True)
    case.hdf5_path = folder / "input.h5"
    case.freqs = [1e-30]
    case.subdomains = {"one": [2, 3, 2, 3, 2, 3]}
    case.add_structure(box(size=(4.0, 4.0, 4.0)), case.add_medium({"type": "Custom"}),
                       str_index=0)
    case.custom_media = {0: custom_medium_datasets([0, 4, 0, 4, 0, 4], sigma=1.0)}
    case.add_structure(box((0.8, 0.0, 0.0), (1.0, 4.0, 4.0)), case.add_medium(medium(2.0)),
                       str_index=1)
    case.write()


# The custom medium's label: the file's path may be shortened (with "..."),
# its group not; no character is broken (a broken one reads as U+FFFD).
CUSTOM_0000 = r'HDF5 file "[^"\n\ufffd]+": group "/custom_medium/custom_0000"'


def staircased_pec(case: Case) -> None:
    eight_cells(case)
    case.spec["subpixel_method"]["pec"] = {"type": "Staircasing"}


def subdomain_named(name):
    """The default request whose one subdomain group, named `name`, has no
    "span_inds"."""
    def change(h5) -> None:
        del h5["subdomains/subdomain_0"]
        h5["subdomains"].create_group(name)
    return hdf5_input(change)


def sheet_without_axis(name):
    """A 2D sheet without "normal_axis" in a structure called `name`."""
    return structures((box((0, 0, 0), (0.9, 0.7, 0.0), **{"2dmaterial": 1}), medium(2.0, 1.0)),
                      name=name)


NO_NORMAL_AXIS = ': the 2D sheet\'s "normal_axis" is missing; it must be 0, 1 or 2'
LONG_GROUP_NAME = "x" + "\u00e9" * 10000

BOWTIE = polyslab([[-0.5, -0.5], [0.5, 0.5], [0.5, -0.5], [-0.5, 0.5]], sidewall_angle=0.01)

CASES = [
    # The frequency file.
    pytest.param(frequency_file(lambda path: path.unlink()),
                 fatal(NOT_OPENED + "No such file or directory"), id="frequency-file-missing"),
    pytest.param(frequency_file(lambda path: path.write_text("1e14\n2e14\n")),
                 fatal(NOT_OPENED + "it is not an HDF5 file"), id="frequency-file-text"),
    pytest.param(frequency_file(lambda path: path.write_bytes(b"")),
                 fatal(NOT_OPENED + "the file is empty"), id="frequency-file-empty"),
    pytest.param(frequency_file(truncated_hdf5),
                 fatal(NOT_OPENED + "it is damaged or truncated"), id="frequency-file-truncated"),
    pytest.param(held_open_for_writing,
                 fatal(NOT_OPENED + "another process holds it open for writing"),
                 id="frequency-file-open-for-writing"),
    pytest.param(frequency_file(without_frequency_group),
                 fatal('HDF5 file "{freq}": group "/frequency" is missing or cannot be opened; it '
                       'must hold the dataset "freqs"'), id="no-frequency-group"),
    # The HDF5 input.
    pytest.param(hdf5_input(drop_grid),
                 fatal('HDF5 file "{hdf5}": group "/grid" is missing or cannot be opened; it must '
                       'hold the datasets "x", "y" and "z"'), id="no-grid-group"),
    pytest.param(hdf5_input(span_inds_as(np.asarray([0, 4, 0, 4, 0, 4], dtype=np.float64))),
                 fatal('HDF5 file "{hdf5}": dataset "/subdomains/subdomain_0/span_inds" holds '
                       'floating-point values; the span indices must be an integer dataset'),
                 id="span-inds-not-integer"),
    pytest.param(hdf5_input(span_inds_as(None)),
                 fatal('HDF5 file "{hdf5}": dataset "/subdomains/subdomain_0/span_inds" is '
                       'missing or cannot be opened; every subdomain group needs one'),
                 id="span-inds-missing"),
    pytest.param(subdomain_named(LONG_GROUP_NAME),
                 # The path is cut in its middle: its last component stays whole.
                 fatal('HDF5 file "{hdf5}": dataset "/subdomains/x' + "\u00e9" * 116 +
                       '.../span_inds" is missing or cannot be opened; every subdomain group '
                       'needs one'),
                 id="subdomain-with-a-long-name"),
    pytest.param(subdomain_named(b"sub\xffdomain\n"),
                 fatal('HDF5 file "{hdf5}": dataset "/subdomains/sub\\xffdomain\\n/span_inds" is '
                       'missing or cannot be opened; every subdomain group needs one'),
                 id="subdomain-name-not-utf8"),
    # The call.
    pytest.param(lambda case: (case.write(), Request.of(case, subpixel_scheme=7))[1],
                 fatal("subpixel_scheme 7 is not accepted; it must be 0 (adaptive), 1 (always "
                       "analytic) or 2 (always sampled)"), id="scheme-out-of-range"),
    # The subpixel methods.
    pytest.param(spec_change(without_key("subpixel_method")),
                 fatal('"subpixel_method" is missing; it must name the method of the classes '
                       '"dielectric", "metal", "pec", "lossy_metal" and "pmc"'),
                 id="subpixel-method-missing"),
    pytest.param(spec_change(without_key("subpixel_method", "metal")),
                 fatal("subpixel_method.metal is missing; every material class needs its "
                       "subpixel method"), id="method-of-a-class-missing"),
    pytest.param(spec_change(method("pmc", {"type": "PECConformal"})),
                 fatal('subpixel_method.pmc.type "PECConformal" is not a subpixel method of the '
                       'class "pmc"'), id="method-text-unrecognised"),
    # A JSON value in a reason is escaped and bounded as a name: escapes
    # whole, and when cut, "..." before the closing quote.
    pytest.param(spec_change(method("pmc", {"type": "a\u2028b\u007fc\u0085d\u0008e\u000c"})),
                 fatal('subpixel_method.pmc.type "a\\u2028b\\u007fc\\u0085d\\u0008e\\u000c" is '
                       'not a subpixel method of the class "pmc"'), id="method-text-with-controls"),
    pytest.param(spec_change(method("pmc", {"type": "a" * 200})),
                 fatal('subpixel_method.pmc.type "' + "a" * 64 + '..." is not a subpixel method '
                       'of the class "pmc"'), id="method-text-of-200-bytes"),
    pytest.param(spec_change(method("pmc", {"type": "\u0001" * 200})),
                 fatal('subpixel_method.pmc.type "' + "\\u0001" * 10 + '..." is not a subpixel '
                       'method of the class "pmc"'), id="method-text-of-200-controls"),
    pytest.param(spec_change(method("pmc", {"type": "x" * 62 + "\U0001f600tail"})),
                 fatal('subpixel_method.pmc.type "' + "x" * 62 + '..." is not a subpixel method '
                       'of the class "pmc"'), id="method-text-cut-before-a-character"),
    pytest.param(spec_change(method("pmc", {"type": ["\u202e", 1.5e6]})),
                 fatal('subpixel_method.pmc.type is ["\\u202e",1.5e+06]; it must be the text of a '
                       'subpixel method'), id="method-text-an-array-with-a-bidi-control"),
    pytest.param(spec_change(method("dielectric", {"type": 3})),
                 fatal("subpixel_method.dielectric.type is 3; it must be the text of a subpixel "
                       "method"), id="method-text-not-a-string"),
    # Extrusion clipping.
    pytest.param(spec_change(clipping((False, False, True, False, False, False), (0, 0, -1, 0, 0, 0),
                                      periodic=(False, True, False))),
                 fatal('"apply_extrusion_bounds" clips the y axis, which "periodic_boundary" '
                       'makes periodic; extrusion clipping is not accepted on a periodic axis'),
                 id="clipping-on-a-periodic-axis"),
    pytest.param(spec_change(clipping((True, False, False, False, False, False),
                                      (-1.5, 0, 0, 0, 0, 0))),
                 fatal('the x minimum of "extrusion_clipping_bounds" (-1.5) lies below the '
                       'simulation bounds (x from -1) by more than their tolerance 2.384185791015625e-07'),
                 id="clipping-below-the-bounds"),
    pytest.param(spec_change(clipping((False, False, False, False, False, True),
                                      (0, 0, 0, 0, 0, 1.25))),
                 fatal('the z maximum of "extrusion_clipping_bounds" (1.25) lies above the '
                       'simulation bounds (z up to 1) by more than their tolerance 2.384185791015625e-07'),
                 id="clipping-above-the-bounds"),
    pytest.param(spec_change(clipping((True, True, False, False, False, False),
                                      (0.5, 0.5, 0, 0, 0, 0))),
                 fatal('the x minimum of "extrusion_clipping_bounds" (0.5) is not below its '
                       'maximum (0.5)'), id="clipping-minimum-not-below-maximum"),
    # Structures.
    pytest.param(structures((box((0, 0, 0), (0.9, 0.7, 0.0), **{"2dmaterial": 1}), medium(2.0, 1.0)),
                            name="sheet"),
                 fatal('struct_list[0] (structure "sheet"): the 2D sheet\'s "normal_axis" is '
                       'missing; it must be 0, 1 or 2'), id="sheet-without-normal-axis"),
    pytest.param(structures((box((0, 0, 0), (0.9, 0.7, 0.0), **{"2dmaterial": 1, "normal_axis": "z"}),
                             medium(2.0, 1.0)), name="sheet"),
                 fatal('struct_list[0] (structure "sheet"): the 2D sheet\'s "normal_axis" is "z"; '
                       'it must be 0, 1 or 2'), id="sheet-normal-axis-invalid"),
    pytest.param(structures((box((0, 0, 0), (0.9, 0.7, 0.0),
                                 **{"2dmaterial": 1, "normal_axis": "1\u202e2\u2066"}),
                             medium(2.0, 1.0)), name="sheet"),
                 fatal('struct_list[0] (structure "sheet"): the 2D sheet\'s "normal_axis" is '
                       '"1\\u202e2\\u2066"; it must be 0, 1 or 2'),
                 id="sheet-normal-axis-a-string-with-bidi-controls"),
    # Names are escaped, so that they can neither split nor end the line, and
    # bounded, so that the explanation after them stays whole.
    pytest.param(sheet_without_axis("wg\nError: injected"),
                 fatal('struct_list[0] (structure "wg\\nError: injected")' + NO_NORMAL_AXIS),
                 id="name-with-a-newline"),
    pytest.param(sheet_without_axis("ri\u0000ng"),
                 fatal('struct_list[0] (structure "ri\\u0000ng")' + NO_NORMAL_AXIS),
                 id="name-with-a-nul"),
    pytest.param(sheet_without_axis('say "hi" \\o/'),
                 fatal('struct_list[0] (structure "say \\"hi\\" \\\\o/")' + NO_NORMAL_AXIS),
                 id="name-with-quotes-and-a-backslash"),
    # A right-to-left override would show the rest of the line reversed.
    pytest.param(sheet_without_axis("wg\u202eAB\u2069"),
                 fatal('struct_list[0] (structure "wg\\u202eAB\\u2069")' + NO_NORMAL_AXIS),
                 id="name-with-bidi-controls"),
    pytest.param(sheet_without_axis("\u00e9" * 100),
                 fatal('struct_list[0] (structure "' + "\u00e9" * 32 + '...")' + NO_NORMAL_AXIS),
                 id="name-long"),
    pytest.param(structures((transformed(TILT_ABOUT_X, box((0, 0, 0), (0.9, 0.7, 0.0), **SHEET)),
                             medium(2.0, 1.0))),
                 fatal('struct_list[0].geometry: the enclosing "Transformed" tilts the 2D sheet\'s '
                       'normal off the z axis ("normal_axis" 2); a sheet must stay on a grid '
                       'plane'), id="sheet-tilted"),
    pytest.param(structures((sphere(radius=0.55, **SHEET), medium(2.0, 1.0)), name="ball"),
                 fatal('struct_list[0] (structure "ball"): a 2D sheet ("2dmaterial" 1) on a shape '
                       'without a cross-section (a Sphere or a TriangleMesh) reached a 2D query; '
                       'sheets must be boxes, cylinders or polygon slabs'),
                 id="sheet-on-a-sphere"),
    pytest.param(structures((transformed(TILT_ABOUT_X, BOWTIE), medium(4.0)), name="bowtie"),
                 fatal(re.compile(r'struct_list\[0\]\.geometry \(structure "bowtie"\): the '
                                  r'triangulation of a cap of the tilted slanted PolySlab failed '
                                  r'while conforming to the cap\'s edges: .+')),
                 id="tilted-slab-triangulation-fails"),
    pytest.param(structures((polyslab(L_SHAPE, bulges=[0, 0.3, 0, 0, 0, 0], dilation=0.05),
                             medium(4.0)), name="slab"),
                 fatal('struct_list[0] (structure "slab"): a PolySlab with both a "dilation" '
                       '(0.05) and bulge arcs ("bulges") is not accepted; arcs cannot be dilated'),
                 id="dilated-bulges"),
    pytest.param(custom_medium_short_of_its_structure,
                 fatal('HDF5 file "{hdf5}": group "/custom_medium/custom_0002": cell (0, 0, 0) of '
                       'a structure of this custom medium lies outside its box along x (cells 1 '
                       'to 2), and that side is not clamped'),
                 id="custom-medium-short-of-its-structure"),
    # Values that are not finite.
    pytest.param(low_frequency,
                 fatal(re.compile(r'cell \(\d, \d, \d\): element \((\d), \1\) of "eps" at 1e-30 '
                                  r'Hz is not a finite number \(real part [^,]+, imaginary part '
                                  r'inf\); its component E [xyz] lies (in|between) .*'
                                  r'medium_list\[0\].*')),
                 id="conductivity-at-1e-30-hz"),
    # One short line (at most 1000 characters) that holds both media.
    pytest.param(custom_medium_under_a_long_folder,
                 fatal(re.compile(r'(?=.{1,1000}$)cell \(2, 2, 2\): element \(0, 0\) of "eps" at '
                                  r'1e-30 Hz is not a finite number \(real part [^,]+, imaginary '
                                  r'part [^)]+\); its component E x lies between (' + CUSTOM_0000
                                  + r' and medium_list\[1\]|medium_list\[1\] and ' + CUSTOM_0000
                                  + ')')),
                 id="long-custom-medium-label-beside-another-medium"),
    pytest.param(structures((box(size=(4, 4, 4)), FULLY_ANISOTROPIC), (sphere(radius=0.6),
                                                                        medium("Infinity"))),
                 fatal(re.compile(r'cell \(\d, \d, \d\): element \(\d, \d\) of "eps" at 1e\+14 Hz '
                                  r'is not a finite number \(real part -?nan, imaginary part '
                                  r'-?nan\); its component E [xyz] lies between medium_list\[0\] '
                                  r'and medium_list\[1\]')),
                 id="infinity-beside-fully-anisotropic"),
    # The fully anisotropic evaluation.
    pytest.param(structures((box((0.01, 0.02, 0.03), (0.61, 0.59, 0.63)), FULLY_ANISOTROPIC),
                            (box((0.3, 0.0, 0.0), (0.4, 0.4, 0.4)), pec_medium()),
                            prepare=staircased_pec),
                 fatal("cell (5, 3, 5), E z at 2e+14 Hz, between medium_list[0] and the "
                       "background: its first medium is not that of E x (the background); the "
                       "components of a cell with a fully anisotropic medium must share their "
                       "first medium"),
                 id="fully-anisotropic-first-media-differ"),
    pytest.param(structures((box((0.08, 0.244, 0.108), (0.686, 0.427, 0.364)), pec_medium()),
                            (box((0.251, -0.068, -0.399), (0.678, 0.851, 0.532)),
                             FULLY_ANISOTROPIC), prepare=eight_cells),
                 fatal("cell (3, 5, 3), E z at 2e+14 Hz, between the background and PEC: PEC "
                       "cannot be the second medium of a cell with a fully anisotropic medium"),
                 id="fully-anisotropic-beside-pec"),
    pytest.param(structures((sphere(radius=0.6), dict(FULLY_ANISOTROPIC,
                                                       conductivity=[58, 0, 0, 0, 58, 0, 0, 0, 58])),
                            (sphere((0.3, 0.2, 0.1), radius=0.5), medium(2.0, 58.0)),
                            prepare=eight_cells),
                 fatal(re.compile(r"cell \(\d, \d, \d\), E [yz] at 2e\+14 Hz, in medium_list\[0\]: "
                                  r"the mean of the inverse permittivity tensor of medium_list\[0\] "
                                  r"\(the first medium of E x\) with itself is singular \(the "
                                  r"modulus of its determinant, 7\.0597877e-12, is below 2\^-23\), "
                                  r"so the fully anisotropic average cannot be taken")),
                 id="fully-anisotropic-singular-tensor"),
    pytest.param(structures((sphere((0.3, 0.2, 0.1), radius=0.5), LOSSY_METAL),
                            (sphere(radius=0.6), FULLY_ANISOTROPIC), prepare=eight_cells),
                 fatal(re.compile(r'cell \(\d, \d, \d\), E [xyz] at 2e\+14 Hz, between the '
                                  r'background and PEC: this PEC is the conformal surface of the '
                                  r'lossy metal medium_list\[0\] \("lossy_metal" '
                                  r'"SurfaceImpedance" shows a lossy metal as PEC in the cells its '
                                  r'surface crosses\), and PEC cannot be the second medium of a '
                                  r'cell with a fully anisotropic medium')),
                 id="fully-anisotropic-beside-surface-impedance-metal"),
]


@pytest.mark.parametrize("build, expected", CASES)
def test_internal_error_exit_names_its_reason(case, build, expected):
    request = build(case) or Request.of(case)
    try:
        check_request(case, request, expected)
    finally:
        handle = getattr(case, "keep_open", None)
        if handle is not None:
            handle.close()
