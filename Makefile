# Thin wrapper over the CMake presets. The two commands of the README:
#   make run    install what is missing, build the application, start it
#   make test   install what is missing, build under the sanitizers, run every test
# and `make package`: the Debian package of the release build (build/release/korvane_*.deb).
.PHONY: run test deps build-release build-test format format-check bench package clean

deps:
	scripts/install-deps

build-release: deps
	cmake --preset release
	cmake --build --preset release

run: build-release
	./build/release/src/app/korvane

build-test: deps
	cmake --preset asan
	cmake --build --preset asan

test: build-test format-check
	scripts/with-test-services ctest --preset asan

package: build-release
	cd build/release && cpack -G DEB

bench: deps
	cmake --preset bench
	cmake --build --preset bench

format:
	scripts/format

format-check:
	scripts/format --check

clean:
	rm -rf build
