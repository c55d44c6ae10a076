# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files are installed into its staging
# directories and before the packages are made: adds what Debian requires of every binary
# package and an install from source has no use for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# One staging directory per package, named after its component or group
# (CorvanePackaging.cmake names the package of each).
file(GLOB stages LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(packages "")
foreach(stage IN LISTS stages)
    get_filename_component(component "${stage}" NAME)
    string(TOUPPER "${component}" component)
    set(package "${CPACK_DEBIAN_${component}_PACKAGE_NAME}")
    if(IS_DIRECTORY "${stage}" AND package)
        list(APPEND packages "${package}")
        set(usr_of_${package} "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${usr_of_corvane-speaker-tool}/bin")
    message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()

# gzip -n: no name or time stamp inside, so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
function(compress file)
    execute_process(COMMAND "${GZIP}" -9 -n -f "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()
find_program(OBJCOPY objcopy REQUIRED)

foreach(package IN LISTS packages)
    set(usr "${usr_of_${package}}")

    # Every package carries the copyright file and the changelog of the sources it is
    # built from.
    set(doc "${usr}/share/doc/${package}")
    file(MAKE_DIRECTORY "${doc}")
    file(COPY_FILE "${CPACK_CORVANE_DEBIAN_DIR}/copyright" "${doc}/copyright")
    file(COPY_FILE "${CPACK_CORVANE_DEBIAN_DIR}/changelog" "${doc}/changelog")
    compress("${doc}/changelog")
    file(GLOB_RECURSE pages "${usr}/${CPACK_CORVANE_MANDIR}/*.[1-9]")
    foreach(page IN LISTS pages)
        compress("${page}")
    endforeach()

    # CPack strips the programs and libraries of their symbols; the compilers' version
    # notes (.comment) go too, as Debian's own packaging tools remove them.
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${usr}/bin/*" "${usr}/lib/*")
    foreach(file IN LISTS files)
        if(IS_SYMLINK "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${file}"
                            RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR "objcopy ${file} failed")
            endif()
        endif()
    endforeach()

    # Installed files take the umask of whoever builds; a package's are 0644 and 0755.
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${usr}/share/*" "${usr}/include/*")
    foreach(file IN LISTS files)
        file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
endforeach()
