"""Vexlam extras: the subpixel coefficient extension lives in _isolated_extension."""
