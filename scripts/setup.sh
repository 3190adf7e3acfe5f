#!/usr/bin/env bash
# Installs what building and testing zelvarn_core needs: Debian packages and
# PyPI packages. Idempotent and quick when everything is already present.
set -euo pipefail

DEB_PACKAGES=(
  build-essential pkg-config cmake
  libfreetype-dev libharfbuzz-dev zlib1g-dev nlohmann-json3-dev googletest libgtest-dev
  qpdf poppler-utils locales
  fonts-dejavu-core fonts-liberation fonts-noto-core fonts-urw-base35 fonts-droid-fallback
)
# pypdfium2 is pinned: the tests compare with what its PDFium draws, and one
# generated table (tools/gen_standard14_drawn_boxes.py) is PDFium's own
# drawing of the standard fonts, which make check-tables draws again.
PYPDFIUM2_VERSION="5.15.2"
PY_PACKAGES=("pybind11>=3" "scikit-build-core" "pytest" "pytest-xdist" "pypdfium2==$PYPDFIUM2_VERSION")

SUDO=""
if [ "$(id -u)" != "0" ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma-decimal locale, for the tests that check numbers are written and
# read the same whatever the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8" >&2
fi

PYTHON="${PYTHON:-python3}"
if ! PYPDFIUM2_VERSION="$PYPDFIUM2_VERSION" "$PYTHON" - <<'PY' 2>/dev/null
import importlib.metadata as m, os, sys
need = {"pybind11": 3, "scikit_build_core": 0, "pytest": 0, "pytest_xdist": 0}
for name, major in need.items():
    v = m.version(name)
    if int(v.split(".")[0]) < major:
        sys.exit(1)
if m.version("pypdfium2") != os.environ["PYPDFIUM2_VERSION"]:
    sys.exit(1)
PY
then
  echo "setup: installing PyPI packages: ${PY_PACKAGES[*]}"
  "$PYTHON" -m pip install -q "${PY_PACKAGES[@]}"
fi
