"""Times numpy's FFT for the lengths on the command line: best of several
runs, in milliseconds, one line "n ms" per length."""
import sys
import time

import numpy as np

for arg in sys.argv[1:]:
    n = int(arg)
    t = np.arange(n)
    x = np.sin(0.001 * t) + ((t * 7919) % 13) / 13.0
    best = float("inf")
    total = 0.0
    runs = 0
    while runs < 5 or total < 0.5:
        t0 = time.perf_counter()
        np.fft.fft(x)
        s = time.perf_counter() - t0
        total += s
        best = min(best, s)
        runs += 1
    print(n, "%.4f" % (best * 1e3))
