// The helper's line protocol: command encoding and its escapes, decoding,
// and lines that arrive split across reads.

#include "clone/helper/HelperProtocol.h"

#include <gtest/gtest.h>

namespace qvclone::helper {
namespace {

// One row of the encoding table. `name` becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores; `line` includes the ending newline.
struct EncodingCase {
    const char* name;
    std::string verb;
    std::vector<std::string> arguments;
    std::string line;
};

// In the row with every escape, a carriage return and a newline inside the argument become the
// letters r and n after a backslash, so a raw newline occurs only at the end of a line. An empty
// argument shows as two blanks in a row.
const EncodingCase kEncodingCases[] = {
    { "TwoPaths", "SYNC", { "/mnt/source", "/mnt/target" }, "SYNC /mnt/source /mnt/target\n" },
    { "BlankInAName", "SYNC", { "/media/My Disk", "/mnt/t" }, "SYNC /media/My\\ Disk /mnt/t\n" },
    { "EveryEscape", "FORMAT", { "a b\\c\rd\ne" }, "FORMAT a\\ b\\\\c\\rd\\ne\n" },
    { "NoArgumentsKeepTheBlank", "BLESS", {}, "BLESS \n" },
    { "AbortIsTheVerbAlone", "ABORT", {}, "ABORT\n" },
    { "OtherBytesPassUnchanged", "TYPE", { "ext4\t\xc3\xa9" }, "TYPE ext4\t\xc3\xa9\n" },
    { "EmptyArgumentBetweenOthers", "X", { "a", "", "b" }, "X a  b\n" },
};

class Encoding : public testing::TestWithParam<EncodingCase> { };

// Each row is checked both ways. "BLESS " and "ABORT" differ as lines, yet both must decode to an
// empty argument list.
TEST_P(Encoding, WritesTheLineAndReadsItBack)
{
    const EncodingCase& c = GetParam();
    EXPECT_EQ(encodeCommand(c.verb, c.arguments), c.line);
    HelperCommand decoded;
    // decodeCommand is given the line as LineBuffer yields it, without the newline.
    ASSERT_TRUE(decodeCommand(c.line.substr(0, c.line.size() - 1), decoded));
    EXPECT_EQ(decoded.verb, c.verb);
    EXPECT_EQ(decoded.arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Cases, Encoding, testing::ValuesIn(kEncodingCases),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// A line is refused when it is empty, starts with a blank and so has an empty verb, or ends in a
// lone backslash. A bare verb is a valid command.
TEST(Decoding, RefusesLinesThatNameNoCommand)
{
    HelperCommand command;
    EXPECT_FALSE(decodeCommand("", command));
    EXPECT_FALSE(decodeCommand(" /a /b", command));
    EXPECT_FALSE(decodeCommand("SYNC /a\\", command)) << "a dangling escape";
    ASSERT_TRUE(decodeCommand("ABORT", command));
    EXPECT_EQ(command.verb, "ABORT");
    EXPECT_TRUE(command.arguments.empty());
}

// Only unescaped blanks split: the line gives eraseVolume, ext4, the text with its three escaped
// blanks, and /mnt/x, hence four arguments with the odd one at index 2.
TEST(Decoding, ShellCharactersStayInsideOneArgument)
{
    HelperCommand command;
    ASSERT_TRUE(decodeCommand("FORMAT eraseVolume ext4 $(reboot);\\ rm\\ -rf\\ / /mnt/x", command));
    ASSERT_EQ(command.arguments.size(), 4u);
    EXPECT_EQ(command.arguments[2], "$(reboot); rm -rf /");
}

TEST(LineBuffer, AMarkerSplitAcrossReadsIsNeverLost)
{
    const std::string stream = "PROGRESS 0.5000\nReplikon Helper: FINISHED 0\n";
    // Every cut is tried, including 0 and the full length, where one of the two pieces is empty.
    // Lines are drained after each piece, so the first drain may give none, one or both of them.
    for (size_t split = 0; split <= stream.size(); ++split) {
        LineBuffer buffer;
        std::vector<std::string> lines;
        std::string line;
        buffer.append(std::string_view(stream).substr(0, split));
        while (buffer.nextLine(line))
            lines.push_back(line);
        buffer.append(std::string_view(stream).substr(split));
        while (buffer.nextLine(line))
            lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string> { "PROGRESS 0.5000", "Replikon Helper: FINISHED 0" }))
            << "split at " << split;
        // The stream ends in a newline, so nothing may be left over.
        EXPECT_EQ(buffer.pending(), "");
    }
}

// Feeds one byte at a time. The text after the last newline must not come out as a line; it stays
// readable through pending().
TEST(LineBuffer, ByteByByteAndAnUnfinishedTail)
{
    LineBuffer buffer;
    std::vector<std::string> lines;
    std::string line;
    for (char c : std::string("FORMAT: FINISHED\nBLESS: FIN")) {
        buffer.append(std::string_view(&c, 1));
        while (buffer.nextLine(line))
            lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string> { "FORMAT: FINISHED" });
    EXPECT_EQ(buffer.pending(), "BLESS: FIN");
}

} // namespace
} // namespace qvclone::helper
