# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)

.PHONY: all run test deps clean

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

clean:
	rm -rf $(BUILD)
