#!/usr/bin/env python3
"""Prints the rows of the shared timecode table in TimecodeUtilsTest.cpp.

The reference counts labels one by one instead of using a closed formula: at a drop-frame rate
(nominal rate a multiple of 30 with denominator 1001) the first 2 * nominal / 30 frame numbers of
every minute not divisible by ten are skipped; every other rate counts non-drop at its nominal rate.
"""
from fractions import Fraction

RATES = [(30000, 1001), (60000, 1001), (120000, 1001), (24000, 1001), (48000, 1001), (25, 1), (24, 1), (30, 1)]
FRAMES = [0, 29, 1439, 1440, 1799, 1800, 2879, 2880, 3599, 3600, 7199, 7200, 17981, 17982, 35963,
          35964, 71927, 71928, 86400, 90000, 107892, 215784, 1000000]


def nominal(rate):
    return int(rate + Fraction(1, 2))  # the rates here are never halfway


def labels(rate):
    """Yields (hh, mm, ss, ff) for frame 0, 1, 2, ..."""
    c = nominal(rate)
    drop = 2 * c // 30 if rate.denominator == 1001 and c % 30 == 0 else 0
    hh = mm = ss = ff = 0
    while True:
        if not (drop and ss == 0 and ff < drop and mm % 10 != 0):
            yield hh, mm, ss, ff
        ff += 1
        if ff == c:
            ff, ss = 0, ss + 1
            if ss == 60:
                ss, mm = 0, mm + 1
                if mm == 60:
                    mm, hh = 0, hh + 1


def main():
    for num, den in RATES:
        rate = Fraction(num, den)
        c = nominal(rate)
        sep = ";" if den == 1001 and c % 30 == 0 else ":"
        wanted = set(FRAMES)
        last = max(FRAMES)
        for frame, (hh, mm, ss, ff) in enumerate(labels(rate)):
            if frame in wanted:
                print(f'    {{{frame}, {num}, {den}, "{hh:02d}:{mm:02d}:{ss:02d}{sep}{ff:02d}"}},')
            if frame == last:
                break


if __name__ == "__main__":
    main()
