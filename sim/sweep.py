"""The frequency sweep of one slave: a sine injected into a variable that
feeds a known linear plant, and the correlation sums the host's analyzer
reads.

The plant is a discrete second-order section y = H(z) x with
H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) between the
variables `plant_in` (x) and `plant_out` (y); by default the bilinear
transform of a low-pass with a corner at 200 Hz and damping 0.3 at the
sampling rate of 20 kHz (tests set their own coefficients through the
control channel).

The host writes the experiment (`inject_addr`, `in_faddr`, `out_faddr`,
`inject_ampl`, `inject_offs`, `fstart_time`, `sig_time`, `freq`) and then -1
to `freqanl`.  The measurement runs in virtual time at once: with the phase
theta_k = 2 pi freq k / Fs from k = 0, x = offset + amplitude sin theta when
`inject_addr` names `plant_in` (else the plant sees 0); after max(0,
`fstart_time`) idle ticks come whole periods covering `sig_time`, over which
the sums of the variables named by `in_faddr` and `out_faddr` are

    X = sum v cos theta,   Y = -sum v sin theta

(with this sign the host's phase atan2(Yo, Xo) - atan2(Yi, Xi) is arg H),
and Z = sum of the output's squares.  `freqanl` then reads -1 for `polls`
more reads, after which it reads 0 and the sine is no longer injected.
Writing 0 to `inject_ampl` while the sine is injected ends the injection at
once (the measurement's counters run on).

Sums are published as an integer part (truncated) and a float fraction:
on board kind 1 (core types 12 to 15) `in_i_cos` holds four 64-bit
integers Xi, Yi, Xo, Yo and `in_i_cos_f` five floats (Xi, Yi, unused, Xo,
Yo); on board kind 0 `in_i_cos` holds eleven 32-bit words: (high, low)
pairs at (2, 0) Xi, (3, 1) Yi, (7, 5) Xo, (8, 6) Yo, (10, 9) Z, word 4
unused, and `in_i_cos_f` seven floats: 0 Xi, 1 Yi, 3 Xo, 4 Yo, 5 Z.
"""

import math

from . import frames as fr


def low_pass(fn, zeta, fs):
    """Bilinear transform of wn^2 / (s^2 + 2 zeta wn s + wn^2): (b, a)."""
    wn = 2 * math.pi * fn
    k = 2 * fs
    a0 = k * k + 2 * zeta * wn * k + wn * wn
    b = [wn * wn / a0, 2 * wn * wn / a0, wn * wn / a0]
    a = [1.0, (2 * wn * wn - 2 * k * k) / a0, (k * k - 2 * zeta * wn * k + wn * wn) / a0]
    return b, a


class Sweep:
    def __init__(self, slave):
        self.slave = slave
        self.fs = 20000.0
        self.b, self.a = low_pass(200.0, 0.3, self.fs)
        self.polls = 2             # reads of freqanl that still see -1
        self.numeric_error = False
        self.busy = 0
        self.injecting = False
        self.measurements = 0
        self.stops = 0             # injections ended by an amplitude of 0
        self.frequencies = []

    def _addr(self, name):
        return self.slave.sysaddr(name)

    def _value(self, name, default=0):
        return default if self.slave.var(name) is None else self.slave.get_value(name)

    # ---- memory hooks --------------------------------------------------------
    def on_write(self, address, value):
        if address is None:
            return
        if address == self._addr("freqanl") and value == -1:
            self.measure()
        elif address == self._addr("inject_ampl") and self.injecting and self._value("inject_ampl") == 0:
            self.injecting = False
            self.stops += 1

    def read(self, address):
        """Value of a read the sweep answers itself, else None."""
        if address == self._addr("freqanl") and self.busy > 0:
            self.busy -= 1
            if self.busy == 0:
                self.injecting = False
            return -1
        return None

    # ---- the measurement -----------------------------------------------------
    def measure(self):
        s = self.slave
        f = float(self._value("freq"))
        amplitude = float(self._value("inject_ampl"))
        offset = float(self._value("inject_offs", 0.0))
        self.measurements += 1
        self.frequencies.append(f)
        period = self.fs / f if f > 0 else 0.0
        idle = max(0, int(self._value("fstart_time")))
        data = 0
        if period > 0:
            data = max(0, int(math.ceil(self._value("sig_time") / period) * period + 0.5))
        plant_in = s.resolve("plant_in") & 0xFFFFFF if s.var("plant_in") else None
        plant_out = s.resolve("plant_out") & 0xFFFFFF if s.var("plant_out") else None
        inject = int(self._value("inject_addr")) & 0xFFFFFF
        picks = [int(self._value("in_faddr")) & 0xFFFFFF, int(self._value("out_faddr")) & 0xFFFFFF]
        b0, b1, b2 = self.b
        _, a1, a2 = self.a
        x1 = x2 = y1 = y2 = 0.0
        sums = [0.0, 0.0, 0.0, 0.0]
        z = 0.0
        for k in range(idle + data):
            theta = 2 * math.pi * f * k / self.fs
            x = offset + amplitude * math.sin(theta) if inject == plant_in else 0.0
            y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, x, y1, y
            if k < idle:
                continue
            c, sn = math.cos(theta), math.sin(theta)
            for j, address in enumerate(picks):
                v = x if address == plant_in else y if address == plant_out else 0.0
                sums[2 * j] += v * c
                sums[2 * j + 1] -= v * sn
                if j == 1:
                    z += v * v
        s.set_value("fstart_count", idle)
        s.set_value("sig_count", data)
        s.set_value("numerr_flag", 1 if self.numeric_error else 0)
        self._publish(sums, z)
        self.injecting = True
        self.busy = self.polls
        s.set_value("freqanl", 0)

    def _publish(self, sums, z):
        s = self.slave
        whole = [int(v) for v in sums]           # truncated toward zero
        frac = [v - w for v, w in zip(sums, whole)]
        base = s.resolve("in_i_cos") & 0xFFFFFF
        fbase = s.resolve("in_i_cos_f") & 0xFFFFFF
        mem = s.memory
        if s.cfg.board_kind == 1:
            for i, w in enumerate(whole):
                mem.write(base + i * mem.step(8), 8, w)
            floats = [frac[0], frac[1], 0.0, frac[2], frac[3]]
        else:
            zw = int(z)
            words = [0] * 11
            for (high, low), w in zip(((2, 0), (3, 1), (7, 5), (8, 6), (10, 9)), whole + [zw]):
                words[high] = (w >> 32) & 0xFFFFFFFF
                words[low] = w & 0xFFFFFFFF
            for i, w in enumerate(words):
                mem.write(base + i * mem.step(4), 4, w)
            floats = [frac[0], frac[1], 0.0, frac[2], frac[3], z - zw, 0.0]
        for i, v in enumerate(floats):
            mem.write(fbase + i * mem.step(4), 4, fr.float_bits(v))

    def state(self):
        return {"injecting": self.injecting, "measurements": self.measurements, "stops": self.stops,
                "frequencies": self.frequencies, "fs": self.fs, "b": self.b, "a": self.a,
                "busy": self.busy}
