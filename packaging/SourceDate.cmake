# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). The packages carry times:
# of their members, of the archives in them and of the package itself. So that the same commit
# gives the same bytes whenever it is packaged, they are all the sources' time, SOURCE_DATE_EPOCH
# (as reproducible builds define it, and as cpack reads it): the one given, else the time of the
# commit the sources were checked out from, else, outside a git checkout, the release date.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    return()
endif()
find_program(GIT git)
set(epoch "")
if(GIT)
    execute_process(COMMAND ${GIT} -C ${CPACK_AUDIODIAG_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_AUDIODIAG_RELEASE_EPOCH})
endif()
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
