#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/.

The seeds are made from the demo configuration (examples/config), the
configuration fixtures of the end-to-end tests and small records of each
binary format, built here field by field, so that each target starts from
inputs its parser accepts.

usage: make_seeds.py REPO OUT
"""
import os
import struct
import sys


def pack_folder(folder):
    """A configuration folder as the sections the folder target reads."""
    parts = []
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.endswith('.md'):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder).replace(os.sep, '/')
            with open(path, 'rb') as f:
                parts.append(b'== ' + rel.encode() + b'\n' + f.read())
    return b''.join(p if p.endswith(b'\n') else p + b'\n' for p in parts)


def checksum(frame):
    frame[frame[1]] = sum(frame[:frame[1]]) & 0xFF
    return bytes(frame)


def frame(start, slave, payload):
    f = bytearray([start, 2 + len(payload) + 1, slave]) + bytearray(payload) + b'\0'
    f[1] = len(f) - 1
    return checksum(f)


def fgr(points):
    tag = b'abc$1)4Ef^^t67R\0'
    body = struct.pack('<I', len(points))
    for i, (f, g, ph) in enumerate(points):
        body += struct.pack('<6d4i', f, g, 0.0, ph, ph * 57.29577951308232, 0.5, i, i, i, i)
    ranges = struct.pack('<8d', 2.0, 6.0, 0.0, 0.0, 0.1, -20.0, -3.2, -180.0)
    text = bytearray(5760)
    text[0:8] = b'sweep 1\0'
    text[176:182] = b'sine\0\0'
    text[752:766] = b'a comment line'
    return tag + body + ranges + struct.pack('<I', 0x0000FF) + bytes(text)


def seeds(repo):
    cfg = os.path.join(repo, 'examples', 'config')
    fixtures = os.path.join(repo, 'tests', 'e2e', 'fixtures')
    demo = pack_folder(cfg)
    out = {}
    out['config_folder_fuzz'] = {
        'demo': demo,
        'demo_lookups': demo + b'== @lookup\ntable[3]\ncount\nRUN\ninit_fn\narr16[31]\nspeed[0]\n',
        'demo_ethercat': demo + b'== @ecat\ndrive|0|\naxis|1|vexa01\naxis|2|vexa02\n',
    }
    for name in sorted(os.listdir(fixtures)):
        if os.path.isfile(os.path.join(fixtures, name, 'system.rvx')):
            out['config_folder_fuzz']['fixture_' + name] = pack_folder(os.path.join(fixtures, name))

    prms = {}
    for base, _, files in os.walk(repo):
        if '/build' in base or '/.git' in base:
            continue
        for name in files:
            if name.endswith('.prm'):
                with open(os.path.join(base, name), 'rb') as f:
                    prms[name + str(len(prms))] = f.read()
    out['prm_file_fuzz'] = {k: bytes([i * 37 & 0xFF]) + v for i, (k, v) in enumerate(sorted(prms.items()))}
    out['prm_file_fuzz']['names'] = b'\x00/ names to save\nspeed\ntable[2]\ncount = 5;\n'

    messages = {}
    for base, _, files in os.walk(cfg):
        for name in files:
            if name.endswith('.msg'):
                with open(os.path.join(base, name), 'rb') as f:
                    for line in f.read().splitlines():
                        if b'"' in line:
                            messages[len(messages)] = line.split(b'"')[1]
    words = struct.pack('<8I', 0x3FC00000, 7, 0x41424344, 0, 0xFFFFFFFF, 0x40490FDB, 1, 2)
    header = bytes([8, 0]) + struct.pack('<I', 0x1103) + bytes([2]) + words
    out['slave_message_fuzz'] = {'msg%d' % k: header + v for k, v in messages.items()}
    out['slave_message_fuzz']['wide'] = header + b'%I64d %s %5.2f %x %%, %c: %-8s%n'

    read_answer = frame(0xAA, 1, [0x34, 0x12, 0x78, 0x56])
    error_answer = frame(0xAA, 1, [9])
    message = frame(0x55, 2, [2, 0, 7] + list(struct.pack('<2I', 1, 0x3FC00000)))
    state = frame(0x46, 3, [0, 0x80, 1, 0])
    update = frame(0x33, 0, list(range(12)))
    stream = b''
    for i, f in enumerate([read_answer, b'\x13\x00', message, state, update, error_answer]):
        stream += bytes([len(f), i * 40]) + f
    out['frame_stream_fuzz'] = {
        'frames': bytes([0, 50]) + b'\0\0\0\0' + stream,
        'split': bytes([0x3A, 20]) + b'\0\0\0\0' + bytes([3, 1]) + read_answer[:3] + bytes([4, 230]) + read_answer[3:],
    }
    params = bytes([4, 2]) + struct.pack('<I', 0x20000100) + struct.pack('<I', 0x100) + bytes([3, 0, 0, 0])
    out['answers_fuzz'] = {
        'read': params + read_answer,
        'error': params + error_answer,
        'message': params + message,
        'list': bytes([8, 2]) + params[2:] + frame(0xAA, 0, [0, 0] + list(struct.pack('<2I', 5, 6))),
        'block': bytes([8, 8]) + params[2:] + frame(0xAA, 0, list(range(8))),
    }

    def event(kind, slave, f):
        return bytes([kind, slave, len(f) - 4]) + f
    poll_message = frame(0xAA, 1, [0, 0, 2, 0])
    poll_state = frame(0xAA, 1, [1, 0x80, 5, 0])
    param = frame(0xAA, 1, list(struct.pack('<I', 0x3FC00000)))
    out['message_receiver_fuzz'] = {
        'frames': bytes([0, 19]) + event(0, 2, message) + event(0, 2, message) + event(0, 3, frame(0x55, 3, [1, 0, 9])),
        'poll': bytes([1, 7]) + event(1, 1, poll_message) + event(2, 1, param) + event(2, 1, param)
        + event(1, 1, poll_state) + event(0x82, 1, param) + event(3, 1, b'\0\0\0\0'),
    }

    out['freq_plot_fuzz'] = {
        'three': fgr([(1.0, 1.0, 0.0), (10.0, 0.5, -0.7), (100.0, 0.0, -3.0)]),
        'empty': fgr([]),
    }
    out['freq_points_fuzz'] = {
        'list': b'/ sweep\n1 1000 0.25\n50\n\n2000\n',
        'single': b'100\r\n200\r\n',
    }

    settings = struct.pack('<9i', 1, 8, 3, 300, 1, 1, 1, 1, 8) + b'127.0.0.1'.ljust(16, b'\0')
    settings += struct.pack('<8i', 0, 0, 10, 0, 0x100, 0x200, 3, 4) + struct.pack('<2h', 4000, 0)
    settings += struct.pack('<5i', 1, 10001, 1, 0, 1) + b'eth0'.ljust(250, b'\0') + b'adapter'.ljust(250, b'\0')
    env = struct.pack('<i', 2) + b'C:\\cfg\\'.ljust(300, b'\0') + b'system.rvx'.ljust(300, b'\0')
    env += b'C:\\cfg\\system.rvx'.ljust(300, b'\0') + b'D:\\other\\a.rvx'.ljust(300, b'\0') + bytes(18 * 300)
    ports = struct.pack('<i', 2) + b'USB serial'.ljust(400, b'\0') + struct.pack('<2i', 1, 3)
    ports += b'COM1'.ljust(400, b'\0') + struct.pack('<2i', 0, 1)
    history = struct.pack('<I', 2) + b'--- RVX history AA$S@1122-))(('
    history += bytes(range(36)) + bytes(range(36, 72))
    out['settings_records_fuzz'] = {
        'comtavi': settings,
        'cnf_record': (b'\x55\xd9C:\\cfg\\system.rvx').ljust(250, b'\0'),
        'hisparam': b'rvx.log'.ljust(400, b'\0') + struct.pack('<3i', 2000000, 1000, 1),
        'wddbtavi': env,
        'qumbra': ports,
        'history': history,
    }
    out['glyph_file_fuzz'] = {
        'cell8x12': bytes([0, 8, 12]) + bytes((i * 7) & 0xFF for i in range(8 * 12 * 32)),
        'short': bytes([1, 8, 12]) + bytes(100),
    }
    image = b':020000040000FA\n:10000000000102030405060708090A0B0C0D0E0F78\n'
    out['rev_line_fuzz'] = {
        'image': bytes([5]) + image + b'/ drive 1A2B3C4D 512 17 12 26 10 30 15\n',
        'boot': bytes([4 | 8]) + b'/ boot 0 1 1 1 1 1 1 1\n',
    }
    return out


def main():
    repo, dest = sys.argv[1], sys.argv[2]
    for target, files in seeds(repo).items():
        d = os.path.join(dest, target)
        os.makedirs(d, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
