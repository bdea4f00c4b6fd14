# Shared compile options and helpers for the project's libraries, programs and tests.

add_library(vorelin_options INTERFACE)
target_compile_options(vorelin_options INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wno-missing-field-initializers
  -fstack-protector-strong)
target_compile_definitions(vorelin_options INTERFACE
  QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING QT_NO_FOREACH)

# --- Hardening, in every build type: stack clash and control-flow protection, full RELRO with
# immediate binding, position-independent executables; buffer checks of the C library at level 3
# wherever the code is optimised (Debug builds are not, and the sanitizers check on their own).
# scripts/check-hardening verifies the programs with readelf.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
check_cxx_compiler_flag(-fcf-protection VORELIN_HAS_CF_PROTECTION)
target_compile_options(vorelin_options INTERFACE -fstack-clash-protection
  $<$<BOOL:${VORELIN_HAS_CF_PROTECTION}>:-fcf-protection>)
if(NOT VORELIN_SANITIZE)
  target_compile_options(vorelin_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
endif()
target_link_options(vorelin_options INTERFACE -Wl,-z,relro,-z,now)
# --- end of hardening ---------------------------------------------------------------------

# Linker: LLD (scripts/install-deps installs it) links the programs and test binaries in about
# half the time of the default linker. `-DVORELIN_LLD=OFF` keeps the default one.
option(VORELIN_LLD "Link with LLD where the compiler can use it" ON)
if(VORELIN_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VORELIN_HAS_LLD)
  if(VORELIN_HAS_LLD)
    target_link_options(vorelin_options INTERFACE -fuse-ld=lld)
  else()
    message(STATUS "LLD not found: linking with the default linker")
  endif()
endif()

if(VORELIN_SANITIZE)
  target_compile_options(vorelin_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vorelin_options INTERFACE -fsanitize=address,undefined)
  # The sanitizer (test) build is optimised for debugging (-Og): the instrumented code is a
  # fraction of the unoptimised one, so it compiles no slower and the tests run markedly
  # faster, while stack traces keep their functions and lines. -DVORELIN_SANITIZE_OPT=0 for -O0.
  set(VORELIN_SANITIZE_OPT g CACHE STRING "Optimisation level of the sanitizer build (0, g, 1)")
  target_compile_options(vorelin_options INTERFACE $<$<CONFIG:Debug>:-O${VORELIN_SANITIZE_OPT}>)
endif()

# Debug information of the sanitizer (test) build: level 1 keeps functions and line tables, all
# that the sanitizers' stack traces print, and compiles and links markedly faster than full
# information. Configure with -DVORELIN_DEBUG_INFO=2 to get variables back for a debugger.
if(VORELIN_SANITIZE)
  set(VORELIN_DEBUG_INFO 1 CACHE STRING "Debug information level of Debug builds (1, 2 or 3)")
else()
  set(VORELIN_DEBUG_INFO 2 CACHE STRING "Debug information level of Debug builds (1, 2 or 3)")
endif()
target_compile_options(vorelin_options INTERFACE $<$<CONFIG:Debug>:-g${VORELIN_DEBUG_INFO}>)

# Unity builds: each target compiles its units in batches, one translation unit per batch, so the
# inline functions and templates that every unit uses are instantiated and generated once per
# batch instead of once per unit (with the sanitizers that generation is most of a unit's time).
# A unit's file-local names must therefore be unique within its target. `-DVORELIN_UNITY=OFF`
# compiles unit by unit, which is quicker for a single edited file.
option(VORELIN_UNITY "Compile each target's units in batches (unity build)" ON)
set(VORELIN_UNITY_BATCH_SIZE 16 CACHE STRING "Units per batch of the unity build")
if(VORELIN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VORELIN_UNITY_BATCH_SIZE})
  # Included into a batch, a unit reads to the compiler as a header, and a fixture of its
  # anonymous namespace as a header type with internal linkage: that warning means nothing here.
  target_compile_options(vorelin_options INTERFACE -Wno-subobject-linkage)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VorelinPch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VorelinTests.cmake)

# vorelin_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Creates the static library vorelin_<name> with src/ as its public include root.
# Every library but base itself links base. The layers are checked at configure time: base
# includes nothing of the project but itself, and a platform library includes only base and
# other platform layers, never core or anything above it.
function(vorelin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(vorelin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vorelin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(base_lib vorelin_base)
  if(name STREQUAL "base")
    set(base_lib "")
  endif()
  target_link_libraries(vorelin_${name} PUBLIC vorelin_options ${base_lib} ${ARG_PUBLIC_LIBS}
                        PRIVATE ${ARG_PRIVATE_LIBS})
  if(name STREQUAL "base")
    set(allowed "base/")
  elseif(name MATCHES "^platform_")
    set(allowed "base/|platform/")
  else()
    return()
  endif()
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS "${source_path}")
      continue()
    endif()
    file(STRINGS "${source_path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "^(${allowed})")
        message(FATAL_ERROR "${source_path}: ${name} may not include \"${included}\" (layer rule)")
      endif()
    endforeach()
  endforeach()
endfunction()

# vorelin_add_test(<folder> SOURCES ... LIBS ... [ENVIRONMENT ...] [TIMEOUT <seconds>]
#                  [LAUNCHER <command> ...])
# One GoogleTest binary per folder, registered with CTest under a label equal to the folder, as
# a few entries that split its test suites between them (see VorelinTests.cmake), so that
# `ctest -j` runs the parts of one binary in parallel. ENVIRONMENT and TIMEOUT apply to every
# entry; set test properties through them, not on the binary's name. LAUNCHER runs the binary
# through a command (dbus-run-session ... --).
function(vorelin_add_test folder)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LAUNCHER" ${ARGN})
  string(REPLACE "/" "_" target_suffix "${folder}")
  set(target test_${target_suffix})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vorelin_options vorelin_testsupport ${ARG_LIBS}
                        GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  vorelin_register_gtest(${target} "${folder}" ${ARG_TIMEOUT} "${ARG_LAUNCHER}"
    "QT_QPA_PLATFORM=offscreen;VORELIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${ARG_ENVIRONMENT}")
endfunction()
