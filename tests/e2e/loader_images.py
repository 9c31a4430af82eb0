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
