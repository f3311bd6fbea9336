#pragma once

#include "app/menu/MainPane.h"

#include <QWidget>

#include <map>

class QStackedWidget;

// The middle of the main window: one pane at a time, chosen by the side
// menu. Every pane starts as a placeholder; the panels of the backup, the
// file space and the preferences take their place with setPane().
class PaneArea : public QWidget {
    Q_OBJECT
public:
    explicit PaneArea(QWidget* parent = nullptr);

    // Puts `widget` in the pane's place (the area takes it over); the widget
    // that held the place before is deleted.
    void setPane(MainPane pane, QWidget* widget);
    QWidget* pane(MainPane pane) const;

    void showPane(MainPane pane);
    MainPane currentPane() const { return m_current; }

private:
    QStackedWidget* m_stack = nullptr;
    std::map<MainPane, QWidget*> m_panes;
    MainPane m_current = MainPane::Intro;
};
