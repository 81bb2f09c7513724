# Compiles and links as Debian builds its own packages: the flags dpkg-buildflags gives with all
# of its hardening on (the stack protector, checked buffer functions, read-only relocations bound
# at start-up), plus the two that Debian 12's dpkg leaves to later releases (stack clash
# protection and control-flow protection marks). Where there is no dpkg-buildflags, the same set
# as Debian 12 gives it.
#
# The buffer functions are checked at level 3 where the compiler has it (GCC 12 on): level 2
# checks only copies whose size the compiler knows when it compiles, and the endpoint library's
# copies (into strings and vectors) are all of sizes known only when it runs. With a C library
# older than 2.34, level 3 counts as 2.
#
# The distribution's optimisation and debug information (-O2 -g) are its release build's, and go
# only to the types that build what is shipped: Release, RelWithDebInfo (the packages' presets)
# and None (Debian's own, under which the distribution's flags alone decide). A Debug build keeps
# CMake's -O0 and MinSizeRel its -Os; every type keeps the hardening, though the checked buffer
# functions need the optimiser and are inert without it.

set(distribution_fallback_compile -g -O2 -fstack-protector-strong -Wformat
    -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2)
set(distribution_fallback_link -Wl,-z,relro -Wl,-z,now)

function(distribution_flags kind output)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT DPKG_BUILDFLAGS)
        set(${output} "" PARENT_SCOPE)
        return()
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # dpkg-buildflags maps the folder it runs in; BuildPaths.cmake maps both folders.
    list(FILTER flags EXCLUDE REGEX "^-f(file|debug)-prefix-map=")
    set(${output} ${flags} PARENT_SCOPE)
endfunction()

distribution_flags(CPPFLAGS preprocess)
distribution_flags(CXXFLAGS compile)
distribution_flags(LDFLAGS link)
if(NOT compile)
    set(compile ${distribution_fallback_compile})
    set(link ${distribution_fallback_link})
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    list(TRANSFORM preprocess REPLACE "^-D_FORTIFY_SOURCE=2$" "-D_FORTIFY_SOURCE=3")
    list(TRANSFORM compile REPLACE "^-D_FORTIFY_SOURCE=2$" "-D_FORTIFY_SOURCE=3")
endif()
foreach(flag -fstack-clash-protection -fcf-protection)
    if(NOT flag IN_LIST compile)
        list(APPEND compile ${flag})
    endif()
endforeach()

set(optimisation ${compile})
list(FILTER optimisation INCLUDE REGEX "^-[Og]")
list(FILTER compile EXCLUDE REGEX "^-[Og]")
set(release_types Release,RelWithDebInfo,None)

add_compile_options(${preprocess} "$<$<CONFIG:${release_types}>:${optimisation}>" ${compile})
add_link_options(${link})
message(STATUS "Distribution flags: ${preprocess} ${compile}; in ${release_types} builds "
               "${optimisation}; linked with ${link}")
