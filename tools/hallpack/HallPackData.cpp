// The generated hall pack, carried in the binary's read-only data between two symbols that the
// reverb's embedded-pack accessor reads. HALVO_HALL_PACK_FILE is the generated file's path.

#ifndef HALVO_HALL_PACK_FILE
#error "HALVO_HALL_PACK_FILE must name the generated data pack"
#endif

#if defined(__APPLE__)
#define HALVO_PACK_PUSH ".const_data\n"
#define HALVO_PACK_POP ".text\n"
#define HALVO_PACK_SYMBOL(name) "_" #name
#define HALVO_PACK_HIDE(name) ".private_extern _" #name "\n"
#else
#define HALVO_PACK_PUSH ".pushsection .rodata.halvo_hall_pack,\"a\"\n"
#define HALVO_PACK_POP ".popsection\n"
#define HALVO_PACK_SYMBOL(name) #name
#define HALVO_PACK_HIDE(name) ".hidden " #name "\n"
#endif

__asm__(HALVO_PACK_PUSH
        ".balign 16\n"
        ".globl " HALVO_PACK_SYMBOL(halvo_hall_pack_begin) "\n" HALVO_PACK_HIDE(halvo_hall_pack_begin)
            HALVO_PACK_SYMBOL(
                halvo_hall_pack_begin) ":\n"
                                       ".incbin \"" HALVO_HALL_PACK_FILE "\"\n"
                                       ".globl " HALVO_PACK_SYMBOL(halvo_hall_pack_end) "\n" HALVO_PACK_HIDE(
                                           halvo_hall_pack_end)
                                           HALVO_PACK_SYMBOL(halvo_hall_pack_end) ":\n" HALVO_PACK_POP);
