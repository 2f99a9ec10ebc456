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

# Without a display the program's window could not be seen (and the program
# would never end): the demo's steps and windows are rendered to PNG instead.
demo: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "make demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the window could not be seen."; \
		echo "Rendering the demo's steps and windows on the emulated base to $(BUILD)/demo/ instead;"; \
		echo "on a desktop (or over ssh -X), make demo starts the program."; \
		QT_QPA_PLATFORM=offscreen $(BUILD)/rflink-screenshots $(BUILD)/demo && \
		echo "make demo: the pictures are in $(BUILD)/demo/"; \
	else \
		$(BUILD)/RFLinkSetup --demo; \
	fi

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

.PHONY: package
# Packages of an earlier version would be checked beside the new ones.
package: build
	cd $(BUILD) && rm -f rflinksetup_*.deb rflink_*.deb && cpack

.PHONY: screenshots
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/rflink-screenshots docs/screenshots

# The Windows build, cross-built with MinGW-w64 against a Qt built from
# Debian's sources once (kept outside the clone): the programs, the tests and
# build-win/RFLinkSetup-setup-VERSION.exe. windows-test runs the tests and
# the installer under Wine.
WINBUILD ?= build-win
.PHONY: windows windows-test
windows: deps
	@sh tools/install-deps.sh packages-windows.txt
	JOBS=$(JOBS) bash tools/windows/build.sh $(WINBUILD)

windows-test: windows build
	JOBS=$(JOBS) bash tools/windows/test-wine.sh $(WINBUILD)
	bash tools/windows/check-installer.sh $(WINBUILD)
	bash tools/windows/e2e-wine.sh $(WINBUILD) $(BUILD)
