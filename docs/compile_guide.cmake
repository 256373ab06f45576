# Compiles the user guide with chmcmd, in a staging folder so that nothing is written into the
# source tree. Fails on anything chmcmd reports: a warning there means a page links to a file the
# guide does not hold, which would be a broken page in the compiled guide.
# Arguments: CHMCMD, SOURCE_DIR, STAGE_DIR, FILES (the project's [FILES]), OUTPUT.
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})
foreach(f glmUserGuide.hhp contents.hhc keywords.hhk ${FILES})
  get_filename_component(dir ${STAGE_DIR}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE_DIR}/${f} ${STAGE_DIR}/${f})
endforeach()

execute_process(COMMAND ${CHMCMD} glmUserGuide.hhp
  WORKING_DIRECTORY ${STAGE_DIR}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(compiled ${STAGE_DIR}/glmUserGuide.chm)
set(problem "")
if(NOT result EQUAL 0)
  set(problem "chmcmd exited with ${result}")
elseif(NOT EXISTS ${compiled})
  set(problem "chmcmd wrote no glmUserGuide.chm")
elseif("${out}${err}" MATCHES "(Warning|Error|rror:)")
  set(problem "chmcmd reported problems")
else()
  file(SIZE ${compiled} size)
  if(size EQUAL 0)
    set(problem "chmcmd wrote an empty glmUserGuide.chm")
  endif()
endif()
if(problem)
  message(FATAL_ERROR "User guide: ${problem}\n${out}\n${err}")
endif()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY_FILE ${compiled} ${OUTPUT})
