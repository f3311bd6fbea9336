#pragma once

#include "core/util/QVNeoFileSizeFormatter.h"

#include <QAbstractTableModel>
#include <QVariantList>

// The stored versions of one backed-up file, one row each in the order the
// service gave them: the file's name, the version's size, the file's path and
// the version's time.
class QRVersionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FilenameColumn, SizeColumn, PathColumn, DateModfiedColumn, ColumnCount };
    static inline const QString kVersionPathKey = QStringLiteral("version_path");
    static inline const QString kSizeKey = QStringLiteral("size");
    static inline const QString kTimestampKey = QStringLiteral("timestamp");

    explicit QRVersionsModel(QObject* parent = nullptr);

    void setVersions(const QString& filePath, const QVariantList& elements);
    QString versionsForFilepath() const { return m_filePath; }
    QVariantMap element(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString sizeText(const QVariantMap& element) const;

    QString m_filePath;
    QVariantList m_elements;
    QVNeoFileSizeFormatter m_fileSizeFormatter;
};
