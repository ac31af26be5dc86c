// The compiled editor script in the binary's read-only data, followed by its 32-bit length.
// HALVO_GUI_SCRIPT_FILE is the stream's path in the build tree.

#ifndef HALVO_GUI_SCRIPT_FILE
#error "HALVO_GUI_SCRIPT_FILE must name the compiled editor script"
#endif

#if defined(__APPLE__)
#define HALVO_SCRIPT_PUSH ".const_data\n"
#define HALVO_SCRIPT_POP ".text\n"
#define HALVO_SCRIPT_SYMBOL(name) "_" #name
#define HALVO_SCRIPT_HIDE(name) ".private_extern _" #name "\n"
#else
#define HALVO_SCRIPT_PUSH ".pushsection .rodata.halvo_gui_script,\"a\"\n"
#define HALVO_SCRIPT_POP ".popsection\n"
#define HALVO_SCRIPT_SYMBOL(name) #name
#define HALVO_SCRIPT_HIDE(name) ".hidden " #name "\n"
#endif

#define HALVO_SCRIPT_LABEL(name)                                                                             \
    ".globl " HALVO_SCRIPT_SYMBOL(name) "\n" HALVO_SCRIPT_HIDE(name) HALVO_SCRIPT_SYMBOL(name) ":\n"

// clang-format off
__asm__(HALVO_SCRIPT_PUSH
        ".balign 16\n"
        HALVO_SCRIPT_LABEL(halvo_gui_script_begin)
        ".incbin \"" HALVO_GUI_SCRIPT_FILE "\"\n"
        HALVO_SCRIPT_LABEL(halvo_gui_script_end)
        ".balign 4\n"
        HALVO_SCRIPT_LABEL(halvo_gui_script_size)
        ".long " HALVO_SCRIPT_SYMBOL(halvo_gui_script_end) " - " HALVO_SCRIPT_SYMBOL(halvo_gui_script_begin) "\n"
        HALVO_SCRIPT_POP);
// clang-format on
