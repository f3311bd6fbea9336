#pragma once

#include <QHeaderView>

// The column headers of the browsers' lists: the style's own header, titles
// centred, a click sorts by the column.
class BrowserHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit BrowserHeaderView(QWidget* parent = nullptr);
};
