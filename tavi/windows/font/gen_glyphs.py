#!/usr/bin/python3
"""Generates builtin_glyphs.cpp, the built-in 8 x 12 glyph set of textFont.

Source: the X11 "misc-fixed" 8x13 face (file 8x13.pcf.gz of the Debian
package xfonts-base, /usr/share/fonts/X11/misc). The package's copyright file
(/usr/share/doc/xfonts-base/copyright, section font-misc-misc/COPYING) states
for these fonts: "Public domain font.  Share and enjoy."

The glyphs are laid out for DOS code page 862: 0x80-0x9A are the Hebrew
letters, the rest is code page 437 (box drawing, Greek and mathematical signs,
and the classic pictographs at 0x01-0x1F and 0x7F); 0x00, 0x20 and 0xFF are
blank. Each 8 x 13 source glyph loses its top row (blank in the letters and
digits of this face) to fit the 12-pixel cell; box drawing stays connected
because every glyph loses the same row.

Output layout: 12 rows of 256 bytes, byte c of row r holds row r of glyph c,
most significant bit leftmost; ink pixels are 0, paper pixels 1.

Usage: gen_glyphs.py [source.pcf.gz] [output.cpp]
The PCF file is parsed here directly (Python 3 standard library only).
"""
import gzip
import os
import struct
import sys

SOURCE = '/usr/share/fonts/X11/misc/8x13.pcf.gz'
CELL_W, CELL_H = 8, 12
DROP_TOP = 1  # rows removed from the top of each 13-row source glyph

# PCF table types
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_ACCELERATORS = 1 << 1
PCF_COMPRESSED_METRICS = 0x100

# Code page 437 pictographs in the control range, and 0x7F.
LOW_GLYPHS = ('\u0000\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640'
              '\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193'
              '\u2192\u2190\u221F\u2194\u25B2\u25BC')
DEL_GLYPH = '\u2302'


class PcfFont:
    def __init__(self, data):
        if data[:4] != b'\x01fcp':
            raise ValueError('not a PCF font')
        (count,) = struct.unpack_from('<I', data, 4)
        self.data = data
        self.tables = {}
        for i in range(count):
            ttype, fmt, size, offset = struct.unpack_from('<IIII', data, 8 + 16 * i)
            self.tables[ttype] = (fmt, size, offset)
        self._read_accel()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _table(self, ttype):
        fmt, size, offset = self.tables[ttype]
        (fmt2,) = struct.unpack_from('<I', self.data, offset)
        order = '>' if fmt2 & 4 else '<'
        return fmt2, order, offset + 4

    def _read_accel(self):
        ttype = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, o, pos = self._table(ttype)
        # eight flag bytes, then font ascent and descent
        self.ascent, self.descent = struct.unpack_from(o + 'ii', self.data, pos + 8)

    def _read_metrics(self):
        fmt, o, pos = self._table(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(o + 'H', self.data, pos)
            pos += 2
            for i in range(n):
                b = self.data[pos:pos + 5]
                pos += 5
                self.metrics.append(tuple(x - 0x80 for x in b))
        else:
            (n,) = struct.unpack_from(o + 'I', self.data, pos)
            pos += 4
            for i in range(n):
                self.metrics.append(struct.unpack_from(o + 'hhhhh', self.data, pos))
                pos += 12
        # (left bearing, right bearing, width, ascent, descent)

    def _read_bitmaps(self):
        fmt, o, pos = self._table(PCF_BITMAPS)
        (n,) = struct.unpack_from(o + 'I', self.data, pos)
        pos += 4
        self.offsets = struct.unpack_from(o + '%dI' % n, self.data, pos)
        pos += 4 * n
        sizes = struct.unpack_from(o + '4I', self.data, pos)
        pos += 16
        self.pad = 1 << (fmt & 3)
        self.msb_bit = bool(fmt & 8)
        self.msb_byte = bool(fmt & 4)
        self.unit = 1 << ((fmt >> 4) & 3)
        self.bits = self.data[pos:pos + sizes[fmt & 3]]

    def _read_encodings(self):
        fmt, o, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(o + '5H', self.data, pos)
        pos += 10
        cols = max2 - min2 + 1
        n = cols * (max1 - min1 + 1)
        idx = struct.unpack_from(o + '%dH' % n, self.data, pos)
        self.encoding = {}
        for i, g in enumerate(idx):
            if g != 0xFFFF:
                code = (min1 + i // cols) << 8 | (min2 + i % cols)
                self.encoding[code] = g

    def glyph_rows(self, codepoint):
        """Rows (top to bottom, from font ascent to font descent) as lists of
        pixel columns 0..width-1 relative to the glyph origin."""
        g = self.encoding.get(codepoint)
        if g is None:
            return None
        lb, rb, width, asc, desc = self.metrics[g]
        w = rb - lb
        stride = (w + 7) // 8
        stride = (stride + self.pad - 1) // self.pad * self.pad
        base = self.offsets[g]
        grid = [[0] * width for _ in range(self.ascent + self.descent)]
        for r in range(asc + desc):
            row = bytearray(self.bits[base + r * stride: base + (r + 1) * stride])
            if self.msb_byte != self.msb_bit and self.unit > 1:
                # swap bytes within scan units
                for u in range(0, len(row), self.unit):
                    row[u:u + self.unit] = row[u:u + self.unit][::-1]
            y = self.ascent - asc + r
            for c in range(w):
                byte = row[c // 8]
                bit = (byte >> (7 - c % 8)) & 1 if self.msb_bit else (byte >> (c % 8)) & 1
                x = lb + c
                if bit and 0 <= x < width and 0 <= y < len(grid):
                    grid[y][x] = 1
        return grid


def cp862_char(code):
    if code < 0x20:
        return LOW_GLYPHS[code]
    if code == 0x7F:
        return DEL_GLYPH
    return bytes([code]).decode('cp862')


def build_table(font):
    rows = [[0xFF] * 256 for _ in range(CELL_H)]
    missing = []
    for code in range(256):
        ch = cp862_char(code)
        if code in (0x00, 0x20, 0xFF) or ch == '\u00A0':
            continue
        grid = font.glyph_rows(ord(ch))
        if grid is None:
            missing.append((code, ch))
            continue
        for r in range(CELL_H):
            src = r + DROP_TOP
            byte = 0
            for x in range(CELL_W):
                ink = src < len(grid) and x < len(grid[src]) and grid[src][x]
                byte = byte << 1 | (0 if ink else 1)
            rows[r][code] = byte
    return rows, missing


def emit(rows, out_path, source):
    lines = []
    lines.append('// Generated by gen_glyphs.py: do not edit by hand.')
    lines.append('//')
    lines.append('// The built-in 8 x 12 glyph set of textFont, laid out for DOS code page 862.')
    lines.append('// Glyphs taken from the X11 misc-fixed 8x13 face (%s, Debian package' % os.path.basename(source))
    lines.append('// xfonts-base), top row dropped. Licence of that face, from the package\'s')
    lines.append('// copyright file: "Public domain font.  Share and enjoy."')
    lines.append('//')
    lines.append('// 12 rows of 256 bytes; byte c of a row holds the 8 pixels of glyph c, most')
    lines.append('// significant bit leftmost; ink pixels are 0, paper pixels 1.')
    lines.append('#include "tavi/windows/font/builtin_glyphs.h"')
    lines.append('')
    lines.append('namespace tavi {')
    lines.append('')
    lines.append('const std::uint8_t kBuiltinGlyphs[kBuiltinGlyphRows * kBuiltinGlyphRowBytes] = {')
    for r, row in enumerate(rows):
        lines.append('    // row %d' % r)
        for start in range(0, 256, 16):
            chunk = ', '.join('0x%02X' % b for b in row[start:start + 16])
            lines.append('    %s,  // 0x%02X' % (chunk, start))
    lines.append('};')
    lines.append('')
    lines.append('}  // namespace tavi')
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, 'builtin_glyphs.cpp')
    with gzip.open(source) as f:
        font = PcfFont(f.read())
    if font.ascent + font.descent != CELL_H + DROP_TOP:
        sys.exit('unexpected font height %d' % (font.ascent + font.descent))
    rows, missing = build_table(font)
    if missing:
        sys.exit('glyphs missing from %s: %s' % (source, ', '.join('0x%02X %r' % m for m in missing)))
    emit(rows, out, source)


if __name__ == '__main__':
    main()
