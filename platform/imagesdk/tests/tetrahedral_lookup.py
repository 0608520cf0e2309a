#!/usr/bin/env python3
"""Tetrahedral lookup of rgb points in a 3D table, in double precision with numpy: the reference the
look kernels' lookup is held to.

tetrahedral_lookup.py <n> <intensity> <table.f32> <points.f32> <out.f64>
table: n^3 rgb float32 triples, red fastest; points: rgb float32 triples; out: rgb float64 triples.
"""
import sys

import numpy as np


def main():
    n = int(sys.argv[1])
    intensity = float(sys.argv[2])
    table = np.fromfile(sys.argv[3], dtype="<f4").astype(np.float64)
    if n < 2 or table.size != 3 * n ** 3:
        sys.exit("table of %d floats for n %d" % (table.size, n))
    # cube[b, g, r] is the grid point's rgb.
    cube = table.reshape(n, n, n, 3)
    points = np.fromfile(sys.argv[4], dtype="<f4").astype(np.float64).reshape(-1, 3)
    p = np.clip(points, 0.0, 1.0)
    x = p * (n - 1)
    base = np.minimum(np.floor(x).astype(np.int64), n - 2)
    frac = x - base
    # Order the axes by falling fraction; equal fractions in the order red, green, blue.
    order = np.argsort(-frac, axis=1, kind="stable")
    f = np.take_along_axis(frac, order, axis=1)
    corner = base.copy()
    rows = np.arange(len(p))
    weights_and_corners = [(1.0 - f[:, 0], corner.copy())]
    for k in range(3):
        corner[rows, order[:, k]] += 1
        w = f[:, k] - (f[:, k + 1] if k < 2 else 0.0)
        weights_and_corners.append((w, corner.copy()))
    out = np.zeros_like(p)
    for w, c in weights_and_corners:
        out += w[:, None] * cube[c[:, 2], c[:, 1], c[:, 0]]
    out = p + intensity * (out - p)
    out.astype("<f8").tofile(sys.argv[5])


if __name__ == "__main__":
    main()
