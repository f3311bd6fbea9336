#pragma once

#include <QToolButton>

// One entry of the side menu: a glyph over its title, checked while its pane
// is the chosen one. It reports the mouse (or the keyboard focus) over it,
// so the menu can name the pane.
class QVMenuButtonNeo : public QToolButton {
    Q_OBJECT
public:
    QVMenuButtonNeo(const QString& title, const QString& glyphName, int tag, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

signals:
    void hovered(int tag);
    void unhovered(int tag);

protected:
    bool event(QEvent* event) override;

private:
    void applyGlyph();

    QString m_glyphName;
    int m_tag;
};
