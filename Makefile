BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build demo test clean package

deps:
	@sh tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display: running under xvfb-run"; \
		xvfb-run -a $(BUILD)/RFLinkSetup --demo; \
	else \
		$(BUILD)/RFLinkSetup --demo; \
	fi

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

.PHONY: package
package: build
	cd $(BUILD) && cpack

.PHONY: screenshots
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/rflink-screenshots docs/screenshots
