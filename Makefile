# TamsaAI: `make run` builds everything and starts the product; `make test` builds everything
# and runs every suite. Both install what is missing first.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

DEPS_STAMP := $(BUILD)/.deps-stamp
# Where Debian's Node is too old, scripts/install-node.sh puts a newer one here.
export PATH := $(abspath $(BUILD))/node/bin:$(PATH)
NPM_STAMP := web/node_modules/.install-stamp
WEB_SOURCES := $(shell find web -path web/node_modules -prune -o -path web/e2e -prune -o -type f -print 2>/dev/null)

.PHONY: all run test deps web service shell test-web test-service test-shell test-e2e clean

all: web service shell

deps: $(DEPS_STAMP) $(NPM_STAMP)

$(DEPS_STAMP): scripts/apt-packages.txt scripts/install-deps.sh scripts/install-node.sh scripts/node/package-lock.json
	scripts/install-deps.sh $(BUILD)
	@mkdir -p $(BUILD) && touch $@

$(NPM_STAMP): web/package.json web/package-lock.json | $(DEPS_STAMP)
	cd web && npm ci --no-audit --no-fund
	@touch $@

# dist/ is rebuilt only when a web source changed, so the shell's embedded table stays put.
web: dist/.stamp
dist/.stamp: $(NPM_STAMP) $(WEB_SOURCES)
	cd web && npm run build
	@touch $@

service: $(DEPS_STAMP)
	cmake -S service -B $(BUILD)/service $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/service -j$(JOBS)

shell: web $(DEPS_STAMP)
	cmake -S shell -B $(BUILD)/shell $(CMAKE_FLAGS) -DTAMSA_DIST_DIR=$(CURDIR)/dist >/dev/null
	cmake --build $(BUILD)/shell -j$(JOBS)

run: all
	scripts/run.sh

test: all
	scripts/test-all.sh

test-web: web
	cd web && npm run typecheck && npm run lint && npx vitest run

test-service: service
	cd $(BUILD)/service && ctest --output-on-failure -j$(JOBS)
	JOBS=$(JOBS) service/tools/extra-checks.sh $(BUILD)

# The WeChat sign-in window test talks to a real service.
test-shell: shell service
	cd $(BUILD)/shell && TAMSA_SERVICE_BIN=$(CURDIR)/$(BUILD)/service/tamsa-service xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure

test-e2e: web service
	cd web && TAMSA_SERVICE_BIN=$(CURDIR)/$(BUILD)/service/tamsa-service TAMSA_DIST_DIR=$(CURDIR)/dist npm run e2e

clean:
	rm -rf $(BUILD) dist
