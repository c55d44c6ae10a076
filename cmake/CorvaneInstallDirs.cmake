# Where the programs' private libraries are installed: the engine (libkalvren.so.1, which
# bralo links) and kalvren's breakin module. No other program links them, so by Debian
# policy (10.2) they live in a directory of their own below the library directory, which
# the dynamic linker does not search: bralo finds the engine through its RUNPATH, kalvren
# finds its module from its own path.
#
# On multiarch systems (Debian and its derivatives) the directory is below the
# architecture's library directory, /usr/lib/x86_64-linux-gnu/kalvren, also where
# GNUInstallDirs chose plain "lib" (it does for every prefix but /usr). Directly below
# lib, CPack's DEB generator would take the libraries for public ones and call ldconfig
# from maintainer scripts, which then also keep the package's record after `apt remove`.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_INSTALL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
    set(CORVANE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE}/kalvren")
else()
    set(CORVANE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/kalvren")
endif()
