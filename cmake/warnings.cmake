# One warning set for every target of the project.
add_library(pont_warnings INTERFACE)
target_compile_options(pont_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                          -Wno-missing-field-initializers)
# GCC 12 reports false -Wrestrict overlaps inside std::string at -O3 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(pont_warnings INTERFACE -Wno-restrict)
endif()
if(PONT_WERROR)
  target_compile_options(pont_warnings INTERFACE -Werror)
endif()
