"""The picture of sivotka.plot_gaps, drawn with matplotlib's object API and
its Agg canvas, so that no window system and no global figure state are
touched."""

import math


def _primes_and_lengths(gaps):
    names = getattr(getattr(gaps, "dtype", None), "names", None)
    if names is not None and "prime" in names and "length" in names:
        return [int(p) for p in gaps["prime"]], [int(g) for g in gaps["length"]]
    if isinstance(gaps, tuple) and len(gaps) == 2:
        primes, lengths = gaps
        primes, lengths = [int(p) for p in primes], [int(g) for g in lengths]
        if len(primes) != len(lengths):
            raise ValueError("plot_gaps: as many primes as lengths are needed")
        return primes, lengths
    pairs = [(int(p), int(g)) for p, g in gaps]
    return [p for p, _ in pairs], [g for _, g in pairs]


def plot_gaps(gaps, path, *, title=None):
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError as e:
        raise ImportError("sivotka.plot_gaps needs matplotlib (Debian: python3-matplotlib)") from e
    primes, lengths = _primes_and_lengths(gaps)
    # ln p is 0 at 1 and the axis is logarithmic: the gaps begin at 2.
    shown = [(p, g) for p, g in zip(primes, lengths) if p >= 2]
    if not shown:
        raise ValueError("plot_gaps: no gap above a prime to draw")
    ps = [p for p, _ in shown]
    gs = [g for _, g in shown]
    merits = [g / math.log(p) for p, g in shown]

    figure = Figure(figsize=(8, 7), dpi=100)
    FigureCanvasAgg(figure)
    top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 2]})
    low, high = min(ps), max(ps)
    steps = 200
    curve = [low * (high / low) ** (i / steps) if high > low else low for i in range(steps + 1)]
    top.plot(curve, [math.log(x) ** 2 for x in curve], color="tab:gray", linewidth=1, label="ln\u00b2 p")
    top.plot(ps, gs, "o", color="tab:blue", markersize=4, label="gap g after the prime p")
    top.set_xscale("log")
    top.set_ylabel("gap length g")
    top.legend(loc="upper left")
    top.grid(True, which="both", alpha=0.3)
    bottom.plot(ps, merits, "o", color="tab:red", markersize=4)
    bottom.set_xscale("log")
    bottom.set_xlabel("p")
    bottom.set_ylabel("merit g / ln p")
    bottom.grid(True, which="both", alpha=0.3)
    top.set_title(title if title is not None else f"{len(shown)} gaps from {low} to {high}")
    figure.tight_layout()
    figure.savefig(path, format="png")
    return path
