#pragma once

#include "app/menu/AccountLinks.h"

#include <QLabel>

// A text that works as a link: it takes the hover colour under the mouse (or
// while it has the keyboard focus), and a click, Return or Space activates
// it. What it then does is chosen by its tag; the panel that owns it carries
// the action out. Colours come from the palette: the link colour at rest,
// the text colour under the mouse, so both light and dark themes hold.
class QVSelectableNeoTextField : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit QVSelectableNeoTextField(const QString& text = QString(), int tag = kLinkTagAccount,
                                      QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The action of this label's tag.
    virtual LinkAction action() const;
    bool isHovered() const { return m_hovered; }

    // Activates the link as a click does; nothing while disabled.
    void activate();

signals:
    void actionRequested(LinkAction action);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    int m_tag = kLinkTagAccount;
    bool m_hovered = false;
};
