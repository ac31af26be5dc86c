#include "script/StringObject.h"

#include "script/SharedState.h"

#include <cstring>

namespace halvo::script {

StringObject::StringObject(SharedState& shared, uint32_t len, uint32_t hash) noexcept
    : GcObject(shared, OT_STRING, false), len_(len), hash_(hash) {}

StringObject* StringObject::create(SharedState& shared, const char* s, uint32_t len, uint32_t hash) {
    auto* str = shared.makeSized<StringObject>(sizeof(StringObject) + std::size_t(len) + 1, len, hash);
    char* bytes = reinterpret_cast<char*>(str + 1);
    if (len != 0)
        std::memcpy(bytes, s, len);
    bytes[len] = '\0';
    return str;
}

StringObject::~StringObject() {
    shared().forgetString(this);
}

// Eight bytes a step: long strings built by concatenation are hashed on every intern.
uint32_t StringObject::hashOf(const char* s, uint32_t len) noexcept {
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ len;
    uint32_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    for (uint32_t k = 0; i < len; ++i, ++k)
        tail |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * k);
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

} // namespace halvo::script
