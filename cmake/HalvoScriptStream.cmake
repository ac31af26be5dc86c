# cmake -DSETTINGS=<file> -DHALVO_CC=<C compiler> -DHALVO_SCRIPTC=<halvo_scriptc> -P HalvoScriptStream.cmake
#
# The two steps of halvo_compile_script (cmake/HalvoScripts.cmake), run by its build rule and by the
# test that builds the editor's stream from other folders. SETTINGS sets, all absolute:
# SOURCE_ROOT (the project's source folder), BINARY_ROOT (its build folder), WORK (the working
# folder), INCLUDES (include folders, may be empty), WRAPPER (the generated include list), JOINED
# and OUTPUT (the joined text and the stream).
#
# Every name that reaches the stream is relative: the preprocessor runs in the project folder (in
# WORK without include folders) and is given relative include folders, and the root function is
# named after the joined text's place in the build folder. So the stream's bytes do not depend on
# where the project is checked out or built.
cmake_minimum_required(VERSION 3.20)
include("${SETTINGS}")

set(join_dir "${WORK}")
set(include_flags "-I.")
if(INCLUDES)
    set(join_dir "${SOURCE_ROOT}")
    set(include_flags "")
    foreach(dir IN LISTS INCLUDES ITEMS "${WORK}")
        file(RELATIVE_PATH relative_dir "${join_dir}" "${dir}")
        if(relative_dir STREQUAL "")
            set(relative_dir ".")
        endif()
        list(APPEND include_flags "-I${relative_dir}")
    endforeach()
endif()
file(RELATIVE_PATH wrapper_name "${join_dir}" "${WRAPPER}")
file(RELATIVE_PATH stream_name "${BINARY_ROOT}" "${JOINED}")

# -undef and -nostdinc keep the compiler's own macros and headers out of the script text.
execute_process(
    COMMAND "${HALVO_CC}" -E -x c -undef -nostdinc -ffreestanding ${include_flags} "${wrapper_name}" -o "${JOINED}"
    WORKING_DIRECTORY "${join_dir}"
    RESULT_VARIABLE joined)
if(NOT joined EQUAL 0)
    message(FATAL_ERROR "joining ${wrapper_name} failed")
endif()
execute_process(
    COMMAND "${HALVO_SCRIPTC}" "${JOINED}" -o "${OUTPUT}" --name "${stream_name}"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "compiling ${stream_name} failed")
endif()
