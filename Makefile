# Entry points for people and CI. Every target installs what is missing first.
.PHONY: deps build build-asan test test-asan demo bench format clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan

test: build build-asan
	ctest --preset default
	ctest --preset asan

demo: build
	@bash scripts/demo.sh

bench: build
	@bash bench/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build build-asan
