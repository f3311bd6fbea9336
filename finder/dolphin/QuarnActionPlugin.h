#pragma once

#include <KAbstractFileItemActionPlugin>

#include <QVariantList>

class DolphinFinder;

// The "QuarnDrive" submenu in Dolphin's context menu of local items.
class QuarnActionPlugin : public KAbstractFileItemActionPlugin
{
    Q_OBJECT
public:
    QuarnActionPlugin(QObject *parent, const QVariantList &arguments);
    // For tests: the finder to ask and send through (not owned).
    QuarnActionPlugin(DolphinFinder *finder, QObject *parent);

    QList<QAction *> actions(const KFileItemListProperties &fileItemInfos, QWidget *parentWidget) override;

private:
    DolphinFinder *m_finder;
};
