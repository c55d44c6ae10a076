#!/usr/bin/python3
"""The deconvolution of a measurement's recording with numpy's FFT, for comparison with
corvane_measure's (FFTW): the same transform size (the smallest 2^a, 3·2^a or 5·2^a
holding the capture), the same sweep law and the same regularised division.

    measure_numpy.py DIR [--repeat N]

DIR holds summary.json and recording.wav (32-bit float, as kalvren measure writes it).
Prints the median time of N deconvolutions in ms, timed inside this process: reading the
files, making the sweep and importing numpy are left out.
"""
import json
import struct
import sys
import time

import numpy as np

IN_BAND_REGULARIZATION = 1e-4
RAMP_OCTAVES = 0.5


def good_size(at_least):
    best = None
    for odd in (1, 3, 5):
        n = 2 * odd
        while n < at_least:
            n *= 2
        best = n if best is None else min(best, n)
    return best


def read_float_wav(path):
    data = open(path, "rb").read()
    at = 12
    channels = None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", data[at + 10:at + 12])[0]
        if chunk == b"data":
            samples = np.frombuffer(data, dtype="<f4", count=size // 4, offset=at + 8)
            return samples[::channels]
        at += 8 + size + (size & 1)
    raise SystemExit(path + ": no data chunk")


def sweep(settings):
    frames = round(settings["seconds"] * settings["rate"])
    t = np.arange(frames, dtype=np.float64)
    hz = settings["start_hz"] * (settings["end_hz"] / settings["start_hz"]) ** (t / frames)
    phase = np.cumsum(hz * 2.0 * np.pi / settings["rate"])
    return (10.0 ** (settings["level_db"] / 20.0)) * np.sin(phase)


def deconvolve(x, capture, rate, f0, f1):
    n = good_size(max(len(capture), len(x)))
    spectrum_y = np.fft.rfft(capture, n)
    spectrum_x = np.fft.rfft(x, n)
    hz = np.maximum(np.arange(n // 2 + 1) * rate / n, 0.5 * rate / n)
    power = spectrum_x.real ** 2 + spectrum_x.imag ** 2
    band = (hz >= f0 * 2 ** (1 / 3)) & (hz <= f1 * 2 ** (-1 / 3))
    c = np.mean(power[band] * hz[band])
    log_inside = np.log(IN_BAND_REGULARIZATION * c / hz)
    below = np.clip(np.log2(f0 / hz) / RAMP_OCTAVES, 0, 1)
    above = np.clip(np.log2(hz / f1) / RAMP_OCTAVES, 0, 1)
    s_below = 0.5 - 0.5 * np.cos(np.pi * below)
    s_above = 0.5 - 0.5 * np.cos(np.pi * above)
    log_eps = np.where(hz < f0, (1 - s_below) * log_inside + s_below * np.log(c / f0),
                       np.where(hz > f1, (1 - s_above) * log_inside + s_above * np.log(c / f1),
                                log_inside))
    return np.fft.irfft(spectrum_y * np.conj(spectrum_x) / (power + np.exp(log_eps)), n)


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--repeat"):
        raise SystemExit("usage: measure_numpy.py DIR [--repeat N]")
    directory = sys.argv[1]
    repeat = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    settings = json.load(open(directory + "/summary.json"))["settings"]
    capture = read_float_wav(directory + "/recording.wav").astype(np.float64)
    x = sweep(settings)
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        d = deconvolve(x, capture, settings["rate"], settings["start_hz"], settings["end_hz"])
        times.append(1000.0 * (time.perf_counter() - start))
    print("deconvolution median ms %.2f" % float(np.median(times)))
    print("transform size %d, largest |d| at frame %d" % (len(d), int(np.argmax(np.abs(d)))))


if __name__ == "__main__":
    main()
