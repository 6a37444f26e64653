#!/usr/bin/env bash
# Builds the Debian packages to install on a Debian machine: package.sh [DIR] [extra cmake args]
# A build tree of its own (DIR, default build-package) with the prefix /usr, the project's usual
# optimisation (-O2; the packages carry no debug information) and no tests or benchmarks; the
# packages land in DIR/packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-package}
shift $(($# > 0 ? 1 : 0))
case $dir in /*) ;; *) dir=$top/$dir ;; esac

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENTRIM_DEBUG_INFO=lines \
    -DCMAKE_INSTALL_PREFIX=/usr -DSENTRIM_BUILD_TESTS=OFF -DSENTRIM_BUILD_BENCH=OFF "$@" >/dev/null
ninja -C "$dir"
(cd "$dir" && cpack -G DEB -B "$dir/packages" >/dev/null)
ls "$dir"/packages/*.deb
