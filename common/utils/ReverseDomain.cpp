#include "common/utils/ReverseDomain.h"

#include <vector>

namespace halvo::common::utils {

std::string reverseDomainPrefix(std::string_view domain) {
    std::vector<std::string_view> labels;
    std::size_t begin = 0;
    while (begin <= domain.size()) {
        const std::size_t dot = domain.find('.', begin);
        const std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
        if (end > begin)
            labels.push_back(domain.substr(begin, end - begin));
        begin = end + 1;
    }

    std::string prefix;
    for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
        if (!prefix.empty())
            prefix += '.';
        prefix += *label;
    }
    return prefix;
}

} // namespace halvo::common::utils
