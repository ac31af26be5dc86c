#include "support/ProcessMappings.h"

#include <fstream>
#include <string>

namespace halvo::test {

int ProcessMappings::count() {
    std::ifstream maps("/proc/self/maps");
    int lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

} // namespace halvo::test
