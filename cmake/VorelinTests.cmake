# Registration of the GoogleTest binaries with CTest, split into a few entries per binary.
#
# After each link, cmake/gtest_shards.py lists the binary's test suites and groups them into up
# to 8 parts of about equal test counts (a suite stays whole); CTest reads that list when it runs
# and adds one entry per part, named <binary>/<n>, each running the binary with a
# --gtest_filter of its suites. `ctest -j` then runs the parts of one binary side by side. The
# entries keep the binary's label, timeout and environment. Each part is a process of its own,
# so database tests stay apart: every fixture creates a schema named after its process.
# `-DVORELIN_TEST_SHARDS=OFF` registers each binary as one entry instead.
option(VORELIN_TEST_SHARDS "Register each test binary as a few CTest entries that split its suites" ON)

set(VORELIN_GTEST_SHARDS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_shards.py)

# vorelin_register_gtest(<target> <label> <timeout> <launcher command> <environment list>)
function(vorelin_register_gtest target label timeout launcher environment)
  if(NOT VORELIN_TEST_SHARDS)
    add_test(NAME ${target} COMMAND ${launcher} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS "${label}" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
    return()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  list(JOIN environment "\n" env_lines)
  file(WRITE ${base}_environment.txt "${env_lines}\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${VORELIN_GTEST_SHARDS_SCRIPT} ${base}_environment.txt ${base}_parts.txt
            ${launcher} $<TARGET_FILE:${target}>
    BYPRODUCTS ${base}_parts.txt
    COMMENT "Listing the test suites of ${target}"
    VERBATIM)
  # Read by CTest: one entry per part, or the whole binary while it has not been built.
  file(GENERATE OUTPUT ${base}_tests.cmake CONTENT "set(_exe [==[$<TARGET_FILE:${target}>]==])
set(_launcher [==[${launcher}]==])
set(_env [==[${environment}]==])
set(_parts)
if(EXISTS [==[${base}_parts.txt]==])
  file(STRINGS [==[${base}_parts.txt]==] _parts)
endif()
if(NOT _parts)
  add_test(\"${target}\" \${_launcher} \"\${_exe}\")
  set_tests_properties(\"${target}\" PROPERTIES LABELS \"${label}\" TIMEOUT ${timeout} ENVIRONMENT \"\${_env}\")
endif()
set(_n 0)
foreach(_part IN LISTS _parts)
  math(EXPR _n \"\${_n} + 1\")
  string(REGEX MATCH \"^([0-9]+) (.*)$\" _m \"\${_part}\")
  add_test(\"${target}/\${_n}\" \${_launcher} \"\${_exe}\" \"--gtest_filter=\${CMAKE_MATCH_2}\")
  set_tests_properties(\"${target}/\${_n}\" PROPERTIES LABELS \"${label}\" TIMEOUT ${timeout}
    ENVIRONMENT \"\${_env}\" COST \${CMAKE_MATCH_1})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_tests.cmake)
endfunction()
