# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE), before it installs
# anything. For the DEB generator: the dependencies of libkalvren1, which CPack is told not
# to work out itself (see CorvanePackaging.cmake), found by dpkg-shlibdeps as for any
# library, on the engine as built.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

file(READ "${CPACK_CORVANE_ENGINE_LIBRARY_FILE}" _library)
find_program(_shlibdeps dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps wants to run at the top of a Debian source tree.
set(_tree "${CPACK_CORVANE_DEBIAN_DIR}/engine/shlibdeps")
file(MAKE_DIRECTORY "${_tree}/debian")
file(TOUCH "${_tree}/debian/control")
execute_process(COMMAND "${_shlibdeps}" -O "${_library}"
                WORKING_DIRECTORY "${_tree}"
                OUTPUT_VARIABLE _substvars ERROR_VARIABLE _errors
                RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0 OR NOT _substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps ${_library}: ${_errors}")
endif()
set(CPACK_DEBIAN_ENGINE_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_CORVANE_ENGINE_DEPENDS}")
