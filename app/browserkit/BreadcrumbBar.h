#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;

// The path of the shown folder as a row of buttons, one per folder from the
// root down ("/" shown with the root's title); a click asks for that folder.
// Where the row is too narrow the outer folders give way first, so a deep
// path never widens the window.
class BreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    explicit BreadcrumbBar(QString rootTitle, QWidget* parent = nullptr);

    void setPath(const std::optional<QString>& path);
    // The folders the buttons stand for, from the root.
    QStringList shownPaths() const;
    QSize minimumSizeHint() const override;

signals:
    void folderClicked(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // One folder of the row: the separator before it (none for the first) and its button.
    struct Crumb {
        QWidget* separator = nullptr;
        QWidget* button = nullptr;
        int width() const;
        void setVisible(bool visible) const;
    };
    void fitCrumbs();

    std::vector<Crumb> m_crumbs;
    QString m_rootTitle;
    QHBoxLayout* m_layout;
    QStringList m_paths;
};
