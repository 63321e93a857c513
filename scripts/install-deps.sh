#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build, test and
# benchmark zolvi. Safe to run again: it only installs what is missing.
# Usage: scripts/install-deps.sh [demo]   (demo: only what zolvi,
# zolvi-instance and Deno need to build and run)
set -euo pipefail

# Building and running the two programs, Deno's download (nodejs, npm below)
# and the demo's own request to the function it serves (curl).
apt_packages=(
  build-essential g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev libbrotli-dev zlib1g-dev libidn2-dev
  nlohmann-json3-dev libfmt-dev libtomlplusplus-dev
  libcpp-httplib-dev libsqlite3-dev libpq-dev libssl-dev libxxhash-dev
  ca-certificates curl
)
# The tests (a throwaway PostgreSQL server among them), the checks, the
# sanitizer builds, the fuzz targets, the benchmarks and the Debian packages.
if [ "${1:-}" != demo ]; then
  apt_packages+=(
    git googletest libgtest-dev libgmock-dev libtsan2
    clang-format clang-tidy-16 clang-16 libclang-rt-16-dev
    jq time python3 postgresql-15
    dpkg-dev file lintian groff-base bsdextrautils systemd
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64
  )
fi

missing=()
for pkg in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

# Node.js may come from another source that bundles npm (and conflicts with
# Debian's npm package), so it is judged by its commands.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The Windows build needs curl and brotli built for MinGW from Debian's own
# sources, which apt fetches only with a deb-src entry for bookworm's main.
deb_src_file=/etc/apt/sources.list.d/zolvi-deb-src.sources
needs_update=0
if [ "${1:-}" != demo ] &&
  ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding: $deb_src_file"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo_cmd[@]}" tee "$deb_src_file" >/dev/null
  needs_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$needs_update" -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Deno is for the tests and the demo only, never for the tool: the tests run
# the parser package under it as the oracle of the native bundle reader, and
# serve functions with it, as `make demo`'s last step does. It comes from npm,
# in exactly this version, so that every machine runs the same one.
deno_version=2.9.6
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deno_package="$root_dir/.deps/node_modules/deno/package.json"
installed_version=$(node -p 'require(process.argv[1]).version' "$deno_package" 2>/dev/null || true)
if [ ! -x "$root_dir/.deps/node_modules/.bin/deno" ] || [ "$installed_version" != "$deno_version" ]; then
  echo "Installing: deno@$deno_version"
  mkdir -p "$root_dir/.deps"
  (cd "$root_dir/.deps" &&
    npm install --silent --no-audit --no-fund --save-exact --prefix . "deno@$deno_version" >/dev/null)
fi

# curl and brotli for the Windows builds, made once into .deps/mingw-<arch>/.
if [ "${1:-}" != demo ]; then
  bash "$root_dir/scripts/build-mingw-deps.sh"
fi
