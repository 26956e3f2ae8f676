#!/usr/bin/env bash
# Builds the Debian package of Kelvane! in build/: build/kelvane_<version>_<arch>.deb.
# Install it with `sudo apt-get install ./build/kelvane_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (dpkg-dev) finds the libraries the package depends on; CPack finds the
# programs to look at with `file`.
./scripts/deps.sh
# Under /usr, where the package puts it: the programs find their helper (kelvane-probe) by
# the path fixed here.
cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build --parallel --target kelvane kelvane-batch kelvane-probe kelvane_manpage kelvane_batch_manpage kelvane_debian_changelog
rm -f build/kelvane_*.deb
(cd build && cpack -G DEB)
