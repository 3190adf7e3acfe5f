"""scripts/run_pytest.sh, which runs this suite on several workers: it passes
only when tests ran and none failed. Each case runs the script on a small
suite of its own in a fresh folder."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUNNER = ROOT / "scripts" / "run_pytest.sh"

PASSING = "def test_one():\n    assert 1 + 1 == 2\n\ndef test_two():\n    assert 'a' in 'abc'\n"
SKIPPED = "import pytest\n\n@pytest.mark.skip(reason='not here')\ndef test_skipped():\n    pass\n"
FAILING = "def test_wrong():\n    assert 1 + 1 == 3\n"
NOT_A_MODULE = "def test_never():\n    pass\n(\n"


def run_runner(folder, *options):
    # The outer run's worker settings must not reach the inner pytest, nor
    # its temporary folders the shared ones.
    env = {name: value for name, value in os.environ.items() if not name.startswith(("PYTEST_", "XDIST_"))}
    basetemp = folder.parent / "inner-tmp"
    return subprocess.run(
        ["bash", str(RUNNER), str(folder), "2", "check", "-p", "no:cacheprovider", "--basetemp", str(basetemp),
         *options],
        cwd=folder, env=env, capture_output=True, text=True, timeout=300,
    )


@pytest.mark.parametrize(
    "files, options, outcome",
    [
        ({"test_ok.py": PASSING, "test_skip.py": SKIPPED}, [], None),
        ({"helpers.py": PASSING}, [], "check: pytest collected no test"),
        ({"test_ok.py": PASSING}, ["-k", "no_such_test"], "check: pytest collected no test"),
        ({"test_skip.py": SKIPPED}, [], "check: pytest ran no test (1 skipped in "),
        ({"test_ok.py": PASSING, "test_bad.py": FAILING}, [], "check: pytest failed"),
        ({"test_ok.py": PASSING, "test_broken.py": NOT_A_MODULE}, [], "check: pytest failed"),
    ],
    ids=["passing-and-skipped", "no-test-files", "all-deselected", "all-skipped", "one-failing", "one-not-collected"],
)
def test_the_runner_passes_only_when_tests_ran_and_none_failed(tmp_path, files, options, outcome):
    folder = tmp_path / "suite"
    folder.mkdir()
    for name, text in files.items():
        (folder / name).write_text(text)
    done = run_runner(folder, *options)
    if outcome is None:
        assert done.returncode == 0, done.stdout + done.stderr
        assert "check:" not in done.stderr, done.stderr
        assert "2 passed, 1 skipped in " in done.stdout, done.stdout
        # Each skipped test is listed with its reason.
        assert "SKIPPED [1] test_skip.py:3: not here" in done.stdout, done.stdout
    else:
        assert done.returncode == 1, done.stdout + done.stderr
        assert outcome in done.stderr, done.stdout + done.stderr
