# One library per folder, and each sees only the folders it links. A library's headers are reached
# by path from the root ("common/self.h", "dmx/udp.h") through an include folder of its own that
# holds a single link to its source folder; linking a library (PUBLIC or PRIVATE, as its headers
# need) is what brings that folder into view, so an include of a folder that is not linked fails
# to compile.
function(pont_folder_library target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
