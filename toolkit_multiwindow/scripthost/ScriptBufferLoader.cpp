#include "toolkit_multiwindow/scripthost/ScriptBufferLoader.h"

#include <algorithm>
#include <cstring>

namespace Toolkit {

namespace {

constexpr const char* kSourceName = "buffer";

} // namespace

SQInteger ScriptBufferLoader::loadScriptBuffer(HSQUIRRELVM v, const void* bytes, int32_t size,
                                               bool raiseError) {
    if (bytes == nullptr || size < 0)
        return sq_throwerror(v, "invalid buffer passed");
    Cursor cursor{static_cast<const unsigned char*>(bytes), size};
    SQLEXREADFUNC feed = &ScriptBufferLoader::readByte;
    if (size >= 2) {
        const unsigned char* b = cursor.next;
        if (b[0] == 0xEF && b[1] == 0xBB) {
            if (size == 2)
                return sq_throwerror(v, "Unrecognized encoding");
            // The third byte of the mark is taken on trust, as it always was.
            cursor.next += 3;
            cursor.left -= 3;
            feed = &ScriptBufferLoader::readUtf8Char;
        } else if (b[0] == 0xFA && b[1] == 0xFA) {
            return SQ_SUCCEEDED(sq_readclosure(v, &ScriptBufferLoader::readBytes, &cursor)) ? 0 : -1;
        }
    }
    return SQ_SUCCEEDED(sq_compile(v, feed, &cursor, kSourceName, raiseError ? SQTrue : SQFalse)) ? 0 : -1;
}

SQInteger ScriptBufferLoader::readByte(SQUserPointer p) {
    auto* cursor = static_cast<Cursor*>(p);
    if (cursor->left <= 0)
        return 0;
    --cursor->left;
    return *cursor->next++;
}

SQInteger ScriptBufferLoader::readUtf8Char(SQUserPointer p) {
    auto* cursor = static_cast<Cursor*>(p);
    if (cursor->left <= 0)
        return 0;
    const unsigned char lead = *cursor->next++;
    --cursor->left;
    if (lead < 0x80)
        return lead;
    int following = 0;
    SQInteger value = 0;
    SQInteger smallest = 0; // below this the sequence is an overlong form
    if (lead >= 0xC0 && lead <= 0xDF) {
        following = 1;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        following = 3;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return kInvalidCharacter; // a continuation byte where a lead byte belongs, or no UTF-8 lead
    }
    for (int k = 0; k < following; ++k) {
        if (cursor->left <= 0)
            return kInvalidCharacter;
        const unsigned char next = *cursor->next;
        if ((next & 0xC0) != 0x80)
            return kInvalidCharacter; // left in place: it may start the next character
        ++cursor->next;
        --cursor->left;
        value = (value << 6) | (next & 0x3F);
    }
    return value < smallest ? kInvalidCharacter : value;
}

SQInteger ScriptBufferLoader::readBytes(SQUserPointer p, SQUserPointer destination, SQInteger count) {
    auto* cursor = static_cast<Cursor*>(p);
    if (cursor->left <= 0)
        return -1;
    if (count <= 0)
        return 0;
    const int32_t n = std::min(count, cursor->left);
    std::memcpy(destination, cursor->next, static_cast<size_t>(n));
    cursor->next += n;
    cursor->left -= n;
    return n;
}

} // namespace Toolkit
