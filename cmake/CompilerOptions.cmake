# Warnings, hardening and sanitizers, gathered in one interface target that every project target links.
add_library(fenwick_options INTERFACE)

target_compile_options(fenwick_options INTERFACE
  -Wall -Wextra -Wpedantic
  $<$<BOOL:${FENWICK_WARNINGS_AS_ERRORS}>:-Werror>
  -fstack-protector-strong)

# _FORTIFY_SOURCE needs optimisation; debug builds would only warn about it.
target_compile_definitions(fenwick_options INTERFACE
  $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

target_link_options(fenwick_options INTERFACE -Wl,-z,relro,-z,now)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(FENWICK_SANITIZE AND FENWICK_SANITIZE_THREAD)
  message(FATAL_ERROR "AddressSanitizer and ThreadSanitizer cannot share one build")
endif()

if(FENWICK_SANITIZE)
  target_compile_options(fenwick_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(fenwick_options INTERFACE -fsanitize=address,undefined)
  # Code with a second copy for newer processors keeps only its portable copy here: the default build runs
  # the copy this machine picks, so between the two builds the tests run both.
  target_compile_definitions(fenwick_options INTERFACE FENWICK_PORTABLE_CODE_ONLY)
endif()

if(FENWICK_SANITIZE_THREAD)
  target_compile_options(fenwick_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(fenwick_options INTERFACE -fsanitize=thread)
  # The loader picks a multi-versioned function's copy before the thread sanitizer's runtime is set up, and
  # the instrumented picker dies there; the portable copy alone needs no picking.
  target_compile_definitions(fenwick_options INTERFACE FENWICK_PORTABLE_CODE_ONLY)
endif()
