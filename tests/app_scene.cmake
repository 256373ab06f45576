# The scene library's tests: included by tests/CMakeLists.txt once the glm_scene target exists.
find_package(nlohmann_json REQUIRED)
file(GLOB GLM_APP_SCENE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/app_scene/*.cpp)
if(NOT GLM_APP_SCENE_TEST_SOURCES)
  return()
endif()
add_executable(app_scene_tests ${GLM_APP_SCENE_TEST_SOURCES})
target_link_libraries(app_scene_tests PRIVATE glm_scene glm_settings glm_host glm_platform GTest::gtest_main
                      nlohmann_json::nlohmann_json)
# The tests read the example scenes from the source tree.
target_compile_definitions(app_scene_tests PRIVATE
                           GLM_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/..")
gtest_discover_tests(app_scene_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "GLM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
