#pragma once

#include "app/browserkit/BrowserItem.h"

#include <QIcon>
#include <QObject>
#include <QString>

// Where the browsers' item icons come from. iconFor() answers at once, on the
// UI thread, and never waits for a service: a source that learns more about an
// item later (a sync state, a preview) emits iconChanged() and is asked again.
class BrowserIconSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QIcon iconFor(const BrowserItem& item, int size) = 0;
    // Something happened to the item (an operation started or ended): look again.
    virtual void refresh(const QString& path) { Q_UNUSED(path) }
    // Every item may look different now (a setting changed).
    virtual void refreshAll() {}
    // Another folder is shown: work for items of the old one can be dropped.
    virtual void folderShown(const QString& path) { Q_UNUSED(path) }

signals:
    void iconChanged(const QString& path);
    void allIconsChanged();
};

// The icons of the desktop's theme by kind: a folder, a package, the file's
// MIME type; the root of a folder tree shows the home icon.
class ThemeIconSource : public BrowserIconSource {
    Q_OBJECT
public:
    using BrowserIconSource::BrowserIconSource;

    QIcon iconFor(const BrowserItem& item, int size) override;
    static QIcon kindIcon(const BrowserItem& item);
};
