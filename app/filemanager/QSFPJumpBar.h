#pragma once

#include "app/filemanager/QSFPJumpBarLabel.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

// A path bar over a tree of nested menus: one segment per level of the
// selection, each showing the entry selected there; a click on a segment
// pops that level's menu up, and choosing an entry there selects the path to
// it. The tree is a QMenu (not owned): its entries are level 1, their
// submenus level 2, and so on; an index path takes one index per level
// (separators count). UI thread only.
class QSFPJumpBar : public QWidget, private QSFPJumpBarLabelDelegate {
    Q_OBJECT
public:
    static constexpr int kNormalHeight = 30;
    static constexpr int kNormalImageSize = 20;

    explicit QSFPJumpBar(QWidget* parent = nullptr);

    // A new tree selects (0) when nothing is selected yet, is restyled, and
    // the selection is reported; setting the same tree again does nothing.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    // Every entry's image at the bar's image size, through all submenus.
    void restyleMenu(QMenu* menu) const;

    QList<int> selectedIndexPath() const { return m_selectedIndexPath; }
    // Stores the path and reports it, whether it changed or not.
    void setSelectedIndexPath(const QList<int>& indexPath);
    // Selects the entry by the path to it; an entry outside the tree is ignored.
    void selectItem(QAction* item);
    QAction* itemAtIndexPath(const QList<int>& indexPath) const;
    QAction* selectedItem() const { return itemAtIndexPath(m_selectedIndexPath); }

    // The segments shown now, outermost first.
    QList<QSFPJumpBarLabel*> labels() const { return m_labels; }
    // Whether the bar is narrower than its segments need (they are shortened).
    bool isUnderIdealWidth() const { return m_underIdealWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void itemSelected(const QList<int>& indexPath);
    // An entry of one of the bar's menus is highlighted while the menu is open.
    void itemHighlighted(QAction* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenu* menuToPresentForLabel(QSFPJumpBarLabel* label) override;
    void labelReceivedClick(QSFPJumpBarLabel* label, const QList<int>& indexPath) override;
    void labelHighlightedItem(QSFPJumpBarLabel* label, QAction* item) override;

    QMenu* menuOfLevel(int level) const;
    void layoutLabels();
    void placeLabels();

    QPointer<QMenu> m_menu;
    QList<int> m_selectedIndexPath;
    QList<QSFPJumpBarLabel*> m_labels;
    bool m_underIdealWidth = false;
};
