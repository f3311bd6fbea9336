#pragma once

class QLabel;
class QWidget;

namespace qvclone::app {

// The bold, larger heading that opens each page of the main window.
QLabel* makePageTitle(QWidget* parent);

} // namespace qvclone::app
