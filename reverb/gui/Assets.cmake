# The editor's embedded assets: fonts from the system's font packages, our SVG images, and PNG
# pictures rendered from our SVG artwork by halvo_artrender (tools/artrender) at 1x and 2x.
# Everything lands in HALVO_GUI_ASSET_DIR under the names reverb/gui/assets.nut embeds; the
# editor script compiles there. HALVO_GUI_ASSET_FILES lists every file, HALVO_GUI_ASSET_STAMP is
# written once all of them exist. The gallery pictures (larger renders of the stage plans) go to
# ${CMAKE_BINARY_DIR}/pictures and are installed into the pictures folder the plug-in reads.

set(HALVO_GUI_ASSET_DIR "${CMAKE_BINARY_DIR}/gui_assets")
set(HALVO_GUI_ART_DIR "${CMAKE_CURRENT_LIST_DIR}/art")
set(HALVO_GUI_ASSET_STAMP "${HALVO_GUI_ASSET_DIR}/assets.stamp")
set(HALVO_GUI_ASSET_FILES "")

# Fonts: Debian's fonts-open-sans and fonts-manrope (static faces, one file per family name).
set(HALVO_FONT_DIR "/usr/share/fonts/truetype" CACHE PATH "Folder holding open-sans/ and manrope/")
set(HALVO_FONT_LICENSE_SOURCES
    "/usr/share/doc/fonts-open-sans/copyright" "/usr/share/common-licenses/Apache-2.0"
    "/usr/share/doc/fonts-manrope/copyright")
set(gui_fonts
    open-sans/OpenSans-Regular.ttf open-sans/OpenSans-Light.ttf open-sans/OpenSans-Italic.ttf
    open-sans/OpenSans-CondBold.ttf open-sans/OpenSans-Semibold.ttf open-sans/OpenSans-Bold.ttf
    manrope/Manrope-Regular.ttf manrope/Manrope-ExtraBold.ttf manrope/Manrope-Bold.ttf
    manrope/Manrope-SemiBold.ttf manrope/Manrope-Medium.ttf manrope/Manrope-Light.ttf
    manrope/Manrope-ExtraLight.ttf)
foreach(font IN LISTS gui_fonts)
    if(NOT EXISTS "${HALVO_FONT_DIR}/${font}")
        message(FATAL_ERROR "Font ${HALVO_FONT_DIR}/${font} is missing: install fonts-open-sans and fonts-manrope "
                            "or set HALVO_FONT_DIR")
    endif()
    get_filename_component(file "${font}" NAME)
    set(output "${HALVO_GUI_ASSET_DIR}/fonts/${file}")
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${HALVO_FONT_DIR}/${font}" "${output}"
        DEPENDS "${HALVO_FONT_DIR}/${font}"
        VERBATIM)
    list(APPEND HALVO_GUI_ASSET_FILES "${output}")
endforeach()

# Licence texts of the fonts, shipped in the bundle's Resources (cmake/HalvoVst3Bundle.cmake).
set(HALVO_FONT_LICENSE_DIR "${CMAKE_BINARY_DIR}/font_licenses")
foreach(source IN LISTS HALVO_FONT_LICENSE_SOURCES)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Licence text ${source} is missing")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVO_FONT_LICENSE_SOURCES})
file(READ "/usr/share/doc/fonts-open-sans/copyright" open_sans_copyright)
file(READ "/usr/share/common-licenses/Apache-2.0" apache_license)
file(READ "/usr/share/doc/fonts-manrope/copyright" manrope_copyright)
file(WRITE "${HALVO_FONT_LICENSE_DIR}/OpenSans-LICENSE.txt" "${open_sans_copyright}\n\n${apache_license}")
file(WRITE "${HALVO_FONT_LICENSE_DIR}/Manrope-LICENSE.txt" "${manrope_copyright}")
set(HALVO_FONT_LICENSE_FILES
    "${HALVO_FONT_LICENSE_DIR}/OpenSans-LICENSE.txt" "${HALVO_FONT_LICENSE_DIR}/Manrope-LICENSE.txt")

# SVG images, copied as written.
set(gui_svgs logo title copy floppy folder recyclebin meters save load scale help peak ls hs hc lc bp notch)
foreach(name IN LISTS gui_svgs)
    set(output "${HALVO_GUI_ASSET_DIR}/svg/${name}.svg")
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${HALVO_GUI_ART_DIR}/svg/${name}.svg" "${output}"
        DEPENDS "${HALVO_GUI_ART_DIR}/svg/${name}.svg"
        VERBATIM)
    list(APPEND HALVO_GUI_ASSET_FILES "${output}")
endforeach()

# Pictures: <name> <width> <height> in units; each rendered at scale 1 and 2.
set(gui_pictures
    product_logo 160 40  close 20 20  back 20 20  forward 20 20
    orchestra_bg 900 360  drums_vocals_bg 900 360  general_bg 900 360
    violin_I 40 40  violin_II 40 40  viola 40 40  cello 40 40  harp_1 40 40  piano_1 40 40  harp_2 40 40
    piano_2 40 40  double_bass 40 40  horns_back 40 40  horns_front 40 40  percussion 40 40  timpani 40 40
    mallets 40 40  woodwinds 40 40  brass 40 40
    soprano 40 40  alto 40 40  tenor 40 40  bass 40 40  small-choir 40 40  big-choir 40 40  drumset-1 40 40
    drumset-2 40 40  solo-vox1 40 40  solo-vox2 40 40  solo-left 40 40  solo-right 40 40
    front 40 40  middle 40 40  back_ 40 40)
# Gallery pictures: <file> <stage plan>, 1800 by 720 pixels (the plans at 2x).
set(gui_gallery orchestra.png orchestra_bg drums_vocals.png drums_vocals_bg general.png general_bg)
set(HALVO_GALLERY_DIR "${CMAKE_BINARY_DIR}/pictures")

set(jobs "")
set(picture_outputs "")
set(picture_sources "")
list(LENGTH gui_pictures count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 3)
    math(EXPR w_index "${index} + 1")
    math(EXPR h_index "${index} + 2")
    list(GET gui_pictures ${index} name)
    list(GET gui_pictures ${w_index} width)
    list(GET gui_pictures ${h_index} height)
    set(source "${HALVO_GUI_ART_DIR}/pictures/${name}.svg")
    list(APPEND picture_sources "${source}")
    foreach(scale 1 2)
        set(output "${HALVO_GUI_ASSET_DIR}/bitmaps/${name}@${scale}x.png")
        string(APPEND jobs "${source}\t${output}\t${width}\t${height}\t${scale}\n")
        list(APPEND picture_outputs "${output}")
    endforeach()
endforeach()
list(APPEND HALVO_GUI_ASSET_FILES ${picture_outputs})
set(HALVO_GALLERY_FILES "")
list(LENGTH gui_gallery count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 2)
    math(EXPR plan_index "${index} + 1")
    list(GET gui_gallery ${index} file)
    list(GET gui_gallery ${plan_index} plan)
    set(output "${HALVO_GALLERY_DIR}/${file}")
    # The 2x plan is that picture already: copied, not rendered twice.
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${HALVO_GUI_ASSET_DIR}/bitmaps/${plan}@2x.png" "${output}"
        DEPENDS "${HALVO_GUI_ASSET_DIR}/bitmaps/${plan}@2x.png"
        VERBATIM)
    list(APPEND HALVO_GALLERY_FILES "${output}")
endforeach()
set(job_list "${CMAKE_CURRENT_BINARY_DIR}/gui/artrender-jobs.txt")
file(GENERATE OUTPUT "${job_list}" CONTENT "${jobs}")

# One process renders every picture: starting it once is most of the cost of a small picture.
add_custom_command(
    OUTPUT ${picture_outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${HALVO_GUI_ASSET_DIR}/bitmaps" "${HALVO_GALLERY_DIR}"
    COMMAND halvo_artrender --jobs "${job_list}"
    DEPENDS halvo_artrender "${job_list}" ${picture_sources}
    COMMENT "Rendering the editor's pictures"
    VERBATIM)

add_custom_command(OUTPUT "${HALVO_GUI_ASSET_STAMP}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${HALVO_GUI_ASSET_STAMP}"
    DEPENDS ${HALVO_GUI_ASSET_FILES} ${HALVO_GALLERY_FILES}
    VERBATIM)
add_custom_target(halvo_gui_assets ALL DEPENDS "${HALVO_GUI_ASSET_STAMP}")

include(GNUInstallDirs)
set(HALVO_PICTURES_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/HALVO/Ostrell Tarrow Reverb Vemo/OTR_Pictures"
    CACHE STRING "Gallery pictures folder, relative to the install prefix or absolute")
install(FILES ${HALVO_GALLERY_FILES} DESTINATION "${HALVO_PICTURES_INSTALL_DIR}")

# For the bundle (licences) and the tests (asset folder, gallery), which live in the top scope.
foreach(variable HALVO_GUI_ASSET_DIR HALVO_GUI_ART_DIR HALVO_GUI_ASSET_FILES HALVO_GALLERY_FILES
                 HALVO_FONT_LICENSE_FILES)
    set(${variable} "${${variable}}" PARENT_SCOPE)
endforeach()
