# The two commands of the README. Each installs what is missing, then builds.
.PHONY: run test build deps gallery bench clean package

BUILD ?= build
# Lets ccache reuse objects between checkouts in different folders (CI clones afresh); with
# debug info ccache would otherwise hash the build folder into every object.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build $(BUILD)

run: build
	@scripts/run-demo.sh

test: build
	@scripts/run-tests.sh
	@scripts/run-asan-tests.sh

gallery: build
	@xvfb-run -a $(BUILD)/tools/page-gallery gallery

bench: build
	@for b in $$($(BUILD)/bench/korvane-bench --list); do $(BUILD)/bench/korvane-bench $$b; done

# The Debian packages korvane and korvane-server, into $(BUILD)/packages/.
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls -1 $(BUILD)/packages/*.deb

clean:
	rm -rf $(BUILD)
