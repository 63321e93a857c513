# Cross-building for Windows on i686 with Debian's MinGW-w64 (posix threads).
# The libraries Debian does not package for MinGW (curl, brotli) are built by
# scripts/build-mingw-deps.sh into .deps/mingw-i686/; header-only ones come
# through .deps/mingw-include/, which holds links to nlohmann/ and fmt/ alone,
# so that /usr/include never enters the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZOLVI_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
