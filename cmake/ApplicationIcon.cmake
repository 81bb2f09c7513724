# The application's icon, drawn once (app/icon.svg) and rendered at build time with Debian's tools:
# square PNG images with rsvg-convert (librsvg2-bin), for the icon theme and the window of the
# Linux program, and from them a Windows icon file with icotool (icoutils). In the icon file the
# images of the sizes named BITMAP_SIZES are bitmaps, as every Windows version reads them; the
# others are stored as PNG images, which Windows reads from 6.0 on and which take a tenth of the
# room (Windows before 6.0 asks for 16, 24, 32 and 48 pixels only).
#
#   audiodiag_icon_images(<output folder> <list variable> SIZES <size>...)
#       makes <output folder>/<size>x<size>.png for each size, and sets the variable to them
#   audiodiag_icon_file(<output .ico> SIZES <size>... BITMAP_SIZES <size>...)
#   audiodiag_icon_pixels(<output folder> <list variable> SIZES <size>...)
#       makes <output folder>/<size>x<size>.rgba for each size, the image's bare pixels
#       (tools/iconpixels), and sets the variable to them

set(AUDIODIAG_ICON_DRAWING ${PROJECT_SOURCE_DIR}/app/icon.svg)

function(audiodiag_icon_images folder images)
    cmake_parse_arguments(ARG "" "" "SIZES" ${ARGN})
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(made "")
    foreach(size IN LISTS ARG_SIZES)
        set(image ${folder}/${size}x${size}.png)
        add_custom_command(OUTPUT ${image}
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                           COMMAND ${RSVG_CONVERT} --width ${size} --height ${size}
                                   --output ${image} ${AUDIODIAG_ICON_DRAWING}
                           DEPENDS ${AUDIODIAG_ICON_DRAWING} VERBATIM)
        list(APPEND made ${image})
    endforeach()
    set(${images} ${made} PARENT_SCOPE)
endfunction()

function(audiodiag_icon_file icon)
    cmake_parse_arguments(ARG "" "" "SIZES;BITMAP_SIZES" ${ARGN})
    find_program(ICOTOOL icotool REQUIRED)
    get_filename_component(folder ${icon} DIRECTORY)
    audiodiag_icon_images(${folder}/images images SIZES ${ARG_SIZES})
    set(arguments "")
    foreach(size image IN ZIP_LISTS ARG_SIZES images)
        if(size IN_LIST ARG_BITMAP_SIZES)
            list(APPEND arguments ${image})
        else()
            list(APPEND arguments --raw=${image})
        endif()
    endforeach()
    add_custom_command(OUTPUT ${icon}
                       COMMAND ${ICOTOOL} --create --output=${icon} ${arguments}
                       DEPENDS ${images} VERBATIM)
endfunction()

function(audiodiag_icon_pixels folder pixels)
    cmake_parse_arguments(ARG "" "" "SIZES" ${ARGN})
    audiodiag_icon_images(${folder}/images images SIZES ${ARG_SIZES})
    set(made "")
    foreach(size image IN ZIP_LISTS ARG_SIZES images)
        set(output ${folder}/${size}x${size}.rgba)
        add_custom_command(OUTPUT ${output}
                           COMMAND icon_pixels ${image} ${output}
                           DEPENDS icon_pixels ${image} VERBATIM)
        list(APPEND made ${output})
    endforeach()
    set(${pixels} ${made} PARENT_SCOPE)
endfunction()
