"""The source folders form layers, each including only itself and those below:
common <- geometry <- model <- subpixel <- driver <- module. An include against
that order would make a lower layer depend on its own caller."""

import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
LAYERS = ["common", "geometry", "model", "subpixel", "driver", "module"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def project_includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


@pytest.mark.parametrize("folder", LAYERS)
def test_a_folder_includes_only_its_own_layer_and_those_below(folder):
    files = sorted(p for p in (SRC / folder).iterdir() if p.suffix in (".h", ".cpp"))
    assert files, f"src/{folder} holds no sources"
    level = LAYERS.index(folder)
    wrong = [
        f"{p.relative_to(SRC)} includes {target}/"
        for p in files
        for target in project_includes(p)
        if target not in LAYERS or LAYERS.index(target) > level
    ]
    assert not wrong, "\n".join(wrong)


def test_every_source_folder_is_a_layer():
    folders = {p.name for p in SRC.iterdir() if p.is_dir()}
    assert folders == set(LAYERS)
