# Where things are installed.
#
# The engine is a public library: libkalvren.so.1 in the architecture's library
# directory, where the dynamic linker, pkg-config and find_package look. On multiarch
# systems (Debian and its derivatives) that is lib/<architecture> below every prefix.
# GNUInstallDirs chooses it only for the prefix /usr, and the prefix of a build is rarely
# the one its package installs to (CPack's DEB generator installs to /usr whatever the
# build's prefix), so it is chosen here for every prefix; /usr/local/lib/<architecture>
# is on Debian's library path too. A CMAKE_INSTALL_LIBDIR given on the command line wins.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
   AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
        CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# kalvren's breakin module is private to that program: by Debian policy (10.2) it lives in
# a directory of its own below the library directory, which the dynamic linker does not
# search; kalvren finds it from its own path.
set(CORVANE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/kalvren")
