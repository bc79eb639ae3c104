# The two commands of the README: `make demo` and `make test`. Each installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test demo bench asan memcheck fuzz fuzz-smoke test-arm64 test-windows clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo (examples/) runs the loop and the modules as built (build/mex).
demo: build
	cd examples && octave-cli --no-gui --norc --no-history --quiet --eval "addpath('$(abspath $(BUILD))/mex'); trackDemo('outDir', '$(abspath $(BUILD))/demo')"

# The OpenCV peers of the benchmarks (the loop's: the KLT loop and the ZNCC template tracker of
# the tracking benchmark) need more development packages.
bench: deps
	@bash tools/install-deps.sh libopencv-imgproc-dev libopencv-calib3d-dev libopencv-video-dev \
	  libopencv-imgcodecs-dev
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/tracker_bench

# The real-photo tracking benchmark: renders sequences from opencv-doc's photos and footage,
# runs the Octave loop and the OpenCV peers on them, prints the tables, writes the plots.
# BENCH_TRACKING_ARGS picks a subset, e.g. "--subset tuning --variants plain -j 4".
BENCH_TRACKING_ARGS ?=
.PHONY: bench-tracking
bench-tracking: deps
	@bash tools/install-deps.sh opencv-doc libopencv-imgproc-dev libopencv-imgcodecs-dev \
	  libopencv-videoio-dev libopencv-video-dev libopencv-calib3d-dev gnuplot-nox
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRACKER_BENCH_TRACKING=ON
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench-tracking/bench_tracking run $(BENCH_TRACKING_ARGS)

# The batch runner's jobs per minute with 1, 2 and 4 local workers; BENCH_BATCH_ARGS picks the
# work and the cores, e.g. "--jobs 16 --frames 200 --cpus 0-3".
BENCH_BATCH_ARGS ?=
.PHONY: bench-batch
bench-batch: python
	PYTHONPATH=$(abspath $(BUILD))/python /usr/bin/python3 bench/batch/jobs_per_minute.py $(BENCH_BATCH_ARGS)

# The C++ suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DTRACKER_SANITIZE=ON -DTRACKER_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The Octave package build/tracker-VERSION.tar.gz, for `pkg install`.
.PHONY: package
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target octave_package

# The Octave tests once more, inside valgrind's memcheck, on modules built with debug information.
memcheck:
	@bash tools/install-deps.sh valgrind
	cmake -S . -B $(BUILD)-memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DTRACKER_BENCH=OFF
	cmake --build $(BUILD)-memcheck -j $(JOBS)
	bash tools/memcheck.sh $(BUILD)-memcheck

# A libFuzzer fuzzer per gateway, with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer; fuzz-smoke runs each for FUZZ_TIME seconds and fails on any finding.
FUZZ_TIME ?= 25

fuzz:
	@bash tools/install-deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTRACKER_FUZZ=ON -DBUILD_TESTING=OFF -DTRACKER_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)

fuzz-smoke: fuzz
	bash fuzz/smoke.sh $(BUILD)-fuzz $(FUZZ_TIME)

# The C++ suite on 64-bit ARM: cross-built with Debian's aarch64 compiler against the arm64
# libraries (multiarch, beside the native ones) and run under qemu-user. No Octave on this side.
# Of features2d and calib3d only the arm64 libraries: their development packages pull in
# libraries that cannot be installed beside the native ones; the headers are the native ones.
ARM64_PACKAGES = g++-aarch64-linux-gnu qemu-user-static libopencv-core-dev:arm64 \
  libopencv-imgproc-dev:arm64 libopencv-features2d406:arm64 libopencv-calib3d406:arm64 \
  libgtest-dev:arm64 libgmock-dev:arm64

test-arm64:
	@bash tools/install-deps.sh $(ARM64_PACKAGES)
	cmake -S . -B $(BUILD)-arm64 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DTRACKER_OCTAVE=OFF -DTRACKER_BENCH=OFF \
	  -DTRACKER_PYTHON=OFF -DTRACKER_CLI=OFF
	cmake --build $(BUILD)-arm64 -j $(JOBS)
	ctest --test-dir $(BUILD)-arm64 --output-on-failure -j $(JOBS)

# The C++ suite on 64-bit Windows: cross-built with MinGW-w64 (POSIX threads, everything linked
# statically), against OpenCV's modules built with the same compiler from Debian's source package
# (once per machine, in ~/.cache/tracker: tools/windows-opencv.sh) and GoogleTest built from
# Debian's sources, and run under Wine in a prefix of the build folder. No Octave on this side.
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix wine64 googletest libz-mingw-w64-dev dpkg-dev

test-windows:
	@bash tools/install-deps.sh $(WINDOWS_PACKAGES)
	opencv=$$(bash tools/windows-opencv.sh $(JOBS)) && \
	cmake -S . -B $(BUILD)-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DOpenCV_DIR=$$opencv -DTRACKER_GTEST_SOURCES=/usr/src/googletest \
	  -DTRACKER_OCTAVE=OFF -DTRACKER_BENCH=OFF -DTRACKER_PYTHON=OFF -DTRACKER_CLI=OFF
	cmake --build $(BUILD)-windows -j $(JOBS)
	# Under Wine a program now and then ends before it runs (no output, a hundredth of a second):
	# a test that fails so is run once more.
	ctest --test-dir $(BUILD)-windows --output-on-failure -j $(JOBS) --repeat until-pass:2

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-memcheck $(BUILD)-fuzz $(BUILD)-arm64 $(BUILD)-windows

# The Python package tracker into $(BUILD)/python (PYTHONPATH=$(BUILD)/python); its pytest suite
# runs with the other tests, so the build needs Debian's Python packages as well (Dask and tqdm
# for the batch runner, tracker.batch).
PYTHON_DEPS = python3-dev python3-numpy python3-pytest python3-venv python3-pip \
  python3-setuptools pybind11-dev python3-pybind11 python3-opencv python3-dask \
  python3-distributed python3-tqdm
.PHONY: python python-deps
python-deps:
	@bash tools/install-deps.sh $(PYTHON_DEPS)

build: python-deps

python: deps python-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target tracker_python
