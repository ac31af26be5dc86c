# cmake -DSETTINGS=<a stream's settings> -DHALVO_CC=<C compiler> -DHALVO_SCRIPTC=<halvo_scriptc>
#       -DSTREAM_SCRIPT=<cmake/HalvoScriptStream.cmake> -DSCRATCH=<empty folder> -P EditorStreamFolders.cmake
#
# Builds a compiled stream again from copies of its inputs in two other places, as two checkouts
# with build folders of their own would hold them (at different depths, under different names), and
# requires the bytes of both to equal the stream the build made.
cmake_minimum_required(VERSION 3.20)
include("${SETTINGS}")
set(built "${OUTPUT}")
set(source_root "${SOURCE_ROOT}")
set(binary_root "${BINARY_ROOT}")
file(REMOVE_RECURSE "${SCRATCH}")

# A path of the build as it lies in the place being built (the build folder may sit inside the
# project, as it does here).
function(moved path out)
    string(FIND "${path}/" "${binary_root}/" at_bin)
    string(FIND "${path}/" "${source_root}/" at_src)
    if(at_bin EQUAL 0)
        file(RELATIVE_PATH rest "${binary_root}" "${path}")
        set(${out} "${bin}/${rest}" PARENT_SCOPE)
    elseif(at_src EQUAL 0)
        file(RELATIVE_PATH rest "${source_root}" "${path}")
        set(${out} "${src}/${rest}" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${path} lies outside the project and its build")
    endif()
endfunction()

# Each place: a project folder and a build folder, inside the project in the first, beside it in the
# second.
foreach(place IN ITEMS "a/halvo:build/tree" "b/elsewhere/checkout-two:../out/other-build")
    string(REPLACE ":" ";" parts "${place}")
    list(GET parts 0 place)
    list(GET parts 1 build)
    set(src "${SCRATCH}/${place}")
    get_filename_component(bin "${src}/${build}" ABSOLUTE)

    set(includes "")
    foreach(dir IN LISTS INCLUDES)
        moved("${dir}" copy)
        file(COPY "${dir}/" DESTINATION "${copy}" FILES_MATCHING PATTERN "*.nut")
        list(APPEND includes "${copy}")
    endforeach()
    moved("${WORK}" work)
    file(COPY "${WORK}/" DESTINATION "${work}")
    moved("${WRAPPER}" wrapper)
    get_filename_component(wrapper_dir "${wrapper}" DIRECTORY)
    file(COPY "${WRAPPER}" DESTINATION "${wrapper_dir}")
    moved("${JOINED}" joined)
    moved("${OUTPUT}" output)
    get_filename_component(output_dir "${output}" DIRECTORY)
    file(MAKE_DIRECTORY "${output_dir}")

    set(settings "${bin}/stream.cmake")
    file(WRITE "${settings}" "set(SOURCE_ROOT \"${src}\")
set(BINARY_ROOT \"${bin}\")
set(WORK \"${work}\")
set(INCLUDES \"${includes}\")
set(WRAPPER \"${wrapper}\")
set(JOINED \"${joined}\")
set(OUTPUT \"${output}\")
")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DSETTINGS=${settings}" "-DHALVO_CC=${HALVO_CC}"
                "-DHALVO_SCRIPTC=${HALVO_SCRIPTC}" -P "${STREAM_SCRIPT}"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "building the stream in ${place} failed")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${built}" "${output}" RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "the stream built in ${place} differs from the build's own: ${output}")
    endif()
    message(STATUS "${place}: the same bytes as ${built}")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
