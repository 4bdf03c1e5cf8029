# The two commands of the README:  make run  (set up, build, start the shell)
#                                  make test (set up, build, run every test)
# and make bench for the benchmarks.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build run test unit-asan bench install clean

setup:
	tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# While the build keeps the placeholder platform host, nobody serves it: the shell then runs in the
# test world on the user's own desktop, against the stand-in platform and its test panel
# (tests/world/run-panel). A build for a real platform host runs the program directly.
PLACEHOLDER_HOST := www.kovra.example
PLACEHOLDER_DOMAIN := kovra.example
NEEDS_DESKTOP := the shell needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set); to try it on a virtual display: xvfb-run make run

# The display check is expanded when the recipe is about to run, after the build: one line, no abort.
run: build
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error $(NEEDS_DESKTOP)))
	@host=$$(sed -n 's/^LORVANE_PLATFORM_HOST:[A-Z]*=//p' $(BUILD)/CMakeCache.txt); \
	domain=$$(sed -n 's/^LORVANE_PLATFORM_DOMAIN:[A-Z]*=//p' $(BUILD)/CMakeCache.txt); \
	if [ "$$host" = $(PLACEHOLDER_HOST) ] && [ "$$domain" = $(PLACEHOLDER_DOMAIN) ]; then \
	  echo "make run: the built-in platform host is the placeholder $$host: showing the shell on the test world's stand-in platform"; \
	  LORVANE_ARTIFACTS=$${LORVANE_ARTIFACTS:-$(abspath $(BUILD))/run-artifacts} tests/world/run-panel $(BUILD)/src/kovra-lorvane $(ARGS); \
	else \
	  $(BUILD)/src/kovra-lorvane $(ARGS); \
	fi

# The whole suite: warnings as errors, then the unit tests again under AddressSanitizer and UBSan.
test: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVANE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLORVANE_WERROR=ON -DLORVANE_UNIT_ONLY=ON -DLORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bench/run-all.sh $(BUILD)

install: build
	cmake --install $(BUILD) --strip --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
