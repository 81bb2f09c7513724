# The Windows program as a zip: the executable, a README for its users (what the tool shows, how
# to run it, its licence; in Windows' line ends, which every Notepad shows) and the licences.
install(TARGETS AudioDiag RUNTIME DESTINATION .)
string(LENGTH "${PROJECT_VERSION}" version_length)
string(REPEAT "=" ${version_length} README_UNDERLINE)
configure_file(windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES windows/THIRD-PARTY-NOTICES.txt DESTINATION .)

# What the zip holds, built without the tests: `cmake --build --preset windows-package`, then
# `cpack --preset windows`.
add_custom_target(package_contents)
add_dependencies(package_contents AudioDiag)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME AudioDiag)
set(CPACK_PACKAGE_FILE_NAME AudioDiag-${PROJECT_VERSION}-win64)

# CPack's zip holds its members in the order the file system lists them, and the builder's user and
# group: strip-nondeterminism, as Debian's package builds use it, puts them in the order of their
# names, with the sources' time, plain permissions and no owner.
find_program(STRIP_NONDETERMINISM strip-nondeterminism)
if(STRIP_NONDETERMINISM)
    set(CPACK_AUDIODIAG_STRIP_NONDETERMINISM ${STRIP_NONDETERMINISM})
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/windows/SameZip.cmake)
else()
    message(STATUS "No strip-nondeterminism (Debian's package of that name): the zip's members "
                   "keep the file system's order and the builder's user")
endif()
