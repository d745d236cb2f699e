BUILD ?= build
JOBS ?= $(shell nproc)
# Warnings are errors under `make test`, as in CI; WERROR=ON|OFF sets it for
# any target, and a build without it keeps the build folder's setting.
WERROR ?=

.PHONY: deps configure build run test clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DZELKAI_WERROR=$(WERROR)) > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/install-desktop-entry.sh $(BUILD)/src/zelkai
	./$(BUILD)/src/zelkai

# Every test, side by side; each integration suite starts a virtual X server, a
# D-Bus session and a window manager of its own.
test: WERROR = ON
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
