"""The bundled example runs, says what it computed, and its explanations hold:
each value it prints is re-derived here from the output file or from the
formula it quotes."""

import os
import pathlib
import re
import subprocess

import h5py
import numpy as np

from vexlam_fixtures import PYTHON, identity_like

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "sphere_and_box.py"
NUMBER = r"[-+]?\d+(?:\.\d+)?(?:e[-+]?\d+)?"
COMPLEX = rf"{NUMBER}(?:[-+]{NUMBER}j)?"


def as_complex(text):
    return complex(text.replace("+-", "-")) if "j" in text else complex(float(text))


def test_example_explains_what_it_computed(tmp_path):
    proc = subprocess.run([PYTHON, str(EXAMPLE), str(tmp_path)], capture_output=True, text=True,
                          timeout=300, cwd=tmp_path, env=dict(os.environ))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    out = proc.stdout
    lines = out.splitlines()
    # The scene and the scheme come first.
    assert lines[0].startswith("Scene: 20 x 20 x 10 cells"), out
    assert any(line.startswith("Scheme: subpixel_scheme 0") for line in lines[:6]), out

    with h5py.File(tmp_path / "coefficients.h5", "r") as h5:
        assert list(h5) == ["left", "right"]
        eps = {name: h5[name]["eps"][()] for name in h5}
        mu = {name: h5[name]["mu"][()] for name in h5}
    for name in eps:
        assert eps[name].shape == mu[name].shape == (2, 10, 20, 10, 9)
        # Its claim that eps is diagonal and mu the identity everywhere.
        assert not np.any(eps[name][..., [1, 2, 3, 5, 6, 7]])
        np.testing.assert_array_equal(mu[name], identity_like(mu[name].shape))
    whole = np.concatenate([eps["left"], eps["right"]], axis=1)

    # Each printed value is the output's value of the named cell and component.
    shown = re.findall(rf"(?:bulk|interface): ({COMPLEX}).*?(?:for E_([xyz]) of )?cell "
                       r"\((\d+), (\d+), (\d+)\)", out)
    assert len(shown) == 6, out  # a bulk and an interface cell per structure (the sphere's at
    for value, axis, i, j, k in shown:  # both frequencies)
        c = "xyz".index(axis) if axis else 0
        candidates = whole[:, int(i), int(j), int(k), 4 * c]
        assert np.any(np.isclose(candidates, as_complex(value), rtol=2e-3)), (value, i, j, k)
        assert abs(as_complex(value) - 1) > 1e-3  # nothing that is vacuum's identity

    # The formulas and media quoted agree with the values.
    assert re.search(r"^  bulk: 4, 4, 4 for E_x, E_y, E_z of cell .*: the box's permittivity",
                     out, re.M), out
    box = re.search(rf"interface: ({NUMBER}) for E_z .*? gives ({NUMBER})\.", out)
    assert box, out
    assert abs(float(box.group(1)) - float(box.group(2))) < 0.02 * float(box.group(1))
    for value, closed_form in re.findall(rf"bulk: ({COMPLEX}) on all three .*? = ({COMPLEX}) at",
                                         out):
        assert np.isclose(as_complex(value), as_complex(closed_form), rtol=1e-3)
    shares = re.findall(rf"with f = ({NUMBER}), .*? gives ({NUMBER})\.", out)
    assert len(shares) == 2, out
    for measured, counted in shares:
        assert abs(float(measured) - float(counted)) < 0.05
