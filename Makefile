# The two entry points: `make demo` runs the module against a simulated
# camera, `make test` builds and runs every suite CI checks.
.PHONY: demo test setup build

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset default >/dev/null
	cmake --build --preset default -j "$$(nproc)"

demo: build
	bash scripts/demo.sh

test: setup
	bash scripts/test.sh
