# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files are installed into its staging
# directory and before the package is made: adds what Debian requires of every binary
# package and an install from source has no use for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# The staging directory of the one package (all components in one).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(EXISTS "${root}/ALL_COMPONENTS_IN_ONE")
    set(root "${root}/ALL_COMPONENTS_IN_ONE")
endif()
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${usr}/bin")
    message(FATAL_ERROR "no programs staged under ${usr}")
endif()

set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_CORVANE_DEBIAN_DIR}/copyright" "${doc}/copyright")

# gzip -n: no name or time stamp inside, so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
function(compress file)
    execute_process(COMMAND "${GZIP}" -9 -n -f "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()
file(COPY_FILE "${CPACK_CORVANE_DEBIAN_DIR}/changelog" "${doc}/changelog")
compress("${doc}/changelog")
file(GLOB_RECURSE pages "${usr}/${CPACK_CORVANE_MANDIR}/*.[1-9]")
foreach(page IN LISTS pages)
    compress("${page}")
endforeach()

# CPack strips the programs and libraries of their symbols; the compilers' version notes
# (.comment) go too, as Debian's own packaging tools remove them.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${usr}/bin/*" "${usr}/lib/*")
foreach(file IN LISTS files)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK "${file}")
        execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${file}"
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "objcopy ${file} failed")
        endif()
    endif()
endforeach()

# Installed files take the umask of whoever builds; a package's are 0644 and 0755.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${usr}/share/*")
foreach(file IN LISTS files)
    file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
