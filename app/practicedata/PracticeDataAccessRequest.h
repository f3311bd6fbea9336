#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the privileged practice-data helper is asked to do, read from its
// arguments and checked before anything is touched:
//
//     --tree <folder> [--tree <folder>] [--traverse <folder>]...
//
// A tree is made readable for the calling user throughout; a traverse folder
// only gets the right to pass through it. Every path is absolute and clean
// (no ".", "..", doubled or trailing "/"); trees lie inside one of the
// allowed roots (the practice-data volume's mount points), and each traverse
// folder is a parent of a tree. Links are refused later, when the folders are
// opened.
struct PracticeDataAccessRequest {
    static constexpr int kMaximumTrees = 2;

    QStringList trees;
    QStringList traverse;

    // The request, or none with *error telling why.
    static std::optional<PracticeDataAccessRequest> parse(const QStringList& arguments,
                                                          const QStringList& allowedRoots, QString* error);
    // True when `path` lies strictly inside `folder`, whole components compared.
    static bool isInside(const QString& path, const QString& folder);
};
