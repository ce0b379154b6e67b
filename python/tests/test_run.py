"""The whole run: counts, files in a folder, the gap search, progress."""

import pytest

import sivotka
from conftest import reference_primes


def test_a_run_with_files(tmp_path):
    r = sivotka.run(1, 10**6, tuplets=range(2, 8), write=(1, 2), gaps=0, directory=str(tmp_path))
    assert r.complete and r.counts == sivotka.count_all(1, 10**6)
    assert r.file_errors == [] and r.threads >= 1
    primes = reference_primes(0, 10**6)
    assert (tmp_path / "primes.txt").read_text() == "".join(f"{p}\n" for p in primes)
    assert (tmp_path / "2-tuplets.txt").read_text().splitlines()[0] == "3, 5"
    assert (tmp_path / "gaps.txt").exists()
    assert "RunResult(counts=(78498, 8169" in repr(r)


def test_counts_only_the_primes_unless_asked():
    r = sivotka.run(1, 1000)
    assert r.counts == (168, 0, 0, 0, 0, 0, 0)


def test_a_missing_folder_is_a_file_error(tmp_path):
    r = sivotka.run(1, 1000, write=(1,), directory=str(tmp_path / "missing"))
    assert r.complete and r.counts[0] == 168
    assert [name for name, _ in r.file_errors] == ["primes.txt"]


def test_progress_rises_to_the_stop():
    seen = []
    sivotka.run(1, 10**9, threads=2, progress=seen.append)
    assert seen and seen == sorted(seen) and seen[-1] == 10**9
    assert len(seen) <= 1001


def test_a_raising_progress_stops_the_run():
    class Enough(Exception):
        pass

    def progress(position):
        if position > 10**8:
            raise Enough()

    with pytest.raises(Enough):
        sivotka.run(1, 10**15, progress=progress)
