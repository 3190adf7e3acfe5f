import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.pdf"


@pytest.fixture
def sample_path():
    return str(SAMPLE)


@pytest.fixture
def sample_bytes():
    return SAMPLE.read_bytes()


@pytest.fixture
def qpdf(tmp_path):
    """Runs qpdf on the sample with the given options and returns the output path."""
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")

    def run(*options):
        out = tmp_path / ("qpdf_" + "_".join(o.strip("-").replace("=", "_") for o in options) + ".pdf")
        subprocess.run(["qpdf", *options, str(SAMPLE), str(out)], check=True)
        return out

    return run
