"""plot_gaps draws a PNG that can be read back: the record gaps, their
merits and the line ln^2 p."""

import pytest

import sivotka

image = pytest.importorskip("matplotlib.image")


def test_plot_gaps_draws_a_png(tmp_path):
    records = sivotka.gaps(0, 10**8)
    path = tmp_path / "gaps.png"
    assert sivotka.plot_gaps(records, path) == path
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    pixels = image.imread(str(path))
    assert pixels.shape[0] == 700 and pixels.shape[1] == 800
    red, green, blue = pixels[..., 0], pixels[..., 1], pixels[..., 2]
    # The gaps' blue points and the merits' red ones are there.
    assert ((blue > 0.6) & (red < 0.3)).sum() > 50
    assert ((red > 0.7) & (blue < 0.3)).sum() > 50


def test_plot_gaps_takes_pairs_and_two_lists(tmp_path):
    pairs = [(2, 1), (3, 2), (7, 4), (23, 6), (89, 8), (113, 14)]
    assert sivotka.plot_gaps(pairs, tmp_path / "a.png", title="small").exists()
    primes, lengths = zip(*pairs)
    assert sivotka.plot_gaps((list(primes), list(lengths)), tmp_path / "b.png").exists()
    with pytest.raises(ValueError):
        sivotka.plot_gaps([], tmp_path / "c.png")
