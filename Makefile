# The two commands a newcomer needs: `make run` and `make test`.
# `make help` lists every target, one line each.
BUILD ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
# The suites spend most of their time waiting for the program they drive
# (a terminal, a pipe, a signal): three tests at once per core. On two busy
# cores -j6 takes half the time of -j4; more gains nothing, since the random
# streams' test, about 9 s, is then the longest path.
TEST_JOBS ?= $(shell expr 3 \* $(JOBS))

# What is installed and packaged: a Release build with the hardening flags,
# stripped when installed.
RELEASE_OPTIONS = -DVELMORAST_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DVELMORAST_HARDENING=ON
RELEASE_BUILD ?= build-release
PACKAGE_BUILD ?= build-package

.PHONY: all run test ci bench deps install package clean help windows windows-test web web-test web-serve web-bench

all: ## compila il programma in build/
	$(CMAKE) -S . -B $(BUILD) -DVELMORAST_TESTS=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target velmorast

run: all ## compila e avvia il programma
	./$(BUILD)/velmorast

deps: ## installa i pacchetti che servono alle prove, se mancano
	sh scripts/install-deps.sh test

# Under CI (CI=true) the same build treats warnings as errors: the gates
# reuse it instead of building everything again.
WERROR ?= $(if $(filter true 1,$(CI)),ON,OFF)

test: deps ## compila ed esegue le prove del programma (la CI, .ci/run, aggiunge gli altri controlli)
	$(CMAKE) -S . -B $(BUILD) -DVELMORAST_TESTS=ON -DVELMORAST_WERROR=$(WERROR)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 --output-junit junit.xml

# What CI runs on every change (.ci/run): make test, then the gates, the
# Windows tests under wine, the install and package checks and make web-test,
# with each step's time at the end.
ci: ## esegue tutti i controlli della CI (.ci/run): prove, analizzatori, Windows, pacchetto, pagina
	bash .ci/run

bench: ## misura le prestazioni e ne stampa le cifre (non fa parte delle prove)
	sh scripts/install-deps.sh test bench
	$(CMAKE) -S . -B build-bench -DVELMORAST_TESTS=ON -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS) --target velmorast velmorast_bench
	./build-bench/tests/velmorast_bench

# Installs into PREFIX (default /usr/local, which needs root: sudo make
# install); DESTDIR is honoured too.
PREFIX ?= /usr/local
install: ## installa il programma e il manuale in PREFIX (/usr/local: con sudo)
	$(CMAKE) -S . -B $(RELEASE_BUILD) $(RELEASE_OPTIONS)
	$(CMAKE) --build $(RELEASE_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(RELEASE_BUILD) --prefix "$(PREFIX)" --strip

# A Debian package (.deb) in build-package/. The maintainer: VELMORAST_MAINTAINER
# (make package VELMORAST_MAINTAINER="Name <address>"), else DEBFULLNAME and
# DEBEMAIL, else git's user.name and user.email. VELMORAST_MAINTAINER is always
# passed, empty when not given: the maintainer of an earlier run, kept in the
# build folder's CMakeCache.txt, never wins over the one given now. The same
# sources give the same bytes from any folder: the dates are SOURCE_DATE_EPOCH,
# when not given the last commit's time (or the changelog's, without git).
package: ## crea il pacchetto Debian in build-package/
	sh scripts/install-deps.sh package
	$(CMAKE) -S . -B $(PACKAGE_BUILD) $(RELEASE_OPTIONS) -DCMAKE_INSTALL_PREFIX=/usr \
	  "-DVELMORAST_MAINTAINER=$(VELMORAST_MAINTAINER)"
	@if grep -qF 'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "")' $(PACKAGE_BUILD)/CPackConfig.cmake; then \
	  echo 'make package: no maintainer; give one with make package VELMORAST_MAINTAINER="Name <address>", or set DEBFULLNAME and DEBEMAIL, or git config user.name and user.email' >&2; \
	  exit 1; \
	fi
	$(CMAKE) --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack

clean: ## cancella tutte le cartelle di compilazione (build e build-*)
	rm -rf $(sort ./$(BUILD) ./build) ./build-*

help: ## questo elenco
	@awk -F ':.*## ' '/^[a-z][a-z-]*:.*## / { printf "  make %-14s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

# Windows: cross-compile velmorast.exe with MinGW-w64 and test it under wine.
windows: ## compila velmorast.exe con MinGW-w64 in build-windows/
	sh scripts/install-deps.sh windows
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	$(CMAKE) --build build-windows

windows-test: test ## prova velmorast.exe sotto wine: pipe, file e console in più pagine di codici
	sh scripts/windows-tests.sh $(BUILD)

# The browser: build-web/ is a static folder (WebAssembly and a terminal in
# the page) for any web server; web-test builds it and its two test variants
# side by side and drives the page in headless Chromium and Firefox ESR.
web: ## compila la versione per il browser in build-web/ (emscripten)
	sh scripts/web-build.sh

web-test: ## compila e prova la pagina in Chromium e Firefox ESR senza finestra, con il tempo di ogni prova
	sh scripts/web-test.sh

web-serve: ## compila e serve build-web/ su http://127.0.0.1:8011/
	sh scripts/web-serve.sh

web-bench: ## misura la pagina e il Laboratorio in Chromium e Firefox ESR e ne stampa le cifre (non controlla nulla)
	sh scripts/web-bench.sh
