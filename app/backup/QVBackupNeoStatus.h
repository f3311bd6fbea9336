#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <map>

// The files the backup service is uploading right now, one row per file:
// the file's icon and name, and a line with its progress, size and remaining
// time (QVSpaceNeoCell draws the row). The status panel feeds it from the
// Uploading information on each refresh; changes within one turn of the
// event loop are shown with one reset of the model. Rows are ordered by path.
class QVBackupNeoStatus : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kQVBackupStatusFilePath = QStringLiteral("filepath");
    static inline const QString kFileSizeKey = QStringLiteral("NSFileSize");

    using SizeFormatter = std::function<QString(double bytes)>;

    explicit QVBackupNeoStatus(SizeFormatter formatBinarySize, QObject* parent = nullptr);

    // Files at least this large show their progress; smaller ones only their size.
    void setPreferredChunkSize(quint64 bytes) { m_preferredChunkSize = bytes; }
    quint64 preferredChunkSize() const { return m_preferredChunkSize; }

    void setElement(const QString& filePath, const QVariantMap& entry);
    void removeAllElements();
    // Shows the pending changes at once.
    void reloadData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row's second line. An entry without usable progress numbers shows its size only.
    static QString subtitle(const QVariantMap& entry, quint64 preferredChunkSize, const SizeFormatter& formatSize);

private:
    void scheduleReload();

    SizeFormatter m_formatSize;
    quint64 m_preferredChunkSize = 0;
    std::map<QString, QVariantMap> m_pending;
    std::vector<QVariantMap> m_rows;
    QTimer m_reload;
};
