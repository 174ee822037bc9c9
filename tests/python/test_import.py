def test_placeholder_import():
    import vexlam_extras._isolated_extension as m
    assert m.__doc__.startswith("Subprocess-only")
