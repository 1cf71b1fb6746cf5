#!/usr/bin/env python3
"""Writes a settings file (.spk) of the default colouring with the given
view: make_view.py FILE CORNER_RE CORNER_IM RANGE [julia JRE JIM].
The numbers are decimal texts, each rounded once to the nearest 80-bit
extended value (ties to even)."""
import struct
import sys
from fractions import Fraction


def extended(text):
    """The ten bytes of the extended value nearest to `text` (normal or zero)."""
    q = Fraction(text)
    sign = 0x8000 if q < 0 else 0
    q = abs(q)
    if q == 0:
        return struct.pack('<QH', 0, sign)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    scaled = q / Fraction(2) ** (e - 63)  # in [2^63, 2^64)
    sig, rest = divmod(scaled.numerator, scaled.denominator)
    twice = 2 * rest
    if twice > scaled.denominator or (twice == scaled.denominator and sig & 1):
        sig += 1
    if sig == 1 << 64:
        sig >>= 1
        e += 1
    return struct.pack('<QH', sig, sign | (e + 16383))


def record(re, im, rng, mandel=True, jre='-0.725', jim='0.21'):
    data = extended(re) + extended(im) + extended(jre) + extended(jim) + extended(rng)
    data += b'\0\0'
    # set colour, outer colour, boundary selector, ramps (n, c) x 3, zoom selector
    data += struct.pack('<14i', 255, 255, 160, 255, 160, 0, 1, 4, 64, 2, 32, 0, 0, 2)
    data += bytes([0, 1 if mandel else 0, 0, 0])
    assert len(data) == 112
    return data


if __name__ == '__main__':
    args = sys.argv[1:]
    mandel = not (len(args) > 4 and args[4] == 'julia')
    extra = args[5:7] if not mandel else []
    with open(args[0], 'wb') as f:
        f.write(record(args[1], args[2], args[3], mandel, *extra))
