# Compiler flags for every target of the project (libraries, programs, tests
# and benchmarks alike).
add_compile_options(-Wall -Wextra)

# The "CI" build type of TARVIX_FAST_BUILD: no debug information and little
# optimisation. Libraries get -O1 (the tests exercise them, so they should not
# crawl); test code gets -O0 through tarvix_test_code().
set(CMAKE_CXX_FLAGS_CI "-O1 -DNDEBUG" CACHE STRING "C++ flags of the CI build type")
set(CMAKE_EXE_LINKER_FLAGS_CI "" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS_CI "" CACHE STRING "")
set(CMAKE_STATIC_LINKER_FLAGS_CI "" CACHE STRING "")
mark_as_advanced(CMAKE_CXX_FLAGS_CI CMAKE_EXE_LINKER_FLAGS_CI
  CMAKE_SHARED_LINKER_FLAGS_CI CMAKE_STATIC_LINKER_FLAGS_CI)

# TARVIX_SANITIZE: every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test.sh --sanitize, into a build folder
# of its own). An undefined-behaviour report stops the program as an address
# fault does, so a test that meets one fails. TARVIX_UNOPTIMISED compiles
# everything without optimisation (-O0, after the build type's own level):
# faults an optimiser happens to hide, such as a call through an object being
# destroyed, show there. The sanitizer run uses both.
option(TARVIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARVIX_UNOPTIMISED "Compile without optimisation (-O0)" OFF)
# A null argument to a function declared never to take one is the one report
# that may be passed over, and only where tests/sanitize/ubsan.supp names a
# library's header (UBSAN_OPTIONS halt_on_error stops at every other).
if(TARVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-recover=nonnull-attribute
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TARVIX_UNOPTIMISED)
  add_compile_options(-O0)
endif()

# Unity builds: each library compiles its sources in batches, so the Qt and
# standard headers are parsed once per batch instead of once per file.
# Files that cannot share a batch (names colliding in anonymous namespaces)
# are marked SKIP_UNITY_BUILD_INCLUSION in their library's CMakeLists.
# TARVIX_UNITY_BUILD empty: as TARVIX_FAST_BUILD says. The quick release build
# of scripts/run.sh turns it on; scripts/check-sources.sh proves that every
# file also compiles on its own.
set(TARVIX_UNITY_BUILD "" CACHE STRING "Unity builds: ON, OFF, or empty for the choice of TARVIX_FAST_BUILD")
if(TARVIX_UNITY_BUILD STREQUAL "")
  set(TARVIX_UNITY ${TARVIX_FAST_BUILD})
else()
  set(TARVIX_UNITY ${TARVIX_UNITY_BUILD})
endif()
if(TARVIX_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(TARVIX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TARVIX_UNITY_BATCH_SIZE})
  # A batch #includes its .cpp files, so GCC takes their anonymous-namespace
  # types (test fixtures) for types of a header and warns about every class
  # derived from them; the separate build keeps the warning.
  add_compile_options(-Wno-subobject-linkage)
endif()

# Test code (test executables and their support library): no optimisation in
# the fast build, where compile time matters more than run time.
# Qt6::Test defines QT_TESTCASE_BUILDDIR/SOURCEDIR as each target's own folder
# (only QFINDTESTDATA reads them, and no test does); a precompiled header is
# only used under the same definitions, so they are dropped to let every test
# executable reuse the support library's header.
function(tarvix_test_code target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
  if(TARVIX_FAST_BUILD)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()
