#!/usr/bin/env bash
# Installs the peer remesher the comparison benchmark runs beside ours: the
# distribution's geometry library headers (with the Boost, GMP and MPFR
# headers they need). It is only a benchmark peer: neither the library nor
# its tests use it, and the main build never asks for it.
set -euo pipefail

if [ -f /usr/include/CGAL/Polygon_mesh_processing/remesh.h ]; then
    echo "peer remesher already installed"
    exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    libcgal-dev
