# Third-party libraries: Debian's packages. The Windows build uses the header-only ones (Boost.Asio,
# Boost.Beast, nlohmann-json) through a folder that links only those two trees: adding all of
# /usr/include would mix glibc's headers into the mingw build.
add_library(pont_deps INTERFACE)
if(WIN32)
  set(PONT_HOSTDEPS ${CMAKE_BINARY_DIR}/hostdeps)
  file(MAKE_DIRECTORY ${PONT_HOSTDEPS})
  foreach(tree boost nlohmann)
    if(NOT EXISTS ${PONT_HOSTDEPS}/${tree})
      file(CREATE_LINK /usr/include/${tree} ${PONT_HOSTDEPS}/${tree} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(pont_deps SYSTEM INTERFACE ${PONT_HOSTDEPS})
  # Asio picks its thread types by whether <pthread.h> came in before its own headers, which
  # differs from one source file to the next: one choice for every file, the one std::thread uses.
  target_compile_definitions(pont_deps INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
                                                 BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_PTHREADS=1)
  target_link_options(pont_deps INTERFACE -static)
  target_link_libraries(pont_deps INTERFACE ws2_32 mswsock iphlpapi)
  # Release builds drop symbols; the size of the shipped programs matters (the installer carries one).
  add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)
else()
  find_package(Boost 1.81 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(Threads REQUIRED)
  # International host names in their IDNA form (common/idna.h): Debian's libidn2-dev.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(libidn2 REQUIRED IMPORTED_TARGET libidn2)
  target_link_libraries(pont_deps INTERFACE Boost::headers nlohmann_json::nlohmann_json Threads::Threads)
  target_compile_definitions(pont_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
endif()
