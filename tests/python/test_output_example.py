"""The bundled example runs and reports both subdomains."""

import os
import pathlib
import subprocess

import h5py

from vexlam_fixtures import PYTHON

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "sphere_and_box.py"


def test_example_runs_and_prints_its_groups(tmp_path):
    proc = subprocess.run([PYTHON, str(EXAMPLE), str(tmp_path)], capture_output=True, text=True,
                          timeout=300, cwd=tmp_path, env=dict(os.environ))
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "groups: ['left', 'right']" in proc.stdout
    assert proc.stdout.count("eps: shape (2, 10, 20, 10, 9)") == 2
    with h5py.File(tmp_path / "coefficients.h5", "r") as h5:
        assert list(h5) == ["left", "right"]
        assert h5["right/mu"].shape == (2, 10, 20, 10, 9)
