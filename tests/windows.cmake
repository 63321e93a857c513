# The tests of the Windows build, run under wine (tests/support/wine-run.sh)
# by ctest: the platform layer, the Windows parts of it, and the command tree
# in-process. The built zolvi.exe meets the loopback servers of the Linux
# build's end-to-end tests instead (ZOLVI_TEST_LAUNCHER, tests/support/run.cpp).
# Tests of the real Deno, of the instance and of POSIX-only behaviour run in
# the Linux build only; what differs on Windows, and why, is listed in
# tests/support/windows_expectations.hpp.

option(ZOLVI_WINE "Run the Windows build's tests under wine" OFF)
if(ZOLVI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ZOLVI_WINE_BUILD_DIR=${CMAKE_BINARY_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/support/wine-run.sh)
endif()

# GoogleTest from Debian's sources, built by this compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# zolvi_windows_test(<name> [FILTER <gtest filter>] LIBS <libraries...> SOURCES <files...>)
function(zolvi_windows_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILTER" "LIBS;SOURCES")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  # Listing the tests starts wine, so it waits for ctest.
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_FILTER "${ARG_FILTER}" PROPERTIES TIMEOUT 120)
endfunction()

set(tests ${CMAKE_CURRENT_LIST_DIR})

# A small program for the process runner's tests to start.
add_executable(child_program ${tests}/platform/win32/child_program.cpp)
target_link_libraries(child_program PRIVATE zolvi_options)
target_link_options(child_program PRIVATE -municode)

zolvi_windows_test(platform_tests LIBS zolvi_platform SOURCES
  ${tests}/platform/arena_test.cpp
  ${tests}/platform/cli_checks_test.cpp
  ${tests}/platform/cli_completion_test.cpp
  ${tests}/platform/cli_find_test.cpp
  ${tests}/platform/cli_hide_argument_test.cpp
  ${tests}/platform/cli_parse_test.cpp
  ${tests}/platform/cli_quote_test.cpp
  ${tests}/platform/cli_usage_test.cpp
  ${tests}/platform/http_body_reader_test.cpp
  ${tests}/platform/json_member_name_test.cpp
  ${tests}/platform/json_record_list_test.cpp
  ${tests}/platform/json_number_test.cpp
  ${tests}/platform/json_parse_test.cpp
  ${tests}/platform/json_pretty_test.cpp
  ${tests}/platform/json_writer_test.cpp
  ${tests}/platform/log_logger_test.cpp
  ${tests}/platform/text_redact_test.cpp
  ${tests}/platform/text_tabwriter_test.cpp
  ${tests}/platform/text_visible_controls_test.cpp
  ${tests}/platform/url_path_test.cpp
  ${tests}/support/url_path_cases.cpp
  ${tests}/platform/win32/confined_directory_test.cpp
  ${tests}/platform/win32/environment_test.cpp
  ${tests}/platform/win32/path_test.cpp
  ${tests}/platform/win32/process_test.cpp
  ${tests}/platform/win32/temp_file_test.cpp
  ${tests}/platform/win32/walk_test.cpp)
target_compile_definitions(platform_tests PRIVATE
  ZOLVI_CHILD_PROGRAM="$<TARGET_FILE_NAME:child_program>")
add_dependencies(platform_tests child_program)
# g++ 12 at -O3 takes a string append of this test for an overlapping copy.
set_source_files_properties(${tests}/platform/json_record_list_test.cpp PROPERTIES
  COMPILE_OPTIONS -Wno-restrict)

# The test support that the in-process command tests need: loopback servers
# on cpp-httplib (its whole header among the MinGW links, Winsock) and raw
# sockets, the compressors, temporary folders and the in-memory extractor.
if(NOT EXISTS ${ZOLVI_MINGW_INCLUDE}/httplib.h)
  message(FATAL_ERROR "zolvi: ${ZOLVI_MINGW_INCLUDE}/httplib.h is missing; run scripts/build-mingw-deps.sh")
endif()
pkg_check_modules(MINGW_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_library(zolvi_windows_test_support STATIC
  ${tests}/support/compress.cpp
  ${tests}/support/deno.cpp
  ${tests}/support/eszip_archive.cpp
  ${tests}/support/eszip_cases.cpp
  ${tests}/support/fake_extractor.cpp
  ${tests}/support/fake_server.cpp
  ${tests}/support/files.cpp
  ${tests}/support/raw_server.cpp
  ${tests}/support/refused_port.cpp
  ${tests}/support/run.cpp
  ${tests}/support/temp_dir.cpp)
target_link_libraries(zolvi_windows_test_support PUBLIC zolvi_core zolvi_eszip zolvi_platform zolvi_fmt
  PkgConfig::MINGW_BROTLIENC ZLIB::ZLIB GTest::gtest ws2_32)
target_include_directories(zolvi_windows_test_support PUBLIC ${tests})
target_compile_definitions(zolvi_windows_test_support PUBLIC
  ZOLVI_BINARY="$<TARGET_FILE:zolvi>"
  ZOLVI_VERSION="${PROJECT_VERSION}")
# Deno for Windows does not run under wine: no test of this build runs it.
target_compile_definitions(zolvi_windows_test_support PRIVATE ZOLVI_DENO="deno.exe"
  ZOLVI_DENO_DIR="${CMAKE_BINARY_DIR}/deno-cache"
  ZOLVI_EXTRACTION_SCRIPT="${tests}/oracle/parse_eszip.ts")

zolvi_windows_test(core_tests
  LIBS zolvi_windows_test_support zolvi_eszip zolvi_management_url SOURCES
  ${tests}/client/archive_extractor_test.cpp
  ${tests}/cmd/copy_pipeline_test.cpp
  ${tests}/cmd/delete_test.cpp
  ${tests}/cmd/deploy_all_test.cpp
  ${tests}/cmd/deploy_test.cpp
  ${tests}/cmd/download_test.cpp
  ${tests}/cmd/key_masking_test.cpp
  ${tests}/cmd/list_test.cpp
  ${tests}/cmd/migrate_test.cpp
  ${tests}/cmd/root_test.cpp
  ${tests}/cmd/secrets_test.cpp
  ${tests}/cmd/services_test.cpp
  ${tests}/cmd/settings_test.cpp
  ${tests}/cmd/sync_test.cpp
  ${tests}/model/downloaded_file_name_test.cpp
  ${tests}/model/function_decode_test.cpp
  ${tests}/model/function_slugs_test.cpp
  ${tests}/model/list_bound_test.cpp
  ${tests}/utils/entrypoint_test.cpp
  ${tests}/utils/response_test.cpp)
# The tool's code runs in-process under the tool's own manifest: UTF-8 as
# the C runtime's and the file system library's narrow code page.
target_sources(core_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/zolvi.rc)

# The archive reader against the table of crafted archives (the writer's
# tests need the instance, a Linux program).
zolvi_windows_test(eszip_tests LIBS zolvi_windows_test_support zolvi_eszip SOURCES
  ${tests}/eszip/digests_test.cpp
  ${tests}/eszip/parse_int_test.cpp
  ${tests}/eszip/reader_test.cpp)
# The same false overlap warning of g++ 12 at -O3 as above, for a string append.
set_source_files_properties(${tests}/eszip/reader_test.cpp PROPERTIES COMPILE_OPTIONS -Wno-restrict)

# The program needs nothing but Windows' own DLLs.
add_test(NAME WindowsBuild.ImportsOnlyWindowsOwnLibraries
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-windows-imports.sh $<TARGET_FILE:zolvi>)
