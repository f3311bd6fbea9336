#pragma once

#include <QWidget>

// Holds the place of a pane whose own widget is not built in yet: its title
// and one line about what will show there.
class PlaceholderPane : public QWidget {
    Q_OBJECT
public:
    PlaceholderPane(const QString& title, const QString& description, QWidget* parent = nullptr);
};
