# One static library per source folder: every .cpp below DIR is globbed, so adding a file
# needs no edit here. A folder with no sources yet still yields a (empty) library. NO_UNITY
# compiles each source on its own (for a library whose files reuse private names).
function(vantor_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
                                            ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.c)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// library has no sources yet\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  if(VANTOR_UNITY AND NOT ARG_NO_UNITY)
    # A few sources per compiler run, so each batch reads the shared headers once. The batch is
    # one translation unit: two of its files defining the same name in an anonymous namespace
    # (or static) fail to compile; rename one, or give the library NO_UNITY.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vantor_layer_entry(${name} DIR ${ARG_DIR} DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANTOR_ARCHIVES $<TARGET_FILE:${name}>)
endfunction()

# The layer table: one line per library, "name|folder|dep,dep,...", the folder relative to the
# source root. These DEPS are the one statement of what a folder may include; the layer check
# (scripts/check_layers) reads the table and the #include lines of the tree.
function(vantor_layer_entry name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  if(folder STREQUAL "")
    set(folder .)
  endif()
  list(JOIN ARG_DEPS "," deps)
  set_property(GLOBAL APPEND PROPERTY VANTOR_LAYER_TABLE "${name}|${folder}|${deps}")
endfunction()

# Writes the layer table and adds the structure checks to CTest: the include layers, no global
# symbol defined in two of the static libraries, the public header (alone it compiles, reaches
# every commands header and no internals), the tracked sources as clang-format leaves them,
# every interface held in an owning pointer, and the layer, public-header and owning-pointer
# checks themselves on fixture trees with planted violations.
function(vantor_structure_checks)
  get_property(table GLOBAL PROPERTY VANTOR_LAYER_TABLE)
  list(JOIN table "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/layers.txt "${text}\n")
  add_test(NAME Structure.IncludeLayers
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_layers ${PROJECT_BINARY_DIR}/layers.txt ${PROJECT_SOURCE_DIR})
  get_property(archives GLOBAL PROPERTY VANTOR_ARCHIVES)
  add_test(NAME Structure.NoDuplicateSymbols
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_symbols
                   # int GameMain(): the game defines it, the tests' support a stand-in.
                   --seam _Z8GameMainv ${archives})
  add_test(NAME Structure.PublicHeader
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_public_header ${CMAKE_CXX_COMPILER}
                   ${PROJECT_SOURCE_DIR} engine/vantor.h)
  set(fixtures ${PROJECT_SOURCE_DIR}/tests/structure)
  foreach(tree planted clean)
    if(tree STREQUAL planted)
      set(status 1)
    else()
      set(status 0)
    endif()
    add_test(NAME Structure.LayerCheckFixture.${tree}
             COMMAND bash ${fixtures}/expect_output ${status} ${fixtures}/layers/${tree}_expected.txt
                     bash ${PROJECT_SOURCE_DIR}/scripts/check_layers ${fixtures}/layers/${tree}/layers.txt
                     ${fixtures}/layers/${tree})
    add_test(NAME Structure.PublicHeaderCheckFixture.${tree}
             COMMAND bash ${fixtures}/expect_output ${status} ${fixtures}/public_header/${tree}_expected.txt
                     bash ${PROJECT_SOURCE_DIR}/scripts/check_public_header ${CMAKE_CXX_COMPILER}
                     ${fixtures}/public_header/${tree} engine/vantor.h)
    add_test(NAME Structure.OwningCheckFixture.${tree}
             COMMAND bash ${fixtures}/expect_output ${status} ${fixtures}/owning/${tree}_expected.txt
                     bash ${PROJECT_SOURCE_DIR}/scripts/check_owning ${fixtures}/owning/${tree})
  endforeach()
  add_test(NAME Structure.OwningPointers COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_owning ${PROJECT_SOURCE_DIR})
  add_test(NAME Structure.Formatting
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_format ${PROJECT_SOURCE_DIR})
endfunction()

# Sanitizer builds: the program keeps the GL libraries loaded until the leak check at exit
# (tests/leak_check.cpp, compiled once for every program).
function(vantor_leak_check target)
  if(NOT VANTOR_SANITIZE)
    return()
  endif()
  if(NOT TARGET vantor_leak_check)
    add_library(vantor_leak_check OBJECT ${PROJECT_SOURCE_DIR}/tests/leak_check.cpp)
  endif()
  target_link_libraries(${target} PRIVATE vantor_leak_check)
endfunction()

# The tests' own sources need no more than -O1 in a release build: the libraries they check keep
# the build's -O3, and a test source compiles in less than half the time.
function(vantor_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

# The main every test program shares (tests/test_main.cpp), compiled once.
function(vantor_test_main target)
  if(NOT TARGET vantor_test_main)
    add_library(vantor_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
    target_link_libraries(vantor_test_main PRIVATE GTest::gtest)
    target_include_directories(vantor_test_main PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(${target} PRIVATE vantor_test_main)
endfunction()

# The absolute folders and programs a test or benchmark program is given (VANTOR_TEST_DATA and
# the like: the names tests/test_paths.cpp reads) are defined only on its one small source
# tests/test_paths.cpp. Every other source is then the same in any clone, so a fresh clone takes
# it from the compile cache, in the direct mode that never runs the preprocessor.
function(vantor_program_paths target)
  if(NOT TARGET ${target}_paths)
    add_library(${target}_paths OBJECT ${PROJECT_SOURCE_DIR}/tests/test_paths.cpp)
    target_include_directories(${target}_paths PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${target}_paths)
  endif()
  target_compile_definitions(${target}_paths PRIVATE ${ARGN})
endfunction()

# One GoogleTest executable per test folder. Each test runs in its own process because the
# libraries keep module-level state: ctest runs a suite (or a part of a large one) per entry,
# and the program forks a child per test (tests/test_main.cpp).
# TIMEOUT (seconds per test, default 120) is for folders whose tests run a whole program for
# many frames; their suites are cut into smaller parts, so they spread over the cores.
function(vantor_tests name)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  math(EXPR part_size "1200 / ${ARG_TIMEOUT}")
  if(part_size LESS 1)
    set(part_size 1)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  vantor_test_optimisation(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  vantor_test_main(${name})
  vantor_leak_check(${name})
  # No precompiled header: neither compiler makes one that is the same bytes in every clone
  # (clang names its headers by absolute path, gcc's output varies), so the test sources compiled
  # with one could never be taken from the cache in a fresh clone.
  vantor_program_paths(${name} VANTOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  set(parts ${CMAKE_CURRENT_BINARY_DIR}/${name}_parts.cmake)
  add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${parts}
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D OUT=${parts} -D TIMEOUT=${ARG_TIMEOUT}
            -D PART_SIZE=${part_size} -P ${PROJECT_SOURCE_DIR}/cmake/VantorTestParts.cmake
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [=[${parts}]=])\n  include([=[${parts}]=])\nelse()\n"
    "  add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# Google Benchmark programs: built with the release build, run by scripts/test.
function(vantor_benchmark name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT VANTOR_BENCHMARKS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY VANTOR_BENCHMARK_TARGETS ${name})
endfunction()
