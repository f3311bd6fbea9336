/*
 * Fills a temporary folder with a fixed table of files, each of its given size and made of one
 * repeated letter, and turns relative paths into absolute ones inside it. The folder goes when the
 * object is destroyed.
 */
#include "app/backup/tests/SelectionFixtureTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct FixtureFile {
    const char* path;
    int size;
};

const FixtureFile kFiles[] = {
    {"home/ann/Documents/Taxes/2024.pdf", 182000}, {"home/ann/Documents/Taxes/2025.pdf", 240500},
    {"home/ann/Documents/Letters/mum.odt", 12800},  {"home/ann/Documents/notes.txt", 900},
    {"home/ann/Documents2/draft.txt", 300},         {"home/ann/Pictures/Holiday/beach.jpg", 3400000},
    {"home/ann/Music/song.ogg", 5100000},           {"home/ann/Downloads/setup.iso", 700000},
    {"home/ann/.cache/thumbnail", 4000},            {"home/bob/Documents/cv.odt", 25000},
    {"media/ann/USB-STICK/Backups/old.tar", 900000},
};

bool writeFile(const QString& path, int size)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

} // namespace

SelectionFixtureTree::SelectionFixtureTree()
{
    m_valid = m_dir.isValid();
    // Once one write has failed, && skips the remaining ones and m_valid stays false. The
    // constructor does not report it otherwise, so callers learn of it through isValid().
    for (const FixtureFile& file : kFiles)
        m_valid = m_valid && writeFile(path(QString::fromLatin1(file.path)), file.size);
}

QString SelectionFixtureTree::path(const QString& relative) const { return m_dir.filePath(relative); }
