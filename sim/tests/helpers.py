import os
import select
import time


def h(text):
    return bytes.fromhex(text)


def read_frames(fd, count, timeout=2.0):
    """Reads `count` whole frames from a byte stream (fd or socket)."""
    buf = b""
    frames = []
    end = time.monotonic() + timeout
    while len(frames) < count:
        while len(buf) >= 2 and len(buf) >= buf[1] + 1:
            n = buf[1] + 1
            frames.append(buf[:n])
            buf = buf[n:]
            if len(frames) == count:
                return frames
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError("got %d of %d frames, rest %s" % (len(frames), count, buf.hex()))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            buf += os.read(fd, 4096) if isinstance(fd, int) else fd.recv(4096)
    return frames


def read_all(fd, quiet=0.15, timeout=2.0):
    """Everything that arrives until the line stays quiet for `quiet` seconds."""
    buf = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        data = os.read(fd, 4096) if isinstance(fd, int) else fd.recv(4096)
        if not data:
            break
        buf += data
    return buf
