#pragma once

// Turns a buffer in memory into a closure on the engine's stack: script text (plain bytes, or UTF-8
// after a byte-order mark) is compiled under the source name "buffer"; a buffer that starts with the
// compiled-stream tag FA FA is read as a stream. Only the closure is pushed; the caller calls it.

#include "script/SquirrelApi.h"

#include <cstdint>

namespace Toolkit {

class ScriptBufferLoader {
  public:
    struct Cursor {
        const unsigned char* next;
        int32_t left;
    };

    // A decoding failure is handed to the lexer as a character it refuses ("Invalid character"),
    // so a broken text never compiles as a silently shortened one.
    static constexpr SQInteger kInvalidCharacter = 0xFFFD;

    // 0 when a closure was pushed; -1 with the engine's last error set otherwise.
    static SQInteger loadScriptBuffer(HSQUIRRELVM v, const void* bytes, int32_t size, bool raiseError);

    // Lexer feeds: the next byte, or 0 at the end.
    static SQInteger readByte(SQUserPointer cursor);
    // The next UTF-8 code point, 0 at the end, kInvalidCharacter for a bad or cut sequence.
    static SQInteger readUtf8Char(SQUserPointer cursor);
    // Stream feed: the number of bytes copied, or -1 when nothing is left.
    static SQInteger readBytes(SQUserPointer cursor, SQUserPointer destination, SQInteger count);
};

} // namespace Toolkit
