#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class QSFPJumpBarLabel;

// What a segment asks of the bar it belongs to.
class QSFPJumpBarLabelDelegate {
public:
    virtual ~QSFPJumpBarLabelDelegate() = default;
    // The menu of the segment's level.
    virtual QMenu* menuToPresentForLabel(QSFPJumpBarLabel* label) = 0;
    // An entry was chosen: its index path relative to the presented menu.
    virtual void labelReceivedClick(QSFPJumpBarLabel* label, const QList<int>& indexPath) = 0;
    // An entry of the presented menu (or of one of its submenus) is highlighted.
    virtual void labelHighlightedItem(QSFPJumpBarLabel* label, QAction* item) = 0;
};

// One segment of the jump bar: the image and title of the entry selected at
// its level, and (unless it is the deepest) a separator after them. A click
// pops up the menu of its level with the selected entry under the pointer.
class QSFPJumpBarLabel : public QWidget {
    Q_OBJECT
public:
    // Left margin and gap between the segment's parts.
    static constexpr int kLabelMargin = 5;
    // Room the separator takes after a segment that is not the last.
    static constexpr int kSeparatorWidth = 7;

    QSFPJumpBarLabel(QSFPJumpBarLabelDelegate& delegate, QWidget* parent = nullptr);

    // The width a segment needs: margins (two with an image, one without),
    // the text's and the image's widths rounded up, and the separator unless
    // it is the last.
    static int idealWidth(bool hasImage, qreal textWidth, qreal imageWidth, bool lastLabel);

    void setItem(const QIcon& image, const QString& text);
    QString text() const { return m_text; }
    void setLastLabel(bool last);
    bool isLastLabel() const { return m_lastLabel; }
    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }
    void setIndexInLevel(int index) { m_indexInLevel = index; }
    int indexInLevel() const { return m_indexInLevel; }
    // The menu popped up while it is shown; none otherwise.
    QMenu* clickedMenu() const { return m_clickedMenu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The index path of an entry below a menu (through its submenus); empty
    // when it is not there.
    static QList<int> indexPathBelow(QAction* item, QMenu* menu);

    // Pops the level's menu up; returns once it closed.
    void presentMenu();
    // The entry chosen in the presented menu (it may lie in a submenu).
    void menuClicked(QMenu* presented, QAction* item);

protected:
    // While a menu is up: a click (or Return) on an entry that has a submenu
    // chooses that entry, which menus otherwise only open.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int imageSide() const;

    QSFPJumpBarLabelDelegate& m_delegate;
    QIcon m_image;
    QString m_text;
    bool m_lastLabel = false;
    int m_level = 0;
    int m_indexInLevel = 0;
    QMenu* m_clickedMenu = nullptr;
    QAction* m_parentChosen = nullptr;
    bool m_pressInMenu = false;
};
