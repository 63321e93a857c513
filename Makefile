# Entry points for people and CI. Every target installs what is missing first.
.PHONY: deps deps-demo build build-asan build-tsan build-release package check-package test test-asan demo bench fuzz format check-format tidy clean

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

# Static checks of .clang-tidy over src/, instance/, tests/ and bench/, as
# `test` runs them; it needs only the configured compilation database.
tidy: deps
	cmake --preset default >/dev/null
	@bash scripts/tidy.sh build

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
