# Keeps the build's folders out of what is compiled (__FILE__, the debug information, and so the
# build id that is made over it), so that the same sources give the same files in any folder:
# the source folder becomes "." as under dpkg-buildflags, and the build folder, which may lie
# inside it, "build". The compiler takes the last map that fits, and sees a folder both as CMake
# names it and as the kernel does (its working folder), which differ where a link leads there.
set(build_path_maps "")
foreach(folder_and_name "${PROJECT_SOURCE_DIR}|." "${PROJECT_BINARY_DIR}|build")
    string(REPLACE "|" ";" folder_and_name "${folder_and_name}")
    list(GET folder_and_name 0 folder)
    list(GET folder_and_name 1 name)
    file(REAL_PATH "${folder}" real_folder)
    foreach(path IN LISTS folder real_folder)
        list(APPEND build_path_maps -ffile-prefix-map=${path}=${name})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES build_path_maps)
add_compile_options(${build_path_maps})
