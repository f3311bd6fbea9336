/*
 * Gives a test its own temporary home, turns relative names into full paths inside it, and writes
 * and reads whole files there. Writing takes a relative name and returns the full path, which is
 * the form reading expects.
 */
#pragma once

#include "platform/testsupport/TemporaryHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// A temporary home with helpers to lay out small trees of files.
class FileFixture : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return m_home.filePath(relative); }

    QString writeFile(const QString& relative, const QByteArray& contents) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(full);
        file.write(contents);
        return full;
    }

    static QByteArray readFile(const QString& full)
    {
        QFile file(full);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    platform::testing::TemporaryHome m_home;
};
