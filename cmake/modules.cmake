# pn_module(<name> [SOURCES <files>...] [DEPS <targets>...])
# Builds the listed sources of src/<name> into the static library pn_<name>. Each module lists
# its sources and what it links.
set(PN_CORE_MODULES "" CACHE INTERNAL "")
function(pn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  set(srcs ${M_SOURCES})
  if(NOT srcs)
    # A module with headers only (or not yet written) still gives its dependents its links.
    add_library(pn_${name} INTERFACE)
    target_include_directories(pn_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(pn_${name} INTERFACE ${M_DEPS})
  else()
    add_library(pn_${name} STATIC ${srcs})
    target_include_directories(pn_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(pn_${name} PRIVATE ${PN_WARNINGS})
    target_link_libraries(pn_${name} PUBLIC ${M_DEPS})
  endif()
  set(PN_CORE_MODULES ${PN_CORE_MODULES} pn_${name} CACHE INTERNAL "")
endfunction()

# pn_tests(<module> [DEPS <targets>...]): tests/<module>/*.cpp into pn_<module>_tests, one CTest
# entry per test case. CTest lists the cases when it starts (--gtest_list_tests); a sanitizer
# build on a busy machine takes ten seconds and more for that, and a listing cut short by its
# time limit fails the whole test command: the limit is a hang guard, far above CMake's 5 s.
function(pn_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(pn_${name}_tests ${srcs})
  target_compile_options(pn_${name}_tests PRIVATE ${PN_WARNINGS})
  target_link_libraries(pn_${name}_tests PRIVATE ${T_DEPS} pn_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(pn_${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES LABELS ${name} ENVIRONMENT "PN_SOURCE_DIR=${CMAKE_SOURCE_DIR};PN_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1")
endfunction()

# pn_fuzz_target(<name> SOURCES <files>... DEPS <targets>...): a libFuzzer executable (clang
# only, PN_FUZZ builds). Its sources are compiled with coverage instrumentation,
# AddressSanitizer and UndefinedBehaviorSanitizer; what it links is not instrumented.
function(pn_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PN_FUZZ needs clang (libFuzzer)")
  endif()
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${flags} ${PN_WARNINGS})
  target_link_options(${name} PRIVATE ${flags})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
endfunction()
