"""End-to-end tests of loading the simulation description through
`_gencoeffs`: the rejection of a structure whose geometry cannot be built,
input that is not accepted, and the fatal exits of the loader."""

import json

import pytest

from vexlam_fixtures import (DRIVER_REJECTED_MESSAGE, FATAL_MESSAGE, REMOVE, box, medium,
                             custom_medium_datasets)


def assert_rejected_with(result, loader_message):
    """RuntimeError; the loader's message on standard error, then the driver's."""
    assert result.rejected, result.describe()
    assert FATAL_MESSAGE not in result.stderr
    assert result.stderr.endswith(DRIVER_REJECTED_MESSAGE), result.describe()
    head = result.stderr[: -len(DRIVER_REJECTED_MESSAGE)]
    assert loader_message in head, result.describe()


def test_structure_with_unbuildable_geometry_rejects_the_simulation(case):
    pec = case.add_medium({"type": "PEC"})
    case.add_structure(box(), pec)
    case.add_structure({"type": "Foo"}, pec, name="ring", str_index=4)
    # Never read: loading stops at the rejected structure.
    case.spec["sources"] = "not an array"
    case.spec["monitor_list"] = [{"type": "FieldMonitor"}]
    result = case.run()
    assert result.rejected, result.describe()
    assert result.stderr == (
        "Error: unsupported or malformed geometry type 'Foo'.\n"
        "Error loading structure index 4 (name='ring', type='Foo'): unsupported or malformed "
        "geometry; rejecting simulation.\n" + DRIVER_REJECTED_MESSAGE)
    assert not case.out_path.exists()


def test_rejected_structure_without_type_names_it_unknown(case):
    case.add_structure({}, 0, str_index=9)
    case.spec["medium_list"] = [medium(2.0)]
    result = case.run()
    assert result.rejected, result.describe()
    assert result.stderr == (
        "Error: unsupported or malformed geometry type '<missing>'.\n"
        "Error loading structure index 9 (name='', type='<unknown>'): unsupported or malformed "
        "geometry; rejecting simulation.\n" + DRIVER_REJECTED_MESSAGE)


def test_rejected_structure_line_keeps_a_name_with_a_nul_character(case):
    # The whole name is written, not only the part before the NUL, which is
    # shown escaped.
    case.add_structure({"type": "Foo"}, 0, name="ri\u0000ng", str_index=4)
    case.spec["medium_list"] = [medium(2.0)]
    result = case.run()
    assert result.rejected, result.describe()
    assert ("Error loading structure index 4 (name='ri\\u0000ng', type='Foo'): unsupported or "
            "malformed geometry; rejecting simulation.\n" + DRIVER_REJECTED_MESSAGE
            ) in result.stderr, result.describe()


def deep_array(depth, leaf='"Infinity"'):
    return "[" * depth + leaf + "]" * depth


@pytest.mark.parametrize("text, message", [
    ("{\"version\": \"2.8.0\",", "is not valid JSON"),
    ("", "is empty"),
    ("[1, 2, 3]", "is not a JSON object"),
    ("{\"a\": 1} /* comment */", "is not valid JSON"),
    # Nested far deeper than any call stack: rejected as a whole, no crash.
    ("{\"version\": " + deep_array(100000, "1") + "}", "version: expected a string"),
], ids=["unterminated", "empty", "array", "comment", "deep"])
def test_malformed_documents_are_rejected(case, text, message):
    case.write()
    case.json_path.write_text(text)
    assert_rejected_with(case.run(write=False), message)
    assert not case.out_path.exists()


def test_deeply_nested_unknown_key_loads(case):
    # The "Infinity" replacement visits every depth without recursion.
    case.write()
    text = json.dumps(case.spec)[:-1] + ", \"deep\": " + deep_array(200000) + "}"
    case.json_path.write_text(text)
    result = case.run(write=False)
    assert result.ok, result.describe()


def edit(**changes):
    def apply(spec):
        for key, value in changes.items():
            if value is REMOVE:
                spec.pop(key, None)
            else:
                spec[key] = value
    return apply


def struct(entry):
    def apply(spec):
        spec["medium_list"] = [medium(2.0)]
        spec["struct_list"] = [entry]
    return apply


BOX = dict(box(), str_index=0, mat_index=0)


@pytest.mark.parametrize("change, message", [
    (edit(version=REMOVE), "version: required key is missing"),
    (edit(run_time="1e-12"), "run_time: expected a number, found the string \"1e-12\""),
    (edit(run_time="-Infinity"), "run_time: expected a number, found the string \"-Infinity\""),
    (edit(symmetry=[0, 0]), "symmetry: expected an array of at least 3 elements, found 2"),
    (edit(periodic_boundary=[False, 1, False]), "periodic_boundary[1]: expected a boolean"),
    (edit(simulation_bounds=[[0, 0, 0], [1, 1, True]]),
     "simulation_bounds[1][2]: expected a number, found true"),
    (edit(total_time_steps="many"), "total_time_steps: expected an integer"),
    (edit(medium_list={"type": "PEC"}), "medium_list: expected an array"),
    (edit(medium_list=[{"type": "Medium", "permittivity": 2.0, "conductivity": 0.0}]),
     "medium_list[0].poles: required key is missing"),
    (edit(medium_list=[{"type": "Medium", "permittivity": [2.0, 3.0], "conductivity": [0, 0, 0],
                        "poles": [[], [], []]}]),
     "medium_list[0].permittivity: expected an array of at least 3 elements, found 2"),
    (edit(medium_list=[{"type": "Medium", "permittivity": 2.0, "conductivity": 0.0,
                        "poles": [[[1, 2, 3]], [], []]}]),
     "medium_list[0].poles[0][0]: expected an array of at least 4 elements, found 3"),
    (struct(dict(BOX, mat_index=3)),
     "struct_list[0]: \"mat_index\" 3 is not a medium of the 1 in \"medium_list\""),
    (struct(dict(BOX, mat_index="0")), "struct_list[0].mat_index: expected an integer"),
    (struct({k: v for k, v in BOX.items() if k != "str_index"}),
     "struct_list[0].str_index: required key is missing"),
    (struct(dict(BOX, name=7)), "struct_list[0].name: expected a string"),
    (struct(dict(BOX, public_str_index=None)),
     "struct_list[0].public_str_index: expected an integer, found null"),
    (edit(sources=[{"type": "PointDipole"}], source_time_list=[]),
     "source_time_list: expected an array of at least 1 elements, found 0"),
    (edit(monitor_list=[{"name": "m", "type": "FieldMonitor", "colocate": True,
                         "size": [1, 1, 1], "fields": ["Ex"]}]),
     "monitor_list[0].freqs: required key is missing"),
    (edit(internal_absorbers=[{"size": [0, 1, 1], "direction": 1}]),
     "internal_absorbers[0].direction: expected a string"),
])
def test_input_that_is_not_accepted_is_rejected_naming_the_place(case, change, message):
    change(case.spec)
    result = case.run()
    assert_rejected_with(result, "Error: " + message)
    assert not case.out_path.exists()


def test_custom_structure_not_listed_in_the_hdf5_input_is_rejected(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(box(size=(4, 4, 4)), m, str_index=5)
    case.custom_media = {3: custom_medium_datasets([0, 4, 0, 4, 0, 4])}
    assert_rejected_with(case.run(), "Error: struct_list[0]: \"str_index\" 5 of a custom medium "
                                     "structure is not listed in \"custom_medium/istr_ind\"")


def test_custom_dataset_of_the_wrong_length_is_rejected(case):
    m = case.add_medium({"type": "Custom"})
    case.add_structure(box(size=(4, 4, 4)), m, str_index=3)
    case.custom_media = {3: custom_medium_datasets([0, 4, 0, 4, 0, 4], eps_inf=[1.0] * 193)}
    assert_rejected_with(case.run(), "dataset \"/custom_medium/custom_0003/eps_inf\" holds 193 "
                                     "values; the box of 4 x 4 x 4 cells (3 values per cell) "
                                     "has room for 192")


# ---------------------------------------------------------------- fatal exits


def subpixel(cls, method):
    def apply(spec):
        spec["subpixel_method"][cls] = method
    return apply


def clipping(apply, planes, periodic=(False, False, False)):
    def change(spec):
        spec["simulation_bounds"] = [[-2.0, -2.0, -2.0], [2.0, 2.0, 2.0]]
        spec["periodic_boundary"] = list(periodic)
        spec["apply_extrusion_bounds"] = [list(apply[0::2]), list(apply[1::2])]
        spec["extrusion_clipping_bounds"] = [list(planes[0::2]), list(planes[1::2])]
    return change


@pytest.mark.parametrize("change", [
    subpixel("dielectric", {"type": "polarizedaveraging"}),
    subpixel("pmc", {"type": "PECConformal", "edge_singularity_correction": False}),
    subpixel("metal", {}),
    subpixel("lossy_metal", {"type": None}),
    edit(subpixel_method=REMOVE),
    clipping((True, False, False, False, False, False), (-2.5, 0, 0, 0, 0, 0)),
    clipping((True, True, False, False, False, False), (1, 1, 0, 0, 0, 0)),
    clipping((False, False, False, False, False, True), (0, 0, 0, 0, 0, 2.5)),
    clipping((False, False, False, True, False, False), (0, 0, 0, 1, 0, 0),
             periodic=(False, True, False)),
])
def test_fatal_exits_of_the_loader(case, change):
    change(case.spec)
    result = case.run()
    assert result.fatal, result.describe()
    assert not case.out_path.exists()


@pytest.mark.parametrize("change", [
    clipping((True, False, False, False, False, False), (-2.0, 0, 0, 0, 0, 0)),
    clipping((False, True, False, False, False, False), (3.0, 1.5, 0, 0, 0, 0)),
    clipping((True, True, True, True, True, True), (-2, 2, -1, 1, 0, 0.5)),
])
def test_accepted_clipping_runs(case, change):
    change(case.spec)
    case.set_grid(*([[-2.0, -1.0, 0.0, 1.0, 2.0]] * 3))
    result = case.run()
    assert result.ok, result.describe()


def test_infinity_strings_are_numbers(case):
    case.spec["run_time"] = "Infinity"
    case.spec["monitor_list"] = [{"name": "t", "type": "FieldTimeMonitor", "colocate": True,
                                  "size": [1, 1, 1], "fields": ["Ex"], "start": 0,
                                  "stop": "Infinity"}]
    case.spec["simulation_bounds"] = [[-1.0, -1.0, -1.0], [1.0, 1.0, "Infinity"]]
    result = case.run()
    assert result.ok, result.describe()
