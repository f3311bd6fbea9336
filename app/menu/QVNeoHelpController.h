#pragma once

#include <QWidget>

class QPdfDocument;

// The help window: the user guide shipped with the application (the PDF
// resource "QuarnHelp.pdf"), shown in the window itself where Qt's PDF view
// is available, otherwise handed to the desktop's PDF viewer. The guide is
// loaded once; later calls only bring the window to the front.
class QVNeoHelpController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kGuideResource = QStringLiteral(":/menu/QuarnHelp.pdf");

    explicit QVNeoHelpController(QWidget* parent = nullptr);

    // Loads the guide when needed and shows the window; false when the guide
    // is missing (nothing is shown then).
    bool showHelp();
    bool hasDocument() const { return m_loaded; }
    int documentPageCount() const;

private:
    bool loadGuide();
    bool openInDesktopViewer();

    QPdfDocument* m_document = nullptr;
    bool m_loaded = false;
};
