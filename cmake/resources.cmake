# pont_windows_resources(TARGET target DESCRIPTION text)
# Gives a Windows program its resources, compiled by windres: the icon (resources/pont.ico, the
# panel's mark, drawn by resources/draw-icon.mjs), a VERSIONINFO with the version of project(...
# VERSION) through version.h, and the application manifest (resources/program.manifest.in). Does
# nothing in a build for another system.
if(WIN32)
  enable_language(RC)
endif()
set(PONT_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/resources)
function(pont_windows_resources)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "TARGET;DESCRIPTION" "" ${ARGN})
  set(PONT_RC_NAME ${R_TARGET})
  set(PONT_RC_FILE_NAME ${R_TARGET}${CMAKE_EXECUTABLE_SUFFIX})
  set(PONT_RC_DESCRIPTION ${R_DESCRIPTION})
  set(PONT_RC_ICON ${PONT_RESOURCES_DIR}/pont.ico)
  set(PONT_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}.rc)
  configure_file(${PONT_RESOURCES_DIR}/program.manifest.in ${PONT_RC_MANIFEST} @ONLY)
  configure_file(${PONT_RESOURCES_DIR}/program.rc.in ${rc} @ONLY)
  target_sources(${R_TARGET} PRIVATE ${rc})
  # windres reads the icon and the manifest itself: the build must know they are inputs.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${PONT_RC_ICON};${PONT_RC_MANIFEST}")
  target_link_libraries(${R_TARGET} PRIVATE pont_version)
endfunction()
