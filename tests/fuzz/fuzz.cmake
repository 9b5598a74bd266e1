# Runs the libFuzzer targets for a bounded time: the Markdown parser, and the front-matter reader
# and writer. The targets need clang, so the script configures and builds its own clang build
# folder below this build folder; the two share it, so they run one after the other. The time
# limits guard against a hang: the first also builds the libraries with clang, which takes many
# minutes on a busy machine.
add_test(NAME fuzz.markdown_parser
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz-build)
set_tests_properties(fuzz.markdown_parser PROPERTIES TIMEOUT 2400 LABELS fuzz RESOURCE_LOCK fuzz_build)
add_test(NAME fuzz.front_matter_round_trip
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz-build ""
          fuzz_front_matter ${CMAKE_CURRENT_LIST_DIR}/corpus_front_matter)
set_tests_properties(fuzz.front_matter_round_trip PROPERTIES TIMEOUT 2400 LABELS fuzz RESOURCE_LOCK fuzz_build)
