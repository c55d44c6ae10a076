# The program's one identity on the desktop: the name of its desktop entry, the id of its
# AppStream metainfo, the name of its icon in the theme, its Wayland app id and its X11
# window class. Desktops match a running window to its entry (and so to its icon and its
# name in docks and task switchers) only when all of them agree, and software centres
# expect a reverse-DNS id under a domain the maker holds, so it is derived from the maker's
# site.
#
# Also usable in script mode (cmake -DURL=... -P CorvaneIdentity.cmake prints the id), so
# that the derivation can be tested on its own.

# corvane_app_id(<url> <out-var>): "https://www.corvane.example/x" gives
# "example.corvane.SpeakerTool". The host's labels are reversed, a leading "www" is
# dropped, and each label is made a valid D-Bus name element (the Wayland app id and the
# desktop entry name follow the D-Bus rules): "-" becomes "_" and a label that starts
# with a digit gets a leading "_".
function(corvane_app_id url out)
    string(TOLOWER "${url}" host)
    string(REGEX REPLACE "^[a-z][a-z0-9+.-]*://" "" host "${host}")
    # Credentials, port, path, query and fragment are not part of the host.
    string(REGEX REPLACE "^[^@/]*@" "" host "${host}")
    string(REGEX REPLACE "[:/?#].*$" "" host "${host}")
    string(REGEX REPLACE "\\.$" "" host "${host}")
    string(REGEX REPLACE "^www\\." "" host "${host}")
    if(NOT host MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
        message(FATAL_ERROR "Cannot derive an application id from \"${url}\": "
                            "its host must be a domain name of two or more labels")
    endif()
    string(REPLACE "." ";" labels "${host}")
    list(REVERSE labels)
    set(elements "")
    foreach(label IN LISTS labels)
        string(REPLACE "-" "_" label "${label}")
        if(label MATCHES "^[0-9]")
            set(label "_${label}")
        endif()
        list(APPEND elements "${label}")
    endforeach()
    list(APPEND elements "SpeakerTool")
    list(JOIN elements "." id)
    set(${out} "${id}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND NOT CMAKE_PARENT_LIST_FILE)
    corvane_app_id("${URL}" id)
    message("${id}")
endif()
