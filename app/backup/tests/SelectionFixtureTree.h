#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A small computer in a temporary folder for the backup selection: a users'
// folder with two users' homes, a mount folder with one volume.
//   home/ann/Documents/{Taxes/{2024.pdf,2025.pdf},Letters/mum.odt,notes.txt}
//   home/ann/Documents2/draft.txt   home/ann/Pictures/Holiday/beach.jpg
//   home/ann/Music/song.ogg  home/ann/Downloads/setup.iso  home/ann/.cache/thumbnail
//   home/bob/Documents/cv.odt       media/ann/USB-STICK/Backups/old.tar
class SelectionFixtureTree {
public:
    SelectionFixtureTree();

    bool isValid() const { return m_valid; }
    QString path(const QString& relative) const;
    QString usersFolder() const { return path(QStringLiteral("home")); }
    QString home() const { return path(QStringLiteral("home/ann")); }
    QString volume() const { return path(QStringLiteral("media/ann/USB-STICK")); }
    QString mountFolder() const { return path(QStringLiteral("media/ann")); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
