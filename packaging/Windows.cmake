# The Windows program as a zip: the executable, a README for its users (what the tool shows, how
# to run it, its licence; in Windows' line ends, which every Notepad shows) and the licences.
install(TARGETS AudioDiag RUNTIME DESTINATION .)
string(LENGTH "${PROJECT_VERSION}" version_length)
string(REPEAT "=" ${version_length} README_UNDERLINE)
configure_file(windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES windows/THIRD-PARTY-NOTICES.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME AudioDiag)
set(CPACK_PACKAGE_FILE_NAME AudioDiag-${PROJECT_VERSION}-win64)

