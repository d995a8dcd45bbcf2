# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)

.PHONY: all run test bench deps install package clean windows windows-test web web-test web-serve

all:
	$(CMAKE) -S . -B $(BUILD) -DVELMORAST_TESTS=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target velmorast

run: all
	./$(BUILD)/velmorast

deps:
	sh scripts/install-deps.sh test

test: deps
	$(CMAKE) -S . -B $(BUILD) -DVELMORAST_TESTS=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench:
	sh scripts/install-deps.sh test bench
	$(CMAKE) -S . -B build-bench -DVELMORAST_TESTS=ON -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS) --target velmorast velmorast_bench
	./build-bench/tests/velmorast_bench

# Installs into PREFIX (default /usr/local); DESTDIR is honoured too.
PREFIX ?= /usr/local
install: all
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

# A Debian package (.deb) in build-package/.
package:
	sh scripts/install-deps.sh package
	$(CMAKE) -S . -B build-package -DVELMORAST_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
	$(CMAKE) --build build-package -j $(JOBS)
	cd build-package && cpack

clean:
	rm -rf $(BUILD)

# Windows: cross-compile velmorast.exe with MinGW-w64 and test it under wine.
windows:
	sh scripts/install-deps.sh windows
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	$(CMAKE) --build build-windows

windows-test: test
	sh scripts/windows-tests.sh $(BUILD)

# The browser: build-web/ is a static folder (WebAssembly and a terminal in
# the page) for any web server; web-test drives it in headless Chromium.
web:
	sh scripts/web-build.sh

web-test:
	sh scripts/web-test.sh

web-serve:
	sh scripts/web-serve.sh
