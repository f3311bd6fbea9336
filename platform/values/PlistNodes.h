#pragma once

// Conversion between our value model (QVariant) and libplist's node trees.
// Internal to PropertyList; nothing outside platform/values includes it.

#include <plist/plist.h>

#include <QString>
#include <QVariant>

#include <memory>

namespace platform::plistnodes {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

struct WriteOptions {
    // The XML form writes dates as text without a fraction of a second; cutting
    // it here makes every date lose it the same way (to the start of its second).
    bool wholeSecondDates = false;
    // XML 1.0 holds no control character but tab, line feed and carriage
    // return, and neither U+FFFE, U+FFFF nor half a surrogate pair: a string
    // or key with one is refused, as every XML reader would refuse the file.
    bool xmlCharactersOnly = false;
};

// The node tree for `value`, or null with `*problem` saying which value (by
// its path of keys and indexes) cannot be stored and why.
NodePtr fromVariant(const QVariant& value, const WriteOptions& options, QString* problem);

// The value of a node tree, or an invalid QVariant with `*problem` set.
QVariant toVariant(plist_t node, QString* problem);

} // namespace platform::plistnodes
