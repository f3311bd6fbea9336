#pragma once

#include <QString>

// Local file work of the file space: copies that never overwrite and never
// follow a link, moves that make the target's folder, removals. Each returns
// whether it did what it says; none throws. Stateless, any thread.
namespace QSNeoLocalItems {

// Copies a file, link or whole folder to `target`, which must not exist.
bool copyItem(const QString& source, const QString& target);
// Moves an item to `target` (which must not exist), making its folder first.
bool moveItem(const QString& source, const QString& target);
// Removes a file, link or folder with its contents (a link's target stays).
bool removeItem(const QString& path);

} // namespace QSNeoLocalItems
