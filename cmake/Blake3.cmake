# BLAKE3, the C reference implementation, as the target blake3::blake3.
# A system libblake3 is used when pkg-config finds one; otherwise the library is built from the C sources
# that Debian's librust-blake3-dev installs. No BLAKE3 source lives in this repository.
pkg_check_modules(LIBBLAKE3 QUIET IMPORTED_TARGET libblake3)
if(LIBBLAKE3_FOUND)
  add_library(blake3::blake3 ALIAS PkgConfig::LIBBLAKE3)
  message(STATUS "BLAKE3: system library ${LIBBLAKE3_VERSION}")
  return()
endif()

file(GLOB _blake3_dirs LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT _blake3_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _blake3_dirs 0 _blake3_default)
set(BLAKE3_SOURCE_DIR "${_blake3_default}" CACHE PATH "Folder holding blake3.c and its SIMD sources")
if(NOT EXISTS "${BLAKE3_SOURCE_DIR}/blake3.c")
  message(FATAL_ERROR "BLAKE3 not found: install libblake3-dev or librust-blake3-dev (scripts/setup does)")
endif()
message(STATUS "BLAKE3: building from ${BLAKE3_SOURCE_DIR}")

add_library(blake3 STATIC
  "${BLAKE3_SOURCE_DIR}/blake3.c"
  "${BLAKE3_SOURCE_DIR}/blake3_dispatch.c"
  "${BLAKE3_SOURCE_DIR}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT WIN32)
  target_sources(blake3 PRIVATE
    "${BLAKE3_SOURCE_DIR}/blake3_sse2_x86-64_unix.S"
    "${BLAKE3_SOURCE_DIR}/blake3_sse41_x86-64_unix.S"
    "${BLAKE3_SOURCE_DIR}/blake3_avx2_x86-64_unix.S"
    "${BLAKE3_SOURCE_DIR}/blake3_avx512_x86-64_unix.S")
else()
  target_compile_definitions(blake3 PRIVATE
    BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
target_include_directories(blake3 SYSTEM PUBLIC "${BLAKE3_SOURCE_DIR}")
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
add_library(blake3::blake3 ALIAS blake3)
