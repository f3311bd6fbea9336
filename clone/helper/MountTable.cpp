/*
 * Parses mountinfo text into entries and looks them up by device number or mount point. Each line
 * is split at blanks first and its fields unescaped afterwards, because an escaped blank in a path
 * must not split the field. Lines that lack the expected fields are left out. Entries keep the
 * order of the text, and both lookups depend on it.
 */
#include "clone/helper/MountTable.h"

#include <fstream>
#include <sstream>

namespace qvclone::helper {

namespace {

constexpr std::string_view kOptionalFieldsEnd = "-";
constexpr int kOctalEscapeDigits = 3;
constexpr int kOctalBase = 8;

// mountinfo writes a blank, tab, line feed and backslash in a path as "\ooo".
std::string unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure three more characters follow the backslash. "\040" gives 0, then 4,
        // then 4 * 8 + 0 = 32, a blank. A backslash without three octal digits is kept as it is.
        if (field[i] == '\\' && i + kOctalEscapeDigits < field.size()) {
            int value = 0;
            bool octal = true;
            for (int d = 1; d <= kOctalEscapeDigits; ++d) {
                const char c = field[i + d];
                if (c < '0' || c > '7') {
                    octal = false;
                    break;
                }
                value = value * kOctalBase + (c - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                i += kOctalEscapeDigits;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The views point into the line and are valid only as long as its text. Runs of blanks give no
// empty fields.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t end = line.find(' ', pos);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > pos)
            fields.push_back(line.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return fields;
}

// Fields: id, parent, major:minor, root, mount point, options, optional
// fields up to "-", then type, source and super-block options.
std::optional<MountTableEntry> parseLine(std::string_view line)
{
    constexpr size_t kFixedFields = 6;
    const auto fields = splitFields(line);
    // Six fixed fields, the "-", the type and the source make nine at least.
    if (fields.size() < kFixedFields + 3)
        return std::nullopt;
    // The search starts behind the fixed fields, so a mount point named "-" is not taken for the
    // separator. With one optional field the separator is at index 7, the type at 8 and the source
    // at 9.
    size_t separator = kFixedFields;
    while (separator < fields.size() && fields[separator] != kOptionalFieldsEnd)
        ++separator;
    // Also catches a line without a separator, where the index has run to the end.
    if (separator + 2 >= fields.size())
        return std::nullopt;
    MountTableEntry entry;
    entry.device = std::string(fields[2]);
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.fsType = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    return entry;
}

} // namespace

MountTable MountTable::parse(std::string_view text)
{
    MountTable table;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        // A last line without a line feed is parsed too.
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (auto entry = parseLine(text.substr(pos, stop - pos)))
            table.entries_.push_back(std::move(*entry));
        pos = stop + 1;
    }
    return table;
}

std::optional<MountTable> MountTable::read(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

// Prefers an entry that shows the file system from its root over one that shows a part of it, such
// as a bind mount; failing that, the first match. The pointer belongs to the table and must not
// outlive it.
const MountTableEntry* MountTable::findByDevice(std::string_view device) const
{
    const MountTableEntry* any = nullptr;
    for (const auto& entry : entries_) {
        if (entry.device != device)
            continue;
        if (entry.root == "/")
            return &entry;
        if (!any)
            any = &entry;
    }
    return any;
}

const MountTableEntry* MountTable::findByMountPoint(std::string_view mountPoint) const
{
    const MountTableEntry* found = nullptr;
    for (const auto& entry : entries_) {
        // Goes on after a match, because a later mount on the same point covers the earlier one.
        if (entry.mountPoint == mountPoint)
            found = &entry;
    }
    return found;
}

} // namespace qvclone::helper
