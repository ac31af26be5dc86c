# VST 3 bundles in the Linux layout: <Name>.vst3/Contents/x86_64-linux/<Name>.so, a module that
# exports only its three entry points and resolves every symbol of its own at link time, so that a
# host never finds a missing symbol when it loads the plug-in.

set(HALVO_VST3_EXPORTS_MAP "${PROJECT_SOURCE_DIR}/toolkit_multiwindow/wrappers/vst3/exports.map")

# halvo_vst3_bundle(<target> NAME <bundle name> [SOURCES <files>...] LIBS <targets>...)
# The bundle folder is ${CMAKE_BINARY_DIR}/<bundle name>.vst3.
function(halvo_vst3_bundle target)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${target} SHARED "${HALVO_VST3_EXPORTS_MAP}" ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME "${ARG_NAME}"
        LINKER_LANGUAGE CXX
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${ARG_NAME}.vst3/Contents/x86_64-linux")
    target_link_libraries(${target} PRIVATE halvo_vst3 ${ARG_LIBS})
    # The entry points and the plug-in's factory live in static libraries: name them, or the
    # linker leaves their objects out.
    target_link_options(${target} PRIVATE
        "LINKER:--undefined=GetPluginFactory,--undefined=ModuleEntry,--undefined=ModuleExit"
        "LINKER:--undefined=_Z20createPluginInstancev,--no-undefined"
        "LINKER:--version-script=${HALVO_VST3_EXPORTS_MAP}")
endfunction()

# The product. Its hall pack is linked in; the init preset is read from the system presets folder,
# where the install below puts it (tools/CMakeLists.txt).
if(TARGET halvo_reverb)
    halvo_vst3_bundle(halvo_vst3_bundle NAME "Ostrell Tarrow Reverb Vemo" LIBS halvo_reverb)
    set(HALVO_VST3_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Ostrell Tarrow Reverb Vemo.vst3")
    # lib/vst3 below the prefix is on every Linux host's search path for /usr and /usr/local.
    set(HALVO_VST3_INSTALL_DIR "lib/vst3" CACHE STRING "VST 3 bundle folder, relative to the install prefix or absolute")
    install(TARGETS halvo_vst3_bundle
        LIBRARY DESTINATION "${HALVO_VST3_INSTALL_DIR}/Ostrell Tarrow Reverb Vemo.vst3/Contents/x86_64-linux")
    # The embedded fonts' licence texts (reverb/gui/Assets.cmake) travel in the bundle's Resources.
    if(HALVO_FONT_LICENSE_FILES)
        add_custom_command(TARGET halvo_vst3_bundle POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${HALVO_VST3_BUNDLE_DIR}/Contents/Resources"
            COMMAND "${CMAKE_COMMAND}" -E copy ${HALVO_FONT_LICENSE_FILES} "${HALVO_VST3_BUNDLE_DIR}/Contents/Resources/"
            VERBATIM)
        install(FILES ${HALVO_FONT_LICENSE_FILES}
            DESTINATION "${HALVO_VST3_INSTALL_DIR}/Ostrell Tarrow Reverb Vemo.vst3/Contents/Resources")
    endif()
endif()
