# Every kept input (the seed corpora and the inputs that once broke a fuzzer) through every
# fuzz target, in the normal test run. Included by tests/CMakeLists.txt.
file(GLOB GLM_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets/*.cpp)
add_executable(fuzz_replay_tests ${CMAKE_CURRENT_LIST_DIR}/replay_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp ${GLM_FUZZ_TARGET_SOURCES}
               ${CMAKE_SOURCE_DIR}/app/formats/file_extent.cpp)
target_link_libraries(fuzz_replay_tests PRIVATE glimmerlens_app glm_settings PkgConfig::OIIO GTest::gtest_main)
target_compile_definitions(fuzz_replay_tests PRIVATE GLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(fuzz_replay_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "GLM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
