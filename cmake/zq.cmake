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
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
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
    target_include_directories(${name} PUBLIC ${L_PUBLIC_INCLUDE})
    target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZQ_ALL_LIBS ${name})
endfunction()

# zq_test(name LABEL area SOURCES ... [LIBS ...] [NO_GTEST_MAIN] [TIMEOUT s])
# One GoogleTest program registered with ctest under its own name and its area's label.
function(zq_test name)
  cmake_parse_arguments(T "NO_GTEST_MAIN" "LABEL;TIMEOUT;WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  zq_target_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_WORKING_DIRECTORY)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL};${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TZ=Asia/Shanghai;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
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
    set_tests_properties(${name} PROPERTIES LABELS extra ENVIRONMENT "TZ=Asia/Shanghai")
  endforeach()
endfunction()

# zq_add_area_tests(label dir libs...): every <dir>/<name>_test.cpp becomes the test program
# <label>_<name>, labelled <label>, linked with libs and the platform test API. Plain helper
# sources for the tests go into <dir>/support/*.cpp and are linked into each program.
function(zq_add_area_tests label dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    zq_test(${label}_${stem} LABEL ${label} SOURCES ${src} ${support} LIBS ${ARGN} plat_testing)
    target_include_directories(${label}_${stem} PRIVATE ${dir})
  endforeach()
endfunction()
