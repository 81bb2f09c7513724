# The Windows test executables: linked with the seams the tests need (win32/seams) and, when
# cross-compiled, built against GoogleTest compiled from its sources and run under Wine, through
# which both test discovery and CTest start them.

if(CMAKE_CROSSCOMPILING)
    set(AUDIODIAG_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
        "GoogleTest's sources, built with the cross compiler")
    set(AUDIODIAG_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH
        "The Wine prefix the Windows tests run in (made at the first build)")
    set(AUDIODIAG_WINDOWS_DISCOVERY_TIMEOUT 180 CACHE STRING
        "Seconds for listing one executable's tests under Wine (a new prefix starts slowly)")
    find_program(AUDIODIAG_WINE NAMES wine wine64 REQUIRED)

    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${AUDIODIAG_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL)
    # Test code, not optimised, as the tests' own (audiodiag_test_target).
    foreach(library gtest gtest_main gmock gmock_main)
        target_compile_options(${library} PRIVATE -O0)
    endforeach()

    # Runs a Windows program in the tests' prefix. Also for running a test by hand:
    #   build/<dir>/run-under-wine build/<dir>/tests/audio_tests.exe --gtest_filter=...
    set(AUDIODIAG_WINE_RUNNER ${CMAKE_BINARY_DIR}/run-under-wine)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/run-under-wine.in ${AUDIODIAG_WINE_RUNNER}
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
                   @ONLY)

    # The prefix is made once, before any test executable is listed: Wine processes started
    # together on a missing prefix would race to make it.
    add_custom_command(
        OUTPUT ${AUDIODIAG_WINEPREFIX}/system.reg
        COMMAND ${AUDIODIAG_WINE_RUNNER} wineboot --init
        COMMENT "Making the Wine prefix ${AUDIODIAG_WINEPREFIX}"
        VERBATIM)
    add_custom_target(audiodiag_wineprefix DEPENDS ${AUDIODIAG_WINEPREFIX}/system.reg)
    set(AUDIODIAG_TEST_DISCOVERY_TIMEOUT ${AUDIODIAG_WINDOWS_DISCOVERY_TIMEOUT})
else()
    find_package(GTest REQUIRED)
endif()

function(audiodiag_windows_test target)
    target_link_libraries(${target} PRIVATE standin_seams)
    if(CMAKE_CROSSCOMPILING)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                                   ${AUDIODIAG_WINE_RUNNER})
        add_dependencies(${target} audiodiag_wineprefix)
    endif()
endfunction()

# The window's suite opens real windows: under Wine it runs on an X display of its own, in a
# prefix of its own whose Wine server goes with the display, all in one process. One CTest test
# for the whole suite: each start pays for a display and a Wine server.
function(audiodiag_windows_gui_test target)
    if(NOT CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        return()
    endif()
    set(prefix ${CMAKE_BINARY_DIR}/wineprefix-gui)
    set(runner ${CMAKE_BINARY_DIR}/run-gui-under-wine)
    set(AUDIODIAG_GUI_WINEPREFIX ${prefix})
    configure_file(${PROJECT_SOURCE_DIR}/tests/run-gui-under-wine.in ${runner}
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
                   @ONLY)
    # No window manager on the display: Wine draws the frames itself.
    add_custom_command(
        OUTPUT ${prefix}/system.reg
        COMMAND ${runner} wineboot --init
        COMMAND ${runner} reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
        COMMENT "Making the Wine prefix ${prefix}"
        VERBATIM)
    add_custom_target(audiodiag_gui_wineprefix DEPENDS ${prefix}/system.reg)
    add_dependencies(${target} audiodiag_gui_wineprefix)
    add_test(NAME ${target} COMMAND ${runner} $<TARGET_FILE:${target}> --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
