#pragma once

// The standard libraries' C functions in the documented sqstd_* shape: blob, io, system, math and
// string, plus the standard error handlers. Each register function adds its library to the table on top
// of the stack (the root table for the editor).

#include "script/SquirrelApi.h"

typedef void* SQFILE;

#define SQ_SEEK_CUR 0
#define SQ_SEEK_END 1
#define SQ_SEEK_SET 2

// Blob.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);
SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);

// Input/output.
SQFILE sqstd_fopen(const SQChar* filename, const SQChar* mode);
SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin);
SQInteger sqstd_ftell(SQFILE file);
SQInteger sqstd_fflush(SQFILE file);
SQInteger sqstd_fclose(SQFILE file);
SQInteger sqstd_feof(SQFILE file);
SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own);
SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file);
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror);
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);

// System.
SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);

// Math.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

// String.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

// Error handlers: the runtime handler prints the error and the call stack with locals, the compiler
// handler the source, line, column and message, both through the engine's print function.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
void sqstd_printcallstack(HSQUIRRELVM v);
