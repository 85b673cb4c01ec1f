#!/usr/bin/env python3
"""Designs the all-pass sections that the aligned dry path adds for 4x, 8x and 16x.

The oversampler's first 2x stage is copied exactly in the dry path (the same sections,
up then straight down). What the stages above it do to the audio band is fitted here:
each of them, taken as linear, is 1/2 [Dd Du + z^-1 Ed Eu] at its own input rate, seen
by the base rate at a half, a quarter or an eighth of the frequency. Their product is
all-pass in the band to within 2e-5 dB, so only its phase is fitted, by a cascade of
first-order all-pass sections (a + z^-1) / (1 + a z^-1) at the base rate, minimax over
0 to 0.45 of the rate. The filters are fixed in normalised frequency, so one design per
factor serves every rate.

Run with `bash tools/design/run.sh aligned_dry_design.py`, which installs Debian's
python3-numpy and python3-scipy first.
Prints the sections as the C++ table in source/dsp/AlignedDryDesign.h takes them, and
the residual phase error of each design.
"""
import numpy as np
from scipy.optimize import least_squares, minimize

f32 = np.float32
BAND_EDGE = 0.45  # of the base rate
SECTIONS = {2: 2, 3: 2, 4: 3}  # per factor exponent; more sections do not fit better


def half_band(transition_width, stopband_db):
    """The framework's half-band polyphase all-pass design, as the oversampler gets it
    (in single precision): the direct and the delayed branch's coefficients."""
    wt = 2 * np.pi * float(f32(transition_width))
    ds = 10 ** (float(f32(stopband_db)) / 20)
    k = np.tan((np.pi - wt) / 4) ** 2
    kp = np.sqrt(1 - k * k)
    e = (1 - np.sqrt(kp)) / (1 + np.sqrt(kp)) * 0.5
    q = e + 2 * e ** 5 + 15 * e ** 9 + 150 * e ** 13
    k1 = ds * ds / (1 - ds * ds)
    n = int(round(np.ceil(np.log(k1 * k1 / 16) / np.log(q))))
    n += 1 if n % 2 == 0 else 0
    n = 3 if n == 1 else n
    alphas = []
    for i in range(1, (n - 1) // 2 + 1):
        num, m, delta = 0.0, 0, 1.0
        while abs(delta) > 1e-100:
            delta = (-1) ** m * q ** (m * (m + 1)) * np.sin((2 * m + 1) * np.pi * i / n)
            num += delta
            m += 1
        num *= 2 * q ** 0.25
        den, m, delta = 0.0, 1, 1.0
        while abs(delta) > 1e-100:
            delta = (-1) ** m * q ** (m * m) * np.cos(m * 2 * np.pi * i / n)
            den += delta
            m += 1
        wi = num / (1 + 2 * den)
        api = np.sqrt((1 - wi * wi * k) * (1 - wi * wi / k)) / (1 + wi * wi)
        alphas.append(float(f32((1 - api) / (1 + api))))
    ordered = alphas[0::2] + alphas[1::2]
    direct = len(ordered) - len(ordered) // 2
    return ordered[:direct], ordered[direct:]


def stage(n):
    steeper = 0.5 if n == 0 else 1.0
    return half_band(0.10 * steeper, -90 + 10 * n), half_band(0.12 * steeper, -75 + 10 * n)


def all_pass(coefficients, z):
    response = np.ones_like(z)
    for a in coefficients:
        response = response * (a + 1 / z) / (1 + a / z)
    return response


def stage_response(n, z):
    (up_direct, up_delayed), (down_direct, down_delayed) = stage(n)
    return 0.5 * (all_pass(down_direct, z) * all_pass(up_direct, z)
                  + all_pass(down_delayed, z) * all_pass(up_delayed, z) / z)


def upper_stages(exponent, w):
    response = np.ones_like(w, dtype=complex)
    for n in range(1, exponent):
        response = response * stage_response(n, np.exp(1j * w / 2 ** n))
    return response


def phase_error(coefficients, target, w):
    error = np.unwrap(np.angle(all_pass(coefficients, np.exp(1j * w)))) - np.unwrap(np.angle(target))
    return error - 2 * np.pi * np.round(error[0] / (2 * np.pi))


def fit(exponent, rng):
    w = np.linspace(1e-3, BAND_EDGE * 2 * np.pi, 500)
    target = upper_stages(exponent, w)
    error = lambda p: phase_error(0.995 * np.tanh(p), target, w)
    best_error, best = np.inf, None
    for _ in range(60):
        p = least_squares(error, rng.normal(0, 1.2, SECTIONS[exponent])).x
        for order in (6, 20, 60):  # towards minimax
            p = minimize(lambda p: np.sum(np.abs(error(p) / 0.1) ** order) ** (1 / order), p,
                         method='Nelder-Mead', options={'maxiter': 3000, 'xatol': 1e-10, 'fatol': 1e-13}).x
        if np.max(np.abs(error(p))) < best_error:
            best_error, best = np.max(np.abs(error(p))), p
    coefficients = [float(f32(a)) for a in np.sort(0.995 * np.tanh(best))]
    fine = np.linspace(1e-4, BAND_EDGE * 2 * np.pi, 4000)
    return coefficients, np.degrees(np.max(np.abs(phase_error(coefficients, upper_stages(exponent, fine), fine))))


def main():
    rng = np.random.default_rng(3)
    for exponent in (2, 3, 4):
        coefficients, degrees = fit(exponent, rng)
        w = np.array([2 * np.pi * 1e-4])
        delay = -np.angle(upper_stages(exponent, w)[0]) / w[0]
        listed = ", ".join(f"{a:.9g}f" for a in coefficients)
        print(f"{{ {listed} }}, // {2 ** exponent}x: {degrees:.2f} degrees at most up to "
              f"{BAND_EDGE} x rate; the stages above the first delay by {delay:.3f} samples")


if __name__ == '__main__':
    main()
