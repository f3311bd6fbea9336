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

    // Where the window opens: its wanted size, made smaller where the screen's
    // free area is smaller (a 1280x800 screen has less than 820 pixels of
    // height to give), centred on that area.
    static QRect geometryOnScreen(QSize wanted, const QRect& available);

private:
    bool loadGuide();
    bool openInDesktopViewer();

    QPdfDocument* m_document = nullptr;
    bool m_loaded = false;
};
