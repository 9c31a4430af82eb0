"""Program image files for the loader tests: words in hex lines, optional
`$` segments, and the closing attribute line with the words' checksum."""


def image_text(words, segments=None, name="dsp0", end="\n"):
    lines = []
    if segments:
        at = 0
        for start, count in segments:
            lines.append("$ %X" % start)
            lines += ["%04X" % w for w in words[at:at + count]]
            at += count
    else:
        lines += ["%04X" % w for w in words]
    lines.append("/rev %s %08X %d 24 5 17 13 45 9" % (name, sum(words) & 0xFFFFFFFF, len(words)))
    return end.join(lines) + end


def words_of(count, seed=7):
    out, x = [], seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 8) & 0xFFFF)
    return out


DATE = (24, 5, 17, 13, 45, 9)   # day, month, year, hour, minute, second of the attribute lines


def rev_line(name, checksum, size, date=DATE):
    """The attribute line that closes an image file."""
    return "/rev %s %08X %d %d %d %d %d %d %d\n" % ((name, checksum, size) + tuple(date))


def attribute_block(name, checksum, size, date=DATE):
    """The 20 cells of an attribute block in flash, as the library writes
    them: only 16 characters of the name reach the flash."""
    d1, d2, d3, hour, minute, second = date
    raw = name.encode().ljust(16, b"\0")[:16]
    return ([checksum & 0xFFFF, checksum >> 16, size & 0xFFFF, size >> 16, second, minute, hour, d1, d2, d3, 0, 0]
            + [raw[i] | raw[i + 1] << 8 for i in range(0, 16, 2)])
