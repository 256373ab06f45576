# The program's tests: units of app/ linked directly, and the built program run end to end.
file(GLOB GLM_APP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
add_executable(app_tests ${GLM_APP_TEST_SOURCES})
target_link_libraries(app_tests PRIVATE glimmerlens_app glm_settings PkgConfig::OIIO GTest::gtest_main)

# Modules that must be refused, one per thing the host checks.
set(GLM_FAKE_MODULES version:FAKE_VERSION classes:FAKE_CLASSES family:FAKE_FAMILY classcode:FAKE_CLASS_CODE)
foreach(fake ${GLM_FAKE_MODULES})
  string(REPLACE ":" ";" parts ${fake})
  list(GET parts 0 name)
  list(GET parts 1 define)
  add_library(glm_fake_${name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/app/fake_module/fake_module.cpp)
  set_target_properties(glm_fake_${name} PROPERTIES PREFIX "" OUTPUT_NAME "fake_${name}" SUFFIX ".flt"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_modules)
  target_compile_definitions(glm_fake_${name} PRIVATE ${define}=1)
  target_link_libraries(glm_fake_${name} PRIVATE glm_host)
  add_dependencies(app_tests glm_fake_${name})
endforeach()

target_compile_definitions(app_tests PRIVATE
  GLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  GLM_FORMATS_NAME="$<TARGET_FILE_NAME:glimmerlens_formats>"
  GLM_FAKE_MODULE_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_modules")
# The end-to-end tests run the program and the module beside it.
add_dependencies(app_tests glimmerlens)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "GLM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")

# The farm on a real one-node Slurm cluster that the test starts (skipped, saying why, where
# slurm-wlm and munge are not installed or the daemons cannot start).
add_test(NAME SlurmFarm.ArrayWithARetryWritesWhatOneRunWrites
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/slurm_farm_test.sh ${CMAKE_BINARY_DIR}/bin ${CMAKE_SOURCE_DIR})
set_tests_properties(SlurmFarm.ArrayWithARetryWritesWhatOneRunWrites PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS slurm)
