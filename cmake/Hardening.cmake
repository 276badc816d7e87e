# The hardening Debian builds its packages with, taken from dpkg-buildflags with every hardening feature
# on: the stack protector, fortified C library calls, format-string checks, a relocation table that is
# bound at start-up and then made read-only, and position-independent executables. Every build takes
# them, so the tests run the code as the package ships it (a fortify abort is found by a test), except:
# - the optimisation and debug-information flags stay the build type's, and the source paths are not
#   mapped (the debugger and the test data are found by their real paths);
# - _FORTIFY_SOURCE only where the code is optimised (without optimisation glibc ignores it and warns,
#   which -Werror turns into a failure) and never under a sanitizer, whose interceptors the fortified
#   calls would go around.
option(PELOTUNE_HARDENING "Build with Debian's hardening flags, as dpkg-buildflags gives them" ON)
if(NOT PELOTUNE_HARDENING)
  return()
endif()

find_program(PELOTUNE_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PELOTUNE_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (package dpkg-dev): built without Debian's hardening flags")
  return()
endif()

# debian_build_flags(VARIABLE OUT): one of dpkg-buildflags' variables, as a list of flags.
function(debian_build_flags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${PELOTUNE_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O)")
  list(FILTER flags EXCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

debian_build_flags(CPPFLAGS cpp_flags)
debian_build_flags(CFLAGS c_flags)
debian_build_flags(CXXFLAGS cxx_flags)
debian_build_flags(LDFLAGS ld_flags)

set(fortify_flags ${cpp_flags})
list(FILTER fortify_flags INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER cpp_flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")

foreach(flag ${cpp_flags})
  add_compile_options(${flag})
endforeach()
foreach(flag ${c_flags})
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
foreach(flag ${cxx_flags})
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
if(PELOTUNE_SANITIZE OR PELOTUNE_FUZZ)
  set(fortify_flags "")
endif()
foreach(flag ${fortify_flags})
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>)
endforeach()
add_link_options(${ld_flags})

# Executables link as PIE too (CMAKE_POSITION_INDEPENDENT_CODE compiles them for it).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
list(JOIN cpp_flags " " shown_flags)
foreach(flags cxx_flags ld_flags fortify_flags)
  list(JOIN ${flags} " " joined)
  string(APPEND shown_flags " " "${joined}")
endforeach()
message(STATUS "Hardening:${shown_flags}")
