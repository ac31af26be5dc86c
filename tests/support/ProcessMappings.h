#pragma once
// The memory mappings of this process (lines of /proc/self/maps): what splinters when memory goes
// back to the system in pieces.

namespace halvo::test {

class ProcessMappings {
  public:
    static int count();
};

} // namespace halvo::test
