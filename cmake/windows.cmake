# The Windows build of zolvi, cross-built with MinGW-w64 (cmake/mingw-*.cmake).
# Only the tool and its tests: zolvi-instance, the benchmarks and the fuzz
# targets are Linux programs.

set(ZOLVI_PLATFORM_SYSTEM win32)
if(ZOLVI_FUZZ OR ZOLVI_SANITIZE)
  message(FATAL_ERROR "zolvi: the fuzz targets and sanitizers are Linux-only")
endif()
set(ZOLVI_BENCHMARKS OFF CACHE BOOL "" FORCE)
include(CTest)

# Header-only libraries of the Linux packages, seen through a folder of links
# to them alone (scripts/build-mingw-deps.sh), so /usr/include stays out.
set(ZOLVI_MINGW_INCLUDE ${ZOLVI_MINGW_DEPS}/mingw-include)
if(NOT EXISTS ${ZOLVI_MINGW_INCLUDE}/fmt/format.h)
  message(FATAL_ERROR "zolvi: ${ZOLVI_MINGW_INCLUDE} is missing; run scripts/build-mingw-deps.sh")
endif()
add_library(zolvi_fmt INTERFACE)
target_include_directories(zolvi_fmt SYSTEM INTERFACE ${ZOLVI_MINGW_INCLUDE})
target_compile_definitions(zolvi_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS zolvi_fmt)
add_library(nlohmann_json::nlohmann_json ALIAS zolvi_fmt)
if(NOT EXISTS ${ZOLVI_MINGW_INCLUDE}/toml++/toml.h)
  message(FATAL_ERROR "zolvi: ${ZOLVI_MINGW_INCLUDE}/toml++ is missing; run scripts/build-mingw-deps.sh")
endif()
add_library(zolvi_toml INTERFACE)
target_include_directories(zolvi_toml SYSTEM INTERFACE ${ZOLVI_MINGW_INCLUDE})
target_compile_definitions(zolvi_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)


# Called after the tool is defined: its manifest and the Windows tests.
function(zolvi_windows_targets)
  # The wide (W) functions of the Windows API everywhere, Windows 10's API
  # set, no min/max macros; one static program that needs no MinGW runtime DLL.
  target_compile_definitions(zolvi_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00)
  target_link_options(zolvi_options INTERFACE -static -static-libgcc -static-libstdc++)
  target_sources(zolvi_platform PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/wide.cpp)
  # bcrypt for random bytes, normaliz for the URL parser's IdnToAscii.
  target_link_libraries(zolvi_platform PUBLIC bcrypt normaliz)
  # The manifest makes the C runtime, the arguments and the environment UTF-8
  # (Windows 10 1903 or later).
  target_sources(zolvi PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/zolvi.rc)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/platform/win32/zolvi.rc APPEND PROPERTY
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/win32/utf8.manifest)
  if(BUILD_TESTING AND EXISTS ${PROJECT_SOURCE_DIR}/tests/windows.cmake)
    include(${PROJECT_SOURCE_DIR}/tests/windows.cmake)
  endif()
endfunction()
