# Mervalo: `make run` builds and starts the application, `make test` builds and runs every test.
# Both install what the machine lacks first.

JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
PREFIX ?= /usr/local

.PHONY: all deps build ui test run bench install clean

all: build

deps:
	@scripts/install-deps.sh

ui: deps
	cd ui && npm run build

build: deps ui
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVALO_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: deps
	@scripts/run-tests.sh

# A development build beside the local service double (see the README); release builds never use it.
run: deps
	@JOBS=$(JOBS) scripts/run-dev.sh

# The program and its desktop entry, which registers it for mervalo:// links.
install: build
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)
	-update-desktop-database $(DESTDIR)$(PREFIX)/share/applications 2>/dev/null

bench: build
	@scripts/run-benchmarks.sh $(RELEASE_DIR)

clean:
	rm -rf build ui/dist
