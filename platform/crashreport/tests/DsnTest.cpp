#include "Dsn.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DsnCase {
    const char* name;
    const char* text;
    const char* endpoint; // null: refused
    const char* key;
};

void PrintTo(const DsnCase& c, std::ostream* os) { *os << c.name; }

class DsnParseTest : public ::testing::TestWithParam<DsnCase> {};

TEST_P(DsnParseTest, GivesTheEnvelopeEndpointAndKeyOrRefuses)
{
    const DsnCase& c = GetParam();
    const auto dsn = Dsn::parse(c.text);
    if (c.endpoint == nullptr) {
        EXPECT_FALSE(dsn.has_value());
        return;
    }
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn->envelopeUrl(), c.endpoint);
    EXPECT_EQ(dsn->authHeader(),
              std::string("X-Sentry-Auth: Sentry sentry_version=7, sentry_key=") + c.key
                  + ", sentry_client=dalv-crashreport/1.0");
}

INSTANTIATE_TEST_SUITE_P(Addresses, DsnParseTest,
    ::testing::Values(
        DsnCase{"Plain", "https://abc123@reports.example.org/42", "https://reports.example.org/api/42/envelope/", "abc123"},
        DsnCase{"PortPathAndTrailingSlash", "http://k@127.0.0.1:8080/base/sub/7/",
                "http://127.0.0.1:8080/base/sub/api/7/envelope/", "k"},
        DsnCase{"Ipv6Host", "https://k@[::1]:9000/1", "https://[::1]:9000/api/1/envelope/", "k"},
        // Nothing from the file may reach the request as a header or a second line.
        DsnCase{"LineBreakInKey", "https://k\r\nX-Evil: 1@host/1", nullptr, nullptr},
        DsnCase{"LineBreakInHost", "https://k@host\r\n/1", nullptr, nullptr},
        DsnCase{"QueryInPath", "https://k@host/a?b=c/1", nullptr, nullptr},
        DsnCase{"SecretKeyPart", "https://k:secret@host/1", nullptr, nullptr},
        DsnCase{"EmptyHost", "https://k@/1", nullptr, nullptr},
        DsnCase{"ProjectMissing", "https://k@host", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DsnCase>& info) { return std::string(info.param.name); });

} // namespace
