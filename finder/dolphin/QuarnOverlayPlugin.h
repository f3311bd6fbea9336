#pragma once

#include <KOverlayIconPlugin>

class DolphinFinder;

// Dolphin's overlay icons for the items of sync folders; answers from the
// cache at once and tells Dolphin when a heartbeat changes an item.
class QuarnOverlayPlugin : public KOverlayIconPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.veltranic.QuarnDrive-Vask.OverlayIconPlugin" FILE "quarndrive-vask-overlay.json")
public:
    explicit QuarnOverlayPlugin(QObject *parent = nullptr);
    // For tests: the finder to answer from (not owned).
    QuarnOverlayPlugin(DolphinFinder *finder, QObject *parent);

    QStringList getOverlays(const QUrl &item) override;

private:
    void announce(const QStringList &paths);

    DolphinFinder *m_finder;
};
