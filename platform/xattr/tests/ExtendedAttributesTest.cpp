/*
 * Checks the attribute wrapper against real files in a temporary folder, so that folder's file
 * system must keep user attributes. Values are written and read back through the wrapper, and
 * their size is also asked of the system directly to prove the prefix. The unsupported case is
 * simulated with the injected failure.
 */
#include "platform/xattr/ExtendedAttributes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/xattr.h>

using platform::ExtendedAttributes;

namespace {

class ExtendedAttributesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_dir;
    // The non-ASCII name takes the path through the file name encoding. Its initializer uses
    // m_dir, which must stay declared before it.
    const QString m_file = m_dir.filePath(QStringLiteral("Grüße ☃.txt"));
};

TEST_F(ExtendedAttributesTest, ValuesGoAndComeBackWholeUnderTheUserPrefix)
{
    // The empty value must come back as a present but empty array, not as nothing. The three-byte
    // value needs its explicit length because of the zero inside, and the long one is 300 times 3
    // bytes, 900 in UTF-8.
    const struct {
        const char* name;
        QByteArray value;
    } cases[] = {
        {"com.example.path", QStringLiteral("/Dokumente/Übersicht ☃/日本語").toUtf8()},
        {"com.example.empty", QByteArray()},
        {"com.example.bytes", QByteArray("\xff\x00\xfe", 3)},
        {"com.example.long", QStringLiteral("/ä").repeated(300).toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ExtendedAttributes::setValue(m_file, c.name, c.value).isNull());
        platform::Error error;
        EXPECT_EQ(ExtendedAttributes::value(m_file, c.name, &error), std::optional<QByteArray>(c.value));
        EXPECT_TRUE(error.isNull());
        // Other programs see it in the user name space, under the name as given.
        const QByteArray full = "user." + QByteArray(c.name);
        EXPECT_EQ(::getxattr(QFile::encodeName(m_file).constData(), full.constData(), nullptr, 0), c.value.size());
    }
}

TEST_F(ExtendedAttributesTest, AMissingAttributeIsNoErrorAMissingFileIs)
{
    platform::Error error;
    EXPECT_FALSE(ExtendedAttributes::value(m_file, "com.example.none", &error));
    EXPECT_TRUE(error.isNull()) << qPrintable(error.description());

    EXPECT_FALSE(ExtendedAttributes::value(m_dir.filePath("gone"), "com.example.none", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(ExtendedAttributes::setValue(m_dir.filePath("gone"), "com.example.none", "x").isNull());
}

TEST_F(ExtendedAttributesTest, ALinkIsNotFollowed)
{
    const QString link = m_dir.filePath("link");
    ASSERT_TRUE(QFile::link(m_file, link));
    // Linux refuses user attributes on a symbolic link, so the write fails; had the link been
    // followed, the tag would now be on the target.
    EXPECT_FALSE(ExtendedAttributes::setValue(link, "com.example.tag", "x").isNull());
    EXPECT_FALSE(ExtendedAttributes::value(m_file, "com.example.tag"));
}

TEST_F(ExtendedAttributesTest, AFileSystemWithoutUserAttributesIsRecognised)
{
    ASSERT_TRUE(ExtendedAttributes::setValue(m_file, "com.example.tag", "kept").isNull());
    {
        // Lives only to the end of this block, so the read after it reaches the real file again
        // and must find the value that the failed write left alone.
        ExtendedAttributes::FailureForTesting noUserAttributes(ENOTSUP);
        const platform::Error written = ExtendedAttributes::setValue(m_file, "com.example.tag", "new");
        EXPECT_TRUE(ExtendedAttributes::isUnsupported(written)) << qPrintable(written.description());
        platform::Error read;
        EXPECT_FALSE(ExtendedAttributes::value(m_file, "com.example.tag", &read));
        EXPECT_TRUE(ExtendedAttributes::isUnsupported(read));
    }
    EXPECT_EQ(ExtendedAttributes::value(m_file, "com.example.tag"), std::optional<QByteArray>("kept"));
    // The right domain alone is not enough: another code must not pass for a missing feature.
    EXPECT_FALSE(ExtendedAttributes::isUnsupported(platform::Error(ExtendedAttributes::kErrorDomain, ENOENT)));
}

} // namespace
