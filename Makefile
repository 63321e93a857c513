# Entry points for people and CI. Every target installs what is missing first.
.PHONY: deps deps-demo build build-asan build-tsan build-release build-windows package check-package test test-windows test-asan demo bench fuzz format check-format tidy clean

# Every C++ file of the repository, for clang-format.
CXX_FILES = $$(git ls-files '*.cpp' '*.hpp')

deps:
	@bash scripts/install-deps.sh

# Only what the two programs and Deno need.
deps-demo:
	@bash scripts/install-deps.sh demo

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# zolvi.exe for Windows on x86-64 (build-win64, tested under wine) and on
# 32-bit x86 (build-win32, built and checked only: it cannot run here).
build-windows: deps
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	cmake --preset win32 >/dev/null
	cmake --build --preset win32
	bash scripts/check-windows-imports.sh build-win32/zolvi.exe

# The platform and instance tests and the programs they run.
build-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

# The two Debian packages (zolvi, zolvi-instance) of a Release build, left in
# build-release/.
package: build-release
	cd build-release && cpack -G DEB >/dev/null
	@ls build-release/*.deb

check-package: package
	bash tests/packaging/package_test.sh build-release

# The format check runs first: it fails in seconds, a build takes minutes.
# clang-tidy reads the default build's compilation database.
test: check-format
	@$(MAKE) --no-print-directory build build-asan build-tsan
	ctest --preset default
	ctest --preset asan
	ctest --preset tsan
	@bash scripts/tidy.sh build
	@$(MAKE) --no-print-directory check-package
	@$(MAKE) --no-print-directory test-windows

# The Windows build's own tests under wine, then the Linux build's end-to-end
# tests driving build-win64/zolvi.exe through wine.
test-windows: build-windows
	ctest --preset win64
	bash tests/support/windows-e2e.sh build build-win64

# The two programs only, in the default build tree, without its tests and
# benchmarks (the next `make build` or `make test` turns them on again).
demo: deps-demo
	cmake --preset default -DBUILD_TESTING=OFF -DZOLVI_BENCHMARKS=OFF >/dev/null
	cmake --build --preset default --target zolvi zolvi-instance
	@bash scripts/demo.sh

bench: build
	@bash bench/run.sh

# libFuzzer targets (clang 16), FUZZ_SECONDS (default 60) each; not part of `test`,
# which replays their seeds and saved crash inputs instead.
fuzz: deps
	@bash scripts/fuzz.sh

format: deps
	clang-format -i $(CXX_FILES)

check-format: deps
	clang-format --dry-run -Werror $(CXX_FILES)

# Every #include of src/, instance/ and packaging/ against the layer table of
# ARCHITECTURE.md; like the format check it needs no build, so it runs first.
.PHONY: check-includes
test: check-includes
check-includes: deps
	@python3 scripts/check_includes.py

# Static checks of .clang-tidy over src/, instance/, tests/ and bench/, as
# `test` runs them; it needs only the configured compilation database.
tidy: deps
	cmake --preset default >/dev/null
	@bash scripts/tidy.sh build

# The same checks over the Windows build's sources (its compilation database,
# with the cross compiler's headers); not part of `test`.
.PHONY: tidy-windows
tidy-windows: deps
	cmake --preset win64 >/dev/null
	@bash scripts/tidy.sh build-win64

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz build-win64 build-win32
