#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// The path of the shown folder as a row of buttons, one per folder from the
// root down ("/" shown with the root's title); a click asks for that folder.
class BreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    explicit BreadcrumbBar(QString rootTitle, QWidget* parent = nullptr);

    void setPath(const std::optional<QString>& path);
    // The folders the buttons stand for, from the root.
    QStringList shownPaths() const;

signals:
    void folderClicked(const QString& path);

private:
    QString m_rootTitle;
    QHBoxLayout* m_layout;
    QStringList m_paths;
};
