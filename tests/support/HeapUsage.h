#pragma once
// Bytes handed out by the allocator and not yet freed, in every tree: the sanitizers' allocators
// keep their own figures (freed memory in quarantine is not counted), glibc's come from mallinfo2.

#include <cstddef>

namespace halvo::test {

class HeapUsage {
  public:
    static std::size_t bytesInUse() noexcept;
};

} // namespace halvo::test
