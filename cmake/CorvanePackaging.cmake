# The Debian packages, made by CPack in a release build directory:
#
#   cpack -G DEB     writes, each as <package>_<version>_<arch>.deb,
#     libkalvren1            the engine, libkalvren.so.1 (component "engine")
#     libkalvren-dev         what building against the engine needs (component "devel")
#     corvane-speaker-tool   both programs and the desktop files (every other component)
#
# The split is Debian's for a public library: the shared library alone in a package named
# after its soname, so that a later libkalvren2 can be installed beside it, and the
# header, link-time name, pkg-config and CMake files in the -dev package. The programs
# and the -dev package want the very engine they were built with: "=" this version.

set(CPACK_PACKAGE_NAME corvane-speaker-tool)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The maker's mail address lives at the maker's domain.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://(www\\.)?([^/:?#]+).*$" "\\2" _corvane_domain
                     "${CORVANE_SITE_URL}")
set(CPACK_PACKAGE_CONTACT "Corvane <packages@${_corvane_domain}>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_SITE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Unspecified desktop engine devel)
# Left unset, CPACK_PACKAGE_DESCRIPTION_SUMMARY keeps CPack's default, which CPack does not
# put in front of a package's description: the first line of each description below is
# that package's own synopsis.
set(_corvane_engine_depends "libasound2 (>= 1.0.27)")
set(_corvane_exact "(= ${PROJECT_VERSION})")

# --- corvane-speaker-tool ---
include(CPackComponent)
cpack_add_component_group(programs)
cpack_add_component(Unspecified GROUP programs)
cpack_add_component(desktop GROUP programs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME corvane-speaker-tool)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "test signals and break-in for powered loudspeakers
Corvane Speaker Tool plays test signals through the default sound output and
guides owners of powered loudspeakers through breaking in a new pair.

bralo is the desktop program: a signal generator (sine, triangle and square
waves at one frequency or swept between two, at four levels, once or in a
loop), a five-step break-in assistant that plays pink noise in opposite phase
for one to six hours and keeps a log of the hours heard, a measurement window
that hears the speakers through a microphone, and a tray icon.

kalvren is the command-line tool: it plays (white, pink and brown noise too),
breaks in with and renders to WAVE files the same signals on machines without
a desktop, and measures the speakers with a microphone: which channel each one
plays, its polarity, its timing and its frequency response.")
# dpkg-shlibdeps writes the dependencies on the libraries the programs link; the engine's
# package is named here with its exact version, and the engine's build directory lets
# dpkg-shlibdeps find the library it has no package information for. The programs list
# the outputs through ALSA, which they load only when they list, so no link shows it.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
get_target_property(_corvane_engine_dir kalvren LIBRARY_OUTPUT_DIRECTORY)
if(NOT _corvane_engine_dir)
    get_target_property(_corvane_engine_dir kalvren BINARY_DIR)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_corvane_engine_dir})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libkalvren1 ${_corvane_exact}, ${_corvane_engine_depends}")
# With Qt's Wayland platform the window is a native Wayland client instead of an
# XWayland one; without it Qt falls back to X11. libpulse, loaded only to list the
# outputs, names the sound server's sinks; without it the lists show ALSA's devices.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "qt6-wayland, libpulse0")
# ALSA's plugins route its default device to PulseAudio; PipeWire desktops route it with
# their own pipewire-alsa.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "libasound2-plugins")

# --- libkalvren1 ---
cpack_add_component(engine)
set(CPACK_DEBIAN_ENGINE_PACKAGE_NAME libkalvren1)
set(CPACK_DEBIAN_ENGINE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENGINE_PACKAGE_SOURCE corvane-speaker-tool)
set(CPACK_DEBIAN_ENGINE_DESCRIPTION
    "signal engine of the Corvane Speaker Tool
Kalvren synthesizes test signals for loudspeakers (tones, linear, exponential
and logarithmic sweeps, white, pink and brown noise, 8 to 32 bits, any number
of channels, opposite-phase stereo) and plays them through ALSA, once or in a
loop, reopening a lost output on its own. It also records from an input, for
measurements.

This package holds the shared library.")
# A library in the linker's directories needs ldconfig run after it is unpacked and
# removed. dpkg does that through the ldconfig trigger, which is what Debian asks for;
# CPack would instead write postinst and postrm scripts calling ldconfig for a library
# found by its own dpkg-shlibdeps run, and dpkg then keeps a removed package's record for
# the postrm. So CPack looks at no files of this package: the shlibs file, the trigger
# and the dependencies dpkg-shlibdeps finds are made here (CorvanePackageConfig.cmake).
set(CPACK_DEBIAN_ENGINE_PACKAGE_SHLIBDEPS OFF)
set(_corvane_debian ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${_corvane_debian}/engine/shlibs
     "libkalvren ${PROJECT_VERSION_MAJOR} libkalvren1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${_corvane_debian}/engine/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_ENGINE_PACKAGE_CONTROL_EXTRA
    ${_corvane_debian}/engine/shlibs ${_corvane_debian}/engine/triggers)
# The engine loads libasound.so.2 when it first opens a device: no link shows it.
set(CPACK_CORVANE_ENGINE_DEPENDS "${_corvane_engine_depends}")
file(GENERATE OUTPUT ${_corvane_debian}/engine/library CONTENT "$<TARGET_FILE:kalvren>")
set(CPACK_CORVANE_ENGINE_LIBRARY_FILE ${_corvane_debian}/engine/library)
set(CPACK_DEBIAN_ENGINE_PACKAGE_SUGGESTS "libasound2-plugins")

# --- libkalvren-dev ---
cpack_add_component(devel)
set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libkalvren-dev)
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVEL_PACKAGE_SOURCE corvane-speaker-tool)
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS "libkalvren1 ${_corvane_exact}")
set(CPACK_DEBIAN_DEVEL_DESCRIPTION
    "signal engine of the Corvane Speaker Tool - development files
Kalvren synthesizes test signals for loudspeakers (tones, linear, exponential
and logarithmic sweeps, white, pink and brown noise, 8 to 32 bits, any number
of channels, opposite-phase stereo) and plays them through ALSA, once or in a
loop, reopening a lost output on its own. It also records from an input, for
measurements.

This package holds what building a program on the engine needs: the C header
kalvren.h, the link-time library, kalvren.pc for pkg-config and the
configuration for CMake's find_package(Kalvren).")

# What a Debian package has that an install from source does not: the copyright file and
# the changelog in each package's documentation directory, and compressed manual pages.
foreach(file copyright changelog)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${file}.in ${_corvane_debian}/${file} @ONLY)
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageFiles.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CorvanePackageConfig.cmake)
# CPack hands its scripts only its own variables.
set(CPACK_CORVANE_DEBIAN_DIR ${_corvane_debian})
set(CPACK_CORVANE_MANDIR ${CMAKE_INSTALL_MANDIR})

include(CPack)
