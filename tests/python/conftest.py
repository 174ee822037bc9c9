"""Shared pytest set-up: the fixture library of vexlam_fixtures.py.

Tests import helpers with `from vexlam_fixtures import ...` and take a fresh
request folder through the `case` fixture."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vexlam_fixtures  # noqa: E402


@pytest.fixture
def case(tmp_path):
    """A `vexlam_fixtures.Case` in a fresh temporary folder."""
    return vexlam_fixtures.Case(tmp_path)
