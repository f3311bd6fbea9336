// The text snapshot form: length-prefixed records "%lu|<path>%llu|%hhu|%ld|%ld|", depth first,
// with nothing between them. The file-space server sends remote snapshots in this form, so the
// reader trusts nothing: lengths are bounded, numbers must parse and paths must stay inside the
// tree.
#include "core/snapshot/DSLog.h"
#include "core/snapshot/DSTreeBuilder.h"
#include "core/snapshot/scan_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr size_t kWriteChunkSize = 1 << 20;
constexpr size_t kReadChunkSize = 1 << 18;
constexpr size_t kDigestFieldLength = 40;
constexpr char kSeparator = '|';

// ---- Writing -------------------------------------------------------------------------------

class RecordWriter {
public:
    // The buffer is tested after a whole record has been added, so it can pass the chunk size; the
    // extra 8192 bytes let that happen without a reallocation unless a record is longer.
    explicit RecordWriter(FILE* file) : m_file(file) { m_buffer.reserve(kWriteChunkSize + 8192); }

    // One string serves as the path for the whole walk, growing by a name on the way down and cut
    // back afterwards. The start node gets no record, and a folder's record comes before those of
    // its content.
    void writeChildren(const DSNode* node, std::string& prefix)
    {
        const size_t length = prefix.size();
        for (const DSNode* child : node->children()) {
            prefix += '/';
            prefix.append(child->name());
            writeRecord(prefix, child);
            if (child->type == DSNodeTypeDirectory)
                writeChildren(child, prefix);
            prefix.resize(length);
        }
    }

    // Writes what is still buffered and reports on all writes so far. Without this call the last
    // records would be missing from the file.
    bool finish()
    {
        flush();
        return !m_failed;
    }

private:
    template <typename Number>
    void field(Number value)
    {
        // 24 characters are enough, as a 64-bit number takes at most 20 with its sign.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        m_buffer.append(digits, result.ptr);
        m_buffer += kSeparator;
    }

    // A node "/a" with size 12, type 1, mtime 7 and atime 9 is written as "2|/a12|1|7|9|". The
    // order must stay the one readValues expects.
    void writeRecord(const std::string& path, const DSNode* node)
    {
        field(static_cast<unsigned long>(path.size()));
        // No separator follows the path. The length before it marks its end, so names may hold "|"
        // or line breaks without escaping.
        m_buffer += path;
        // A negative size is written as a large unsigned number, and the reader's Size kind turns
        // it back.
        field(static_cast<unsigned long long>(node->size));
        field(static_cast<unsigned>(node->type));
        field(static_cast<long>(node->mtime));
        field(static_cast<long>(node->atime));
        if (m_buffer.size() >= kWriteChunkSize)
            flush();
    }

    // After a failed write the buffer is still emptied and the walk goes on; the failure is kept
    // for finish.
    void flush()
    {
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
            m_failed = true;
        m_buffer.clear();
    }

    // Borrowed: whoever opened the stream closes it.
    FILE* m_file;
    std::string m_buffer;
    bool m_failed = false;
};

// ---- Reading -------------------------------------------------------------------------------

class ByteReader {
public:
    explicit ByteReader(FILE* file) : m_file(file), m_buffer(kReadChunkSize) {}

    // Going through unsigned char keeps byte 0xff apart from EOF and gives isspace and isdigit a
    // value they accept.
    int peek()
    {
        if (m_position == m_end && !refill())
            return EOF;
        return static_cast<unsigned char>(m_buffer[m_position]);
    }
    int get()
    {
        const int c = peek();
        // The position stays put at the end of the file, where there is no byte to step over.
        if (c != EOF)
            ++m_position;
        return c;
    }
    // Copies across buffer borders. A result below length means that the file ended or could not
    // be read further.
    size_t read(char* out, size_t length)
    {
        size_t done = 0;
        while (done < length && (m_position < m_end || refill())) {
            const size_t piece = std::min(length - done, m_end - m_position);
            std::copy_n(m_buffer.data() + m_position, piece, out + done);
            m_position += piece;
            done += piece;
        }
        return done;
    }
    void skipSpace()
    {
        // peek has made sure that a byte is there, so the position can be moved directly. EOF is
        // not a space and ends the loop.
        while (std::isspace(peek()))
            ++m_position;
    }

private:
    // Call this when all buffered bytes are used, since it overwrites them. A read error looks the
    // same as the end of the file.
    bool refill()
    {
        m_position = 0;
        m_end = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        return m_end > 0;
    }

    FILE* m_file;
    std::vector<char> m_buffer;
    // The unread bytes run from m_position up to m_end; when both are equal, the next access
    // refills.
    size_t m_position = 0;
    size_t m_end = 0;
};

// How a number field of a record is read.
enum class FieldKind {
    Unsigned,  // lengths and kinds
    Signed,    // times
    Size,      // written unsigned ("%llu"): read back bit for bit, a leading "-" accepted too
};

// Reads a decimal number after white space, as scanf does; false when none can be read.
bool readNumber(ByteReader& reader, FieldKind kind, int64_t* value)
{
    reader.skipSpace();
    std::string text;
    // Unsigned fields take no sign, so "-5" leaves the text empty there and fails to parse.
    if (kind != FieldKind::Unsigned && (reader.peek() == '-' || reader.peek() == '+'))
        text += static_cast<char>(reader.get());
    // One digit more than any value has, so that an overlong number fails instead of splitting.
    constexpr size_t kMaxDigits = std::numeric_limits<uint64_t>::digits10 + 2;
    // digits10 is 19, so kMaxDigits is 21 and the text stops at 22 characters. This also keeps an
    // endless run of digits from filling memory.
    while (std::isdigit(reader.peek()) && text.size() <= kMaxDigits)
        text += static_cast<char>(reader.get());
    // from_chars does not accept a leading plus.
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (kind == FieldKind::Signed || (!text.empty() && text.front() == '-')) {
        const auto result = std::from_chars(begin, end, *value);
        // Empty text and values out of range give an error code, so this line refuses them as
        // well.
        return result.ec == std::errc() && result.ptr == end;
    }
    uint64_t unsignedValue = 0;
    const auto result = std::from_chars(begin, end, unsignedValue);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    // Lengths and types must stay non-negative after the cast to int64_t. A Size skips this test,
    // so 18446744073709551615 comes back as -1.
    if (kind == FieldKind::Unsigned && unsignedValue > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    *value = static_cast<int64_t>(unsignedValue);
    return true;
}

// The separator is consumed with the number, leaving the reader at the first byte after it; for
// the length field, that is the start of the path.
bool readField(ByteReader& reader, FieldKind kind, int64_t* value)
{
    return readNumber(reader, kind, value) && reader.get() == kSeparator;
}

// The loader treats these differently: Malformed discards the tree, while EndOfFile and Truncated
// end the reading and keep the records applied so far.
enum class RecordResult { Applied, EndOfFile, Truncated, Malformed };

class SnapshotTextReader {
public:
    SnapshotTextReader(FILE* file, const std::string& fileName, int useSHA1, DSNode* root)
        : m_reader(file), m_fileName(fileName), m_useSHA1(useSHA1), m_builder(root)
    {
    }

    RecordResult next();

private:
    bool readPath();
    RecordResult readValues();
    void skipDigest();

    ByteReader m_reader;
    // A reference, so the caller's string has to outlive the reader.
    const std::string& m_fileName;
    int m_useSHA1;
    DSTreeBuilder m_builder;
    std::string m_path;
    int64_t m_values[4] = {};  // size, type, mtime, atime
};

// Reads one record in the order length, path, values and digest, and applies it once all of it has
// been read and checked. After Applied, the reader stands at the start of the next record.
RecordResult SnapshotTextReader::next()
{
    m_reader.skipSpace();
    // The end of the file is normal here, between two records; inside a record it is an error.
    if (m_reader.peek() == EOF)
        return RecordResult::EndOfFile;
    int64_t length = 0;
    if (!readField(m_reader, FieldKind::Unsigned, &length)) {
        DSLog("Unable to read from %s. Read 0 bytes. \n", m_fileName.c_str());
        return RecordResult::Malformed;
    }
    // Tested before the resize below, so a forged length cannot demand a huge allocation.
    if (length == 0 || static_cast<uint64_t>(length) > kDSMaxItemPathLength) {
        DSLog("Refusing a path of %" PRId64 " bytes in snapshot %s.\n", length, m_fileName.c_str());
        return RecordResult::Malformed;
    }
    const size_t expected = static_cast<size_t>(length);
    m_path.resize(expected);
    const size_t read = m_reader.read(m_path.data(), expected);
    if (read == 0) {
        DSLog("Unable to read path from snapshot.\n");
        return RecordResult::Truncated;
    }
    if (read < expected) {
        // Cuts off the zeros that resize filled in, so the log shows just the bytes that arrived.
        m_path.resize(read);
        DSLog("Loaded path \"%s\" whose length is %ld which is different from expected %ld. Aborting.\n",
                     m_path.c_str(), static_cast<long>(read), static_cast<long>(length));
        return RecordResult::Truncated;
    }
    const RecordResult values = readValues();
    if (values != RecordResult::Applied)
        return values;
    // Has to happen before the root test, or the digest of a "/" record would be taken for the
    // next length.
    if (m_useSHA1)
        skipDigest();
    if (m_path == "/")
        return RecordResult::Applied;  // the root has no record of its own
    // readValues has limited the type to 255, so the narrowing cast in the apply call loses
    // nothing.
    if (!DSIsSafeItemPath(m_path) || !DSIsStoredNodeType(static_cast<uint64_t>(m_values[1]))) {
        DSLog("Refusing the record of path \"%s\" in snapshot %s.\n", m_path.c_str(), m_fileName.c_str());
        return RecordResult::Malformed;
    }
    m_builder.apply(m_path, m_values[0], static_cast<uint8_t>(m_values[1]), m_values[2], m_values[3]);
    return RecordResult::Applied;
}

// A file that ends right before the values is Truncated, but one that ends within them fails in
// readField and is Malformed, which costs the whole tree.
RecordResult SnapshotTextReader::readValues()
{
    m_reader.skipSpace();
    if (m_reader.peek() == EOF) {
        DSLog("Read 0 bytes for length for path %s.\n", m_path.c_str());
        return RecordResult::Truncated;
    }
    const FieldKind kinds[4] = {FieldKind::Size, FieldKind::Unsigned, FieldKind::Signed, FieldKind::Signed};
    int count = 0;
    // Stops at the first field that fails. The fields after it still hold the previous record's
    // values, and the log line below prints those.
    while (count < 4 && readField(m_reader, kinds[count], &m_values[count]))
        ++count;
    if (count == 4 && m_values[1] <= std::numeric_limits<uint8_t>::max())
        return RecordResult::Applied;
    DSLog("Unable to info for path %s.\n", m_path.c_str());
    DSLog("Currently read values: %lld, %hhu, %ld, %ld\n", static_cast<long long>(m_values[0]),
                 static_cast<unsigned char>(m_values[1]), static_cast<long>(m_values[2]), static_cast<long>(m_values[3]));
    return RecordResult::Malformed;
}

void SnapshotTextReader::skipDigest()
{
    // Files made in SHA-1 mode carry 40 digest characters and a separator; no digest is kept.
    for (size_t i = 0; i < kDigestFieldLength; ++i) {
        const int c = m_reader.get();
        if (c == EOF || c == '\n')
            break;
    }
    // After 40 digest characters this takes the separator, so the next record starts at its
    // length.
    m_reader.get();
}

// stat follows links, so a dangling link counts as missing, as does a path that cannot be
// examined.
bool fileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace

// The last argument is ignored and no digests are written, so the file must be loaded with useSHA1
// set to 0.
bool DSNodeSaveSnapshotWithSHA1(const DSNode* root, const std::string& file, int)
{
    if (!root)
        return false;
    // Written beside the target and renamed over it, so a reader never sees half a snapshot.
    std::string temporary = file + ".XXXXXX";
    // mkstemp replaces the X characters in place, so temporary then holds the real name for the
    // rename. It creates the file for its owner alone, and the rename keeps those permissions.
    const int fd = mkstemp(temporary.data());
    FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!stream) {
        // A successful fdopen makes fclose responsible for the descriptor; here it failed, so the
        // descriptor is closed by hand.
        if (fd >= 0)
            close(fd);
        DSLog("Unable to write snapshot %s.\n", file.c_str());
        return false;
    }
    RecordWriter writer(stream);
    // Starts empty so that the first level becomes "/name" and not "//name".
    std::string prefix;
    writer.writeChildren(root, prefix);
    const bool written = writer.finish() && std::fflush(stream) == 0;
    // A statement of its own, so the stream is closed even after a failed write. Closing can also
    // report write errors that had been delayed.
    const bool closed = std::fclose(stream) == 0;
    // The target is replaced after everything has been written and closed; on any failure before
    // that, the earlier snapshot stays as it was.
    if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        DSLog("Unable to write snapshot %s.\n", file.c_str());
        return false;
    }
    return true;
}

bool DSNodeSaveSnapshot(const DSNode* root, const std::string& file)
{
    return DSNodeSaveSnapshotWithSHA1(root, file, 0);
}

// Returns null when the file cannot be opened or a record is malformed. An empty file gives a tree
// with just the root, and a truncated one gives the records before the break.
DSNodePtr DSNodeLoadSnapshotWithSHA1(const std::string& file, int useSHA1)
{
    FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream)
        return nullptr;
    // Created here because the writer stores no record for the root.
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    SnapshotTextReader reader(stream, file, useSHA1, root.get());
    RecordResult result;
    while ((result = reader.next()) == RecordResult::Applied) {
    }
    // Closed before the result is examined, so both ways out release the stream.
    std::fclose(stream);
    if (result == RecordResult::Malformed)
        return nullptr;
    return root;
}

// For "backup" and "sync" an existing text file wins, and the database loader is used when there
// is none. Other types go to the text loader, which returns null for a missing file.
DSNodePtr DSNodeLoadSnapshot(const std::string& file, const std::string& type)
{
    if ((type == "backup" || type == "sync") && !fileExists(file))
        return DSNodeLoadSnapshotDBWithSHA1(file);
    return DSNodeLoadSnapshotWithSHA1(file, 0);
}
