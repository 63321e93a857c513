#!/usr/bin/env bash
# Builds the libraries that Debian does not package for MinGW-w64 (curl and
# brotli) from Debian's own source packages, static, once per architecture,
# into .deps/mingw-<arch>/, and fetches cpp-httplib's whole header for the
# tests. A second run finds them and does nothing.
#
# curl is cut to HTTP and HTTPS with Windows' own TLS (Schannel), so that the
# tool needs no DLL beyond those of Windows itself. Needs the deb-src entry
# that scripts/install-deps.sh adds.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps_dir=$(cd "$root_dir/.deps" && pwd -P)
sources_dir="$deps_dir/mingw-src"
jobs=${ZOLVI_DEPS_JOBS:-$(nproc)}

# Only one build at a time, even from several checkouts sharing .deps.
mkdir -p "$sources_dir"
exec 9>"$sources_dir/.lock"
flock 9

fetch_source() {
  local package=$1
  if ! compgen -G "$sources_dir/$package-[0-9]*/CMakeLists.txt" >/dev/null; then
    # To standard error: standard output is the folder the caller takes.
    echo "Fetching the Debian source of $package" >&2
    (cd "$sources_dir" && apt-get source -qq "$package" >/dev/null 2>&1)
  fi
  compgen -G "$sources_dir/$package-[0-9]*" | head -n 1
}

build_brotli() {
  local arch=$1 prefix=$2 source
  source=$(fetch_source brotli)
  local build="$sources_dir/build-brotli-$arch"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-$arch.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  # The project builds shared and static libraries side by side; only the
  # static ones stay, under the names the pkg-config files give.
  local lib
  for lib in brotlicommon brotlidec brotlienc; do
    mv "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
  done
  # A static link needs the common part named as well.
  sed -i 's/^Libs: \(.*-lbrotli\(dec\|enc\)\)$/Libs: \1 -lbrotlicommon/' \
    "$prefix/lib/pkgconfig/libbrotlidec.pc" "$prefix/lib/pkgconfig/libbrotlienc.pc"
}

build_curl() {
  local arch=$1 prefix=$2 source
  source=$(fetch_source curl)
  local build="$sources_dir/build-curl-$arch"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-$arch.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON -DPICKY_COMPILER=OFF >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

# The header-only libraries come from the Linux packages, through a folder of
# links to them alone, so that no other header of /usr/include is seen.
include_dir="$deps_dir/mingw-include"
mkdir -p "$include_dir"
ln -sfn /usr/include/nlohmann "$include_dir/nlohmann"
ln -sfn /usr/include/fmt "$include_dir/fmt"
ln -sfn /usr/include/toml++ "$include_dir/toml++"
# The Windows tests' loopback servers run on cpp-httplib, whose Debian package
# holds only the declarations (the rest is its Linux library): the whole
# header comes from its source package.
httplib_source=$(fetch_source cpp-httplib)
ln -sfn "$httplib_source/httplib.h" "$include_dir/httplib.h"

for arch in x86_64 i686; do
  prefix="$deps_dir/mingw-$arch"
  stamp="$prefix/.built"
  [ -f "$stamp" ] && continue
  echo "Building curl and brotli for Windows on $arch into $prefix"
  rm -rf "$prefix"
  build_brotli "$arch" "$prefix"
  build_curl "$arch" "$prefix"
  touch "$stamp"
done
