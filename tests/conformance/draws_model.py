# SPDX-License-Identifier: MIT
"""The bootstrap's binomial and multinomial draws, restated from the text of
analysis/tavisk_analysis.h ("The binomial draw" and tavisk_bootstrap_draw) for
model.py, without the core's code.

Plain Python floats: +, -, *, / and sqrt round to nearest as IEEE doubles, and
math.floor, math.frexp and math.ldexp are exact, so every step below gives the
core's bits when it is grouped as the header writes it.  No function of the C
library is used, so the draws are the same on every platform.

A stream is any object with a unit() method giving the header's unit().
"""

import math
from decimal import Decimal, localcontext

# Constants are the doubles nearest the values that the header writes.
H = float.fromhex("0x1.62e42fee00000p-1")  # log 2 to 32 bits
L = 0.9189385332046728  # log(2 pi) / 2
SQRT_HALF = math.sqrt(0.5)
LOG_COEFFICIENTS = [1.0 / (2 * j + 1) for j in range(1, 11)]
EXP_COEFFICIENTS = [1.0 / math.factorial(j) for j in range(2, 14)]
STIRLING = [1.0 / 12, 1.0 / 360, 1.0 / 1260, 1.0 / 1680, 1.0 / 1188]
MAX_TRIALS = 2 ** 53


def _exact_constants():
    """log 2 - H, 1/log 2, log(2 pi)/2 and the table of S(k), k <= 15, from 60-digit
    decimals."""
    pi = Decimal("3.14159265358979323846264338327950288419716939937510582097494459")
    with localcontext() as context:
        context.prec = 60
        ln2 = Decimal(2).ln()
        half_log_2pi = (2 * pi).ln() / 2
        table = [None]
        log_factorial = Decimal(0)
        for k in range(1, 16):
            x = Decimal(k)
            log_factorial += x.ln()
            table.append(float(log_factorial - (x + Decimal("0.5")) * x.ln() + x
                               - half_log_2pi))
        return float(ln2 - Decimal(H)), float(1 / ln2), float(half_log_2pi), table


G, INV_LN2, _HALF_LOG_2PI, STIRLING_TABLE = _exact_constants()
assert _HALF_LOG_2PI == L


def log_of(x):
    """The header's log_of(x), x > 0 finite."""
    f, e = math.frexp(x)
    if f < SQRT_HALF:
        f = f + f
        e = e - 1
    s = (f - 1.0) / (f + 1.0)
    z = s * s
    t = LOG_COEFFICIENTS[-1]
    for c in reversed(LOG_COEFFICIENTS[:-1]):
        t = c + z * t
    t = z * t
    e = float(e)
    return e * H + (e * G + ((s + s) + (s + s) * t))


def exp_of(x):
    """The header's exp_of(x), -708 <= x <= 0."""
    k = float(math.floor(x * INV_LN2 + 0.5))
    r = (x - k * H) - k * G
    series = EXP_COEFFICIENTS[-1]
    for c in reversed(EXP_COEFFICIENTS[:-1]):
        series = c + r * series
    series = 1.0 + r * (1.0 + r * series)
    return math.ldexp(series, int(k))


def log1p_of_minus(p):
    q = 1.0 - p
    return log_of(q) + ((1.0 - q) - p) / q


def stirling_error(k):
    """S(k) for whole k >= 1 (a float)."""
    if k <= 15:
        return STIRLING_TABLE[int(k)]
    kk = k * k
    s0, s1, s2, s3, s4 = STIRLING
    return (s0 - (s1 - (s2 - (s3 - s4 / kk) / kk) / kk) / kk) / k


def bd0(x, m):
    d = x - m
    if abs(d) < 0.1 * (x + m):
        v = d / (x + m)
        s = d * v
        t = (2.0 * x) * v
        v = v * v
        j = 3.0
        while True:
            t = t * v
            following = s + t / j
            if following == s:
                return following
            s = following
            j += 2.0
    return (x * log_of(x / m) + m) - x


def _inversion(stream, n, p):
    dn = float(n)
    f0 = exp_of(dn * log1p_of_minus(p))
    ratio = p / (1.0 - p)
    while True:
        u, f, k = stream.unit(), f0, 0.0
        while u > f:
            u = u - f
            if k == dn:
                break
            f = f * (((dn - k) / (k + 1.0)) * ratio)
            k = k + 1.0
            if f == 0:
                break
        else:
            return int(k)


def _btrs(stream, n, p):
    dn = float(n)
    m1 = dn * p
    m2 = dn - m1
    s = math.sqrt(m1 * (1.0 - p))
    b = 1.15 + 2.53 * s
    a = (-0.0873 + 0.0248 * b) + 0.01 * p
    c = m1 + 0.5
    alpha = (2.83 + 5.1 / b) * s
    v_r = 0.92 - 4.2 / b
    mode = float(math.floor((dn + 1.0) * p))

    def weight(k):
        if k == 0:
            return (-(m1 + bd0(dn, m2)) - stirling_error(dn)) + L
        if k == dn:
            return (-(m2 + bd0(dn, m1)) - stirling_error(dn)) + L
        j = dn - k
        return ((-(stirling_error(k) + stirling_error(j))) - (bd0(k, m1) + bd0(j, m2))
                - 0.5 * log_of((k * j) / dn))

    at_mode = weight(mode)
    while True:
        u = stream.unit() - 0.5
        v = stream.unit()
        us = 0.5 - abs(u)
        k = float(math.floor(((2.0 * a) / us + b) * u + c))
        if k < 0 or k > dn:
            continue
        if us >= 0.07 and v <= v_r:
            return int(k)
        if log_of((v * alpha) / (a / (us * us) + b)) <= weight(k) - at_mode:
            return int(k)


def binomial(n, p, stream):
    """Binomial(n, p) of the header, 0 <= n <= 2^53, 0 <= p <= 1."""
    assert 0 <= n <= MAX_TRIALS and 0 <= p <= 1
    if n == 0 or p == 0:
        return 0
    if p == 1:
        return n
    if p > 0.5:
        return n - binomial(n, 1.0 - p, stream)
    if float(n) * p < 10:
        return _inversion(stream, n, p)
    return _btrs(stream, n, p)


def multinomial(n, weights, stream):
    """The counts of n trials over the cells of the given whole weights, as the
    header's conditional binomials in the cells' order."""
    left, rest = n, sum(weights)
    out = []
    for w in weights:
        x = 0 if left == 0 else binomial(left, float(w) / float(rest), stream)
        out.append(x)
        left -= x
        rest -= w
    return out


def check_draws_model():
    """Published values and identities, so that a slip shows here first."""
    assert H == 0.6931471803691238 and G == 1.9082149292705877e-10
    assert INV_LN2 == 1.4426950408889634
    # R's stirlerr at 1 and 2 (its table sferr_halves).
    assert STIRLING_TABLE[1] == 0.08106146679532726 and STIRLING_TABLE[2] == 0.0413406959554093
    for x in (1e-300, 0.3, 0.7071067811865476, 1.0, 2.0, 10.0, 1e300):
        assert abs(log_of(x) - math.log(x)) <= 4e-16 * abs(math.log(x)) + 1e-300
    for x in (-700.0, -13.8, -1.0, -1e-9, 0.0):
        assert abs(exp_of(x) - math.exp(x)) <= 4.5e-16 * math.exp(x)
