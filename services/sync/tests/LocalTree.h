/*
 * Writes single files into a local folder and reads a whole folder back as a map that tests can
 * compare with ==.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <map>

// The files of a local folder as the end-to-end tests compare them.
using Tree = std::map<QString, QByteArray>; // path below the folder -> contents

inline void writeLocal(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves only this function; the calling test runs on unless it checks for
    // fatal failures.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(contents), contents.size());
}

inline Tree localTree(const QString& folder)
{
    Tree tree;
    // Only files are listed, so an empty folder leaves no trace in the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            tree[path.mid(folder.size() + 1)] = file.readAll();
    }
    return tree;
}
