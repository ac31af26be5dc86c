#include "common/utils/ReverseDomain.h"

#include <gtest/gtest.h>
#include <string>

namespace reverse_domain_test {

namespace {

using halvo::common::utils::reverseDomainPrefix;

TEST(ReverseDomain, LabelsReversedAndEmptyLabelsDropped) {
    const struct {
        const char* domain;
        const char* prefix;
    } cases[] = {
        {"halvo.com", "com.halvo"},    {"a.b.c", "c.b.a"}, {"localhost", "localhost"},
        {".halvo..com.", "com.halvo"}, {"", ""},           {"...", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reverseDomainPrefix(c.domain), c.prefix) << "domain \"" << c.domain << "\"";
}

TEST(ReverseDomain, MakerPrefix) {
    EXPECT_EQ(reverseDomainPrefix(halvo::common::utils::kMakerDomain), "com.halvo");
}

} // namespace

} // namespace reverse_domain_test
