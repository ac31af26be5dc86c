# halvo_compile_script(<target> OUTPUT <file> SOURCES <files>... [WORKING_DIRECTORY <dir>]
#                      [INCLUDE_DIRECTORIES <dirs>...] [DEPENDS <files or targets>...])
#
# Builds a compiled script stream at build time. The C preprocessor joins the sources (with their
# #include lines) and keeps its line markers, which the dialect reads as line directives, so every
# function and every error still names its own file and line. The offline compiler then compiles the
# joined text in WORKING_DIRECTORY (default: the current source folder): embed names and the
# preprocessor's include names resolve against it, and the markers name files relative to it.
# INCLUDE_DIRECTORIES are searched for include names after it, so sources may live apart from the
# embedded files (a source below one of them is named relative to it); DEPENDS are further inputs
# of the compile step, such as the embedded files or the target that produces them. The root function
# is named after the joined text's place in the build folder, so the stream's bytes do not depend on
# where the project is checked out or built.
set(HALVO_SCRIPT_STREAM_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/HalvoScriptStream.cmake")

function(halvo_compile_script target)
    cmake_parse_arguments(ARG "" "OUTPUT;WORKING_DIRECTORY" "SOURCES;INCLUDE_DIRECTORIES;DEPENDS" ${ARGN})
    if(NOT ARG_OUTPUT OR NOT ARG_SOURCES)
        message(FATAL_ERROR "halvo_compile_script: OUTPUT and SOURCES are required")
    endif()
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    get_filename_component(work "${ARG_WORKING_DIRECTORY}" ABSOLUTE)

    set(include_dirs "")
    foreach(dir IN LISTS ARG_INCLUDE_DIRECTORIES)
        get_filename_component(dir "${dir}" ABSOLUTE)
        list(APPEND include_dirs "${dir}")
    endforeach()

    # One include line per source, named relative to the include folder it lies in, else to the
    # working folder.
    set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${target}.join.nut")
    set(joined "${CMAKE_CURRENT_BINARY_DIR}/${target}.joined.nut")
    set(lines "")
    set(depends "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(absolute "${source}" ABSOLUTE)
        file(RELATIVE_PATH relative "${work}" "${absolute}")
        foreach(dir IN LISTS include_dirs)
            string(FIND "${absolute}" "${dir}/" at)
            if(at EQUAL 0)
                file(RELATIVE_PATH relative "${dir}" "${absolute}")
                break()
            endif()
        endforeach()
        string(APPEND lines "#include \"${relative}\"\n")
        list(APPEND depends "${absolute}")
    endforeach()
    file(GENERATE OUTPUT "${wrapper}" CONTENT "${lines}")
    # Files reached through #include are not named here: every script under the working and include
    # folders counts as an input, which costs a few needless rebuilds and never misses one.
    foreach(dir IN LISTS include_dirs ITEMS "${work}")
        file(GLOB_RECURSE included CONFIGURE_DEPENDS "${dir}/*.nut")
        list(APPEND depends ${included})
    endforeach()

    # The steps themselves live in HalvoScriptStream.cmake, which the reproducibility test runs too;
    # these settings name every folder they use.
    set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}.stream.cmake")
    file(GENERATE OUTPUT "${settings}" CONTENT
"set(SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\")
set(BINARY_ROOT \"${PROJECT_BINARY_DIR}\")
set(WORK \"${work}\")
set(INCLUDES \"${include_dirs}\")
set(WRAPPER \"${wrapper}\")
set(JOINED \"${joined}\")
set(OUTPUT \"${ARG_OUTPUT}\")
")
    set_property(GLOBAL PROPERTY HALVO_SCRIPT_STREAM_SETTINGS_${target} "${settings}")
    add_custom_command(
        OUTPUT "${ARG_OUTPUT}" "${joined}"
        COMMAND "${CMAKE_COMMAND}" "-DSETTINGS=${settings}" "-DHALVO_CC=${CMAKE_C_COMPILER}"
                "-DHALVO_SCRIPTC=$<TARGET_FILE:halvo_scriptc>" -P "${HALVO_SCRIPT_STREAM_SCRIPT}"
        DEPENDS halvo_scriptc ${depends} "${wrapper}" "${settings}" "${HALVO_SCRIPT_STREAM_SCRIPT}" ${ARG_DEPENDS}
        COMMENT "Compiling the script ${target}"
        VERBATIM)
    add_custom_target(${target} DEPENDS "${ARG_OUTPUT}")
endfunction()
