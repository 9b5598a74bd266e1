# Runs the Markdown parser's libFuzzer target for a bounded time. The target needs clang, so the
# script configures and builds its own clang build folder below this build folder.
add_test(NAME fuzz.markdown_parser
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz-build)
set_tests_properties(fuzz.markdown_parser PROPERTIES TIMEOUT 600 LABELS fuzz)
