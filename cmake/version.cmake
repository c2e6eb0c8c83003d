# The version has one place: project(... VERSION) in the top CMakeLists.txt. This makes it a header
# of plain macros, so that C++ (the state document, ArtPollReply, the uninstall entry, the uplink's
# User-Agent) and the Windows resource compiler (VERSIONINFO) read the same numbers.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
add_library(pont_version INTERFACE)
target_include_directories(pont_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
