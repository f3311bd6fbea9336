/*
 * Checks how a typed service address becomes its stored form: surrounding blanks are dropped, a
 * missing scheme becomes https, a missing port becomes 443, and blank input gives the default.
 * Other schemes, a missing host and a host with a space are refused with a problem text.
 */
#include "app/preferences/QVServiceAddress.h"

#include <gtest/gtest.h>

namespace {

const QString kDefault = QStringLiteral("https://api.example.com:443");

TEST(ServiceAddressTest, NormalisationTable)
{
    const struct {
        const char* typed;
        const char* stored; // empty: refused
    } cases[] = {
        {"api.example.net", "https://api.example.net:443"},
        {"https://api.example.net", "https://api.example.net:443"},
        {"https://api.example.net:8443", "https://api.example.net:8443"},
        {"  https://api.example.net:8443  ", "https://api.example.net:8443"},
        {"127.0.0.1:9443", "https://127.0.0.1:9443"},
        {"", "https://api.example.com:443"},
        {"   ", "https://api.example.com:443"},
        {"http://api.example.net", ""},
        {"ftp://api.example.net", ""},
        {"https://", ""},
        {"https://exa mple.net", ""},
    };
    for (const auto& c : cases) {
        const auto result = QVServiceAddress::normalise(QString::fromUtf8(c.typed), kDefault,
                                                        QStringLiteral("service address"));
        // An empty entry stands for two expectations at once: the input is refused and the
        // returned address is empty.
        const QString stored = QString::fromUtf8(c.stored);
        EXPECT_EQ(result.accepted(), !stored.isEmpty()) << c.typed;
        EXPECT_EQ(result.address, stored) << c.typed;
        if (!result.accepted()) {
            // The problem text has to name the field by the label passed in as the last argument.
            EXPECT_TRUE(result.problem.contains(QStringLiteral("service address"))) << c.typed;
        }
    }
}

} // namespace
