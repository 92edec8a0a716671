# Build rules shared by every target of the project.

# Compile options of our own code: GBK literals from UTF-8 sources, all warnings. Clang (the
# fuzz build) has no GBK execution character set: its string literals stay UTF-8.
function(zq_target_options target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  else()
    target_compile_options(${target} PRIVATE
      -finput-charset=UTF-8 -fexec-charset=GBK
      -Wall -Wextra)
  endif()
  if(ZQ_FUZZ)
    # Coverage feedback for libFuzzer in every library; the fuzz targets add the driver.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(ZQ_SANITIZE)
    # float-cast-overflow: gcc's "undefined" leaves out float-to-integer conversions whose
    # value does not fit; prices and volumes from outside pass through many of them.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    if(NOT ZQ_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The test build: AddressSanitizer's checks as calls instead of inline code, the same
      # checks in a fraction of the code to compile.
      target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
      # Undefined behaviour stops the program at a trap, which AddressSanitizer reports with
      # its stack and source line (handle_sigill): the runtime's worded reports cost a quarter
      # of the compile time and most of the globals each test process registers at start.
      # -DZQ_UBSAN_REPORTS=ON brings them back.
      if(NOT ZQ_UBSAN_REPORTS)
        target_compile_options(${target} PRIVATE -fsanitize-undefined-trap-on-error)
      endif()
    endif()
    target_link_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow)
  endif()
endfunction()

# The sanitizer build links with lld where the system has it, else with gold: its 76 programs
# and libraries, each carrying the sanitizer runtime's references, link in a third (lld) or
# two thirds (gold) of the time ld.bfd takes.
if(ZQ_SANITIZE AND NOT ZQ_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZQ_LINKER_LLD)
  if(ZQ_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    check_linker_flag(CXX "-fuse-ld=gold" ZQ_LINKER_GOLD)
    if(ZQ_LINKER_GOLD)
      add_link_options(-fuse-ld=gold)
    endif()
  endif()
endif()

# Standard headers most of the project's sources include, precompiled once (zq_lib_pch) and
# reused by every static library: parsing them was most of the time of a library source.
set(ZQ_STD_PCH <string> <vector> <map> <unordered_map> <set> <deque> <memory> <functional>
  <algorithm> <mutex> <thread> <atomic> <condition_variable> <sstream> <cstring> <cstdio>
  <cstdlib> <cstdint> <cmath>)
add_library(zq_lib_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
zq_target_options(zq_lib_pch)
target_precompile_headers(zq_lib_pch PRIVATE ${ZQ_STD_PCH})

# Unity builds: the sources of each project library and test program are compiled in batches
# of ZQ_UNITY_BATCH, each batch one translation unit (CMake's UNITY_BUILD), so the headers
# every source includes are parsed once per batch instead of once per source. Every source
# must therefore be safe to merge with its neighbours (README, "Keeping CI fast"); one that
# cannot be is kept alone with the source property SKIP_UNITY_BUILD_INCLUSION and a comment
# saying why. ZQ_UNITY_BATCH=0 builds each source on its own.
function(zq_unity target)
  if(ZQ_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
  endif()
endfunction()

# zq_library(name [STATIC|SHARED|OBJECT] SOURCES ... [PUBLIC_INCLUDE dirs] [LIBS ...])
# Every project library is recorded so that extra test programs can link them all.
function(zq_library name)
  cmake_parse_arguments(L "SHARED;INTERFACE" "" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_SOURCES)
    set(L_INTERFACE TRUE)
  endif()
  if(L_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${L_PUBLIC_INCLUDE})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  else()
    if(L_SHARED)
      add_library(${name} SHARED ${L_SOURCES})
    else()
      add_library(${name} STATIC ${L_SOURCES})
    endif()
    zq_target_options(${name})
    zq_unity(${name})
    if(NOT L_SHARED)
      target_precompile_headers(${name} REUSE_FROM zq_lib_pch)
    endif()
    target_include_directories(${name} PUBLIC ${L_PUBLIC_INCLUDE})
    target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZQ_ALL_LIBS ${name})
endfunction()

# Headers every test program precompiles: GoogleTest and the standard library parts most
# test files use, compiled once (zq_test_pch) and reused by every test program, which
# therefore all share the same compile options.
set(ZQ_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> ${ZQ_STD_PCH} <fstream>)

# The sanitizer defaults of every test program are compiled into it, so that running a
# program by hand behaves as under ctest; the same object carries the shared header.
add_library(zq_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_defaults.cpp)
zq_target_options(zq_test_pch)
set_target_properties(zq_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_link_libraries(zq_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(zq_test_pch PRIVATE ${ZQ_TEST_PCH})

# The memory the tests of one ctest run hold at once is bounded: each suite takes slots of a
# resource "mem" (100 MB each; a live suite of the sanitizer build, labelled e2e, takes three:
# it holds 200 to 400 MB, most others less than 150), and the run has slots for a third of the
# machine's memory (the presets give ctest the file). Many jobs, or a second run beside this
# one, then wait for memory instead of pushing the machine into swapping or the kernel's
# out-of-memory killer, where every test's timing breaks at once.
cmake_host_system_information(RESULT zq_total_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR zq_mem_slots "${zq_total_mb} / 3 / 100")
if(zq_mem_slots LESS 8)
  set(zq_mem_slots 8)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/test-resources.json
  "{\"version\": {\"major\": 1, \"minor\": 0},\n \"local\": [{\"mem\": [{\"id\": \"0\", \"slots\": ${zq_mem_slots}}]}]}\n")

# zq_test(name LABEL area SOURCES ... [LIBS ...] [LABELS ...] [NO_GTEST_MAIN] [TIMEOUT s]
#         [WORKING_DIRECTORY dir])
# One GoogleTest program. Each of its suites is a ctest test of its own, named <name>.<Suite>,
# labelled with the area's label (and LABELS), listed when ctest runs.
function(zq_test name)
  cmake_parse_arguments(T "NO_GTEST_MAIN" "LABEL;TIMEOUT;WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:zq_test_pch>)
  zq_target_options(${name})
  zq_unity(${name})
  target_precompile_headers(${name} REUSE_FROM zq_test_pch)
  # Test programs start once per suite: no position-independent start-up cost.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${name} PRIVATE -no-pie)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # One ctest test per suite (<name>.<Suite>), each a process of its own: the cases of a
  # suite share the program's start-up, which under the sanitizers costs more than most cases.
  # The suites are listed when ctest runs (cmake/gtest_suites.cmake). A quarantine of freed
  # memory of 64 MB instead of the sanitizer's 256 halves what a live suite holds (about 360 MB
  # instead of 640), so that a suite run with many jobs beside another one fits the memory.
  string(JOIN ";" labels ${T_LABEL} ${T_LABELS})
  set(mem 1)
  if(ZQ_SANITIZE AND "e2e" IN_LIST labels)
    set(mem 3)
  endif()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${suites} CONTENT
"set(ZQ_SUITE_PROGRAM \"$<TARGET_FILE:${name}>\")
set(ZQ_SUITE_PREFIX \"${name}.\")
set(ZQ_SUITE_WORKDIR \"${T_WORKING_DIRECTORY}\")
set(ZQ_SUITE_LABELS \"${labels}\")
set(ZQ_SUITE_TIMEOUT ${T_TIMEOUT})
set(ZQ_SUITE_ENVIRONMENT \"TZ=Asia/Shanghai;ASAN_OPTIONS=handle_sigill=1:quarantine_size_mb=64;XDG_DATA_HOME=${ZQ_TEST_DATA_HOME}\")
set(ZQ_SUITE_FIXTURES \"windows_folder\")
set(ZQ_SUITE_RESOURCES \"mem:${mem}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
endfunction()

# zq_export_trader_poster(target): the executable exports PostMessageA, a forwarder to the
# platform's, to the trader libraries it loads (they find it with dlsym at TradeInitialize).
# The forwarder is compiled into the executable itself and exported through a dynamic list.
function(zq_export_trader_poster target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/export/trader_poster.cpp)
  target_link_libraries(${target} PRIVATE plat_usercore)
  target_link_options(${target} PRIVATE
    "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/src/platform/export/trader_poster.list")
endfunction()

# Each *.cpp in ZQ_EXTRA_TESTS becomes its own test program, linked with every project library.
function(zq_add_extra_tests)
  if(NOT ZQ_EXTRA_TESTS)
    return()
  endif()
  get_filename_component(dir "${ZQ_EXTRA_TESTS}" ABSOLUTE)
  file(GLOB extra_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  get_property(all_libs GLOBAL PROPERTY ZQ_ALL_LIBS)
  foreach(src IN LISTS extra_sources)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    zq_target_options(${name})
    target_include_directories(${name} PRIVATE "${dir}")
    target_link_libraries(${name} PRIVATE -Wl,--start-group ${all_libs} -Wl,--end-group
      GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS extra ENVIRONMENT "TZ=Asia/Shanghai;XDG_DATA_HOME=${ZQ_TEST_DATA_HOME}"
      FIXTURES_REQUIRED windows_folder)
  endforeach()
endfunction()

# zq_add_area_tests(label dir [PROGRAM name] [FILES stems...] [EXCLUDE stems...]
#                   [LABELS ...] [TIMEOUT s] [LIBS libs...] libs...)
# The area's tests are ONE program (default <label>_tests): every <dir>/<stem>_test.cpp
# (only FILES if given, less EXCLUDE) and the helpers of <dir>/support/*.cpp, labelled
# <label>, linked with the libs and the platform test API. Test files of one folder share
# the program: file-local helpers go into anonymous namespaces, suite names are unique.
function(zq_add_area_tests label dir)
  cmake_parse_arguments(A "" "PROGRAM;TIMEOUT" "FILES;EXCLUDE;LABELS;LIBS" ${ARGN})
  if(NOT A_PROGRAM)
    set(A_PROGRAM ${label}_tests)
  endif()
  set(sources)
  if(A_FILES)
    foreach(stem IN LISTS A_FILES)
      list(APPEND sources ${dir}/${stem}_test.cpp)
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  endif()
  foreach(stem IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${stem}_test.cpp)
  endforeach()
  if(NOT sources)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(extra)
  if(A_TIMEOUT)
    set(extra TIMEOUT ${A_TIMEOUT})
  endif()
  zq_test(${A_PROGRAM} LABEL ${label} LABELS ${A_LABELS} ${extra} SOURCES ${sources} ${support}
    LIBS ${A_LIBS} ${A_UNPARSED_ARGUMENTS} plat_testing)
  target_include_directories(${A_PROGRAM} PRIVATE ${dir})
endfunction()

# The sanitizer build (CI) leaves the benchmarks (every *_bench program) and the seed writer
# out of its default build: nothing the test run starts needs them, and they are a tenth of
# its compile. `--target name` still builds one; the release build keeps them all.
function(zq_ci_skip_unrun_programs)
  if(NOT ZQ_SANITIZE OR ZQ_FUZZ)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      if(t MATCHES "_bench$" OR t STREQUAL "zq_fuzz_seeds")
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
endfunction()
