# Cross-building for Windows on x86_64 with Debian's MinGW-w64 (posix threads).
# The libraries Debian does not package for MinGW (curl, brotli) are built by
# scripts/build-mingw-deps.sh into .deps/mingw-x86_64/; header-only ones come
# through .deps/mingw-include/, which holds links to nlohmann/ and fmt/ alone,
# so that /usr/include never enters the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOLVI_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
