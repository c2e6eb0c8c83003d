# pont_embed(TARGET target FILE input SYMBOL name [DEPENDS target])
# Turns one file into a read-only byte array, compiled into TARGET:
#   extern "C" const unsigned char name[]; extern "C" const unsigned long long name_size;
# The bytes are those of the file, unchanged (one NUL follows them, not counted in name_size). The generated source is rebuilt whenever the file
# changes (and, for a file produced by another target, whenever that target is rebuilt).
set(PONT_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed-file.cmake)
function(pont_embed)
  cmake_parse_arguments(E "" "TARGET;FILE;SYMBOL;DEPENDS" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${E_SYMBOL}.c)
  set(deps ${E_FILE})
  if(E_DEPENDS)
    list(APPEND deps ${E_DEPENDS})
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${E_FILE} -DOUT=${out} -DSYMBOL=${E_SYMBOL} -P ${PONT_EMBED_SCRIPT}
    DEPENDS ${deps} ${PONT_EMBED_SCRIPT}
    COMMENT "Embedding ${E_FILE} as ${E_SYMBOL}"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${E_FILE}")
  target_sources(${E_TARGET} PRIVATE ${out})
  # A custom command's rule belongs to its own directory: a target defined in another one (the
  # bridge library, fed from bridge/panel) reaches the rule through a target of this directory.
  get_target_property(target_dir ${E_TARGET} SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_custom_target(pont_embed_${E_SYMBOL} DEPENDS ${out})
    add_dependencies(${E_TARGET} pont_embed_${E_SYMBOL})
  endif()
endfunction()
