#!/usr/bin/env python3
"""Figures of a 16-bit RGB snapshot, for the scopes' tests: per channel (R, G, B, Rec.709 luma) the minimum,
mean and maximum 10-bit code from ffmpeg's signalstats, and the clipped and crushed shares and the histogram
from numpy. Codes are round(v * 1023 / 65535). Usage: snapshot_figures.py snapshot.tif [x y width height]."""
import json
import subprocess
import sys

import numpy as np


def decode(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], check=True, capture_output=True, text=True)
    width, height = (int(v) for v in probe.stdout.strip().split(",")[:2])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb48le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<u2").reshape(height, width, 3).astype(np.float64)


def signalstats(planes):
    """YMIN, YAVG, YMAX, UMIN, ... of three planes of 10-bit codes, read by ffmpeg as yuv444p10le."""
    height, width = planes[0].shape
    data = b"".join(p.astype("<u2").tobytes() for p in planes)
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv444p10le", "-s",
                          f"{width}x{height}", "-i", "-", "-vf", "signalstats,metadata=print:file=-", "-f", "null",
                          "-"], input=data, check=True, capture_output=True).stdout.decode()
    values = {}
    for line in out.splitlines():
        if line.startswith("lavfi.signalstats."):
            key, value = line[len("lavfi.signalstats."):].split("=", 1)
            values[key] = float(value)
    return values


def main():
    rgb = decode(sys.argv[1])
    if len(sys.argv) == 6:
        x, y, w, h = (int(v) for v in sys.argv[2:6])
        rgb = rgb[y:y + h, x:x + w]
    luma = 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]
    codes = [np.clip(np.floor(c * 1023.0 / 65535.0 + 0.5), 0, 1023).astype(np.int64)
             for c in (rgb[..., 0], rgb[..., 1], rgb[..., 2], luma)]
    first = signalstats([codes[3], codes[0], codes[1]])
    second = signalstats([codes[2], codes[2], codes[2]])
    stats = [(first, "U"), (first, "V"), (second, "Y"), (first, "Y")]
    pixels = int(codes[0].size)
    channels = []
    for c, (values, plane) in zip(codes, stats):
        channels.append({
            "min": values[plane + "MIN"], "mean": values[plane + "AVG"], "max": values[plane + "MAX"],
            "clipped": 100.0 * float(np.count_nonzero(c >= 1023)) / pixels,
            "crushed": 100.0 * float(np.count_nonzero(c <= 0)) / pixels,
            "histogram": np.bincount(c.ravel(), minlength=1024).tolist(),
        })
    json.dump({"pixels": pixels, "width": int(rgb.shape[1]), "height": int(rgb.shape[0]), "channels": channels},
              sys.stdout)


if __name__ == "__main__":
    main()
