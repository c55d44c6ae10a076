# The Debian package, made by CPack in a release build directory:
#
#   cpack -G DEB     writes corvane-speaker-tool_<version>_<arch>.deb
#
# One package holds both programs, the engine and the desktop files. The engine is a
# private library of the programs, in the directory cmake/CorvaneInstallDirs.cmake names
# beside kalvren's breakin module; its header and link-time name (component "devel") stay
# out of the package.

set(CPACK_PACKAGE_NAME corvane-speaker-tool)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The maker's mail address lives at the maker's domain.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://(www\\.)?([^/:?#]+).*$" "\\2" _corvane_domain
                     "${CORVANE_SITE_URL}")
set(CPACK_PACKAGE_CONTACT "Corvane <packages@${_corvane_domain}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test signals and break-in for powered loudspeakers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane Speaker Tool plays test signals through the default sound output and
guides owners of powered loudspeakers through breaking in a new pair.

bralo is the desktop program: a signal generator (sine, triangle and square
waves at one frequency or swept between two, white, pink and brown noise, at
four levels, once or in a loop), a five-step break-in assistant that plays
pink noise in opposite phase for one to six hours, and a tray icon.

kalvren is the command-line tool: it plays, breaks in with and renders to WAVE
files the same signals, on machines without a desktop.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_SITE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# dpkg-shlibdeps writes the dependencies on the libraries the programs link. The engine
# loads libasound.so.2 only when it first opens the sound device, so no link shows it:
# it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2 (>= 1.0.27)")
# With Qt's Wayland platform the window is a native Wayland client instead of an
# XWayland one; without it Qt falls back to X11. libpulse, loaded only to list the
# outputs, names the sound server's sinks; without it the lists show ALSA's devices.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libpulse0")
# ALSA's plugins route its default device to PulseAudio; PipeWire desktops route it with
# their own pipewire-alsa.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libasound2-plugins")

# Everything but the engine's development files, in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified desktop)

# What a Debian package has that an install from source does not: the copyright file and
# the changelog in the package's documentation directory, and compressed manual pages.
foreach(file copyright changelog)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${file}.in ${CMAKE_BINARY_DIR}/debian/${file}
                   @ONLY)
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageFiles.cmake)
# CPack hands the pre-build script only its own variables.
set(CPACK_CORVANE_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
set(CPACK_CORVANE_MANDIR ${CMAKE_INSTALL_MANDIR})

include(CPack)
