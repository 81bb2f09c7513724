# Checks what the built program carries, read from its file with exeinfo under Wine: the version
# resource and the manifest.
#
#   cmake -DRUNNER=<run-under-wine> -DEXEINFO=<exeinfo.exe> -DPROGRAM=<AudioDiag.exe>
#         -DVERSION=<the project's version> -P <this>

function(read_resource what output)
    execute_process(COMMAND ${RUNNER} ${EXEINFO} ${what} ${PROGRAM}
                    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "exeinfo ${what} failed (${status}): ${errors}")
    endif()
    set(${output} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
macro(expect what expected actual)
    if(NOT "${actual}" STREQUAL "${expected}")
        string(APPEND failures "${what}:\n  expected: ${expected}\n  actual:   ${actual}\n")
    endif()
endmacro()

# The file version is the project's (1.1.0.0 today), padded to four numbers; the text "1.0.0.0" as
# product version; German (0x0407) with code page 1252 and no other language; every other text
# field empty.
string(REPLACE "." ";" file_version "${VERSION}")
list(LENGTH file_version parts)
while(parts LESS 4)
    list(APPEND file_version 0)
    math(EXPR parts "${parts} + 1")
endwhile()
list(JOIN file_version "." file_version)
read_resource(version info)
set(expected_version
"fixed file version: ${file_version}
fixed product version: 1.0.0.0
string 040704E4 CompanyName: 
string 040704E4 FileDescription: 
string 040704E4 FileVersion: ${file_version}
string 040704E4 InternalName: 
string 040704E4 LegalCopyright: 
string 040704E4 LegalTrademarks: 
string 040704E4 OriginalFilename: 
string 040704E4 ProductName: 
string 040704E4 ProductVersion: 1.0.0.0
string 040704E4 Comments: 
translation: 0407 04E4
")
expect("version resource" "${expected_version}" "${info}")

# Common controls version 6, run as the invoking user.
read_resource(manifest manifest)
string(REGEX MATCH "<assemblyIdentity[^>]*\"Microsoft.Windows.Common-Controls\"[^>]*>" controls
       "${manifest}")
string(REGEX MATCH "version=\"[^\"]*\"" controls_version "${controls}")
expect("manifest: common controls" "version=\"6.0.0.0\"" "${controls_version}")
string(REGEX MATCH "<requestedExecutionLevel[^>]*>" level "${manifest}")
string(REGEX MATCH "level=\"[^\"]*\"" level "${level}")
expect("manifest: execution level" "level=\"asInvoker\"" "${level}")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "version resource and manifest as expected")
