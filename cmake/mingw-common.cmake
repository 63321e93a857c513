# Shared part of the MinGW-w64 toolchain files; ZOLVI_MINGW_TRIPLET is set by
# the file that includes this one.
set(CMAKE_C_COMPILER ${ZOLVI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOLVI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOLVI_MINGW_TRIPLET}-windres)

get_filename_component(ZOLVI_MINGW_DEPS ${CMAKE_CURRENT_LIST_DIR}/../.deps REALPATH)
string(REGEX REPLACE "-w64-mingw32$" "" zolvi_mingw_arch ${ZOLVI_MINGW_TRIPLET})
set(ZOLVI_MINGW_PREFIX ${ZOLVI_MINGW_DEPS}/mingw-${zolvi_mingw_arch})

set(CMAKE_FIND_ROOT_PATH /usr/${ZOLVI_MINGW_TRIPLET} ${ZOLVI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the libraries built for this architecture.
set(ENV{PKG_CONFIG_LIBDIR} ${ZOLVI_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Debian's MinGW zlib comes as a DLL and a static library; the static one, so
# that the program needs no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
