/*
 * Turns widgets and images into PNG files in one folder and keeps a list of the names that were
 * saved and those that were not. The widget overload waits for the widget to settle, grabs it and
 * passes the image to the other overload, so the result of both is recorded in one place. The
 * theme is application-wide state and not part of a writer, so it has to be applied before the
 * widgets are created.
 */
#include "app/screenshots/ScreenshotWriter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QPalette>

#include "app/menu/InterfaceTheme.h"
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

constexpr int kSettleStepMs = 150;
constexpr int kSettleLimitMs = 5000;

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xee, 0xee, 0xec);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x99, 0x96));
    palette.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x15));
    // Setting a colour without a group sets it for all groups, so these disabled shades must come
    // after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return palette;
}

} // namespace

ScreenshotWriter::ScreenshotWriter(const QString& folder) : m_folder(folder)
{
    // Creates the folder itself, along with any missing parents.
    m_folder.mkpath(QStringLiteral("."));
}

void ScreenshotWriter::applyTheme(Theme theme)
{
    // The style is set before the palette because the light theme reads the standard palette from
    // the style now in force.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // As the application shows them: its legibility rules on top of the desktop's palette.
    QApplication::setPalette(InterfaceTheme::legiblePalette(theme == Theme::Dark ? darkPalette()
                                                                                 : QApplication::style()->standardPalette()));
}

QString ScreenshotWriter::themeName(Theme theme)
{
    return theme == Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

bool ScreenshotWriter::write(const QString& name, QWidget* widget)
{
    widget->show();
    QImage previous;
    QImage current = widget->grab().toImage();
    QElapsedTimer waited;
    waited.start();
    // The previous image starts out null, so a widget with a real picture gets at least one round
    // of events and a 150 ms pause before it can count as settled. One that keeps changing is
    // written as last grabbed once the limit has passed. The limit is checked between rounds, so
    // the wait can run slightly over.
    while (current != previous && waited.elapsed() < kSettleLimitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, kSettleStepMs);
        QThread::msleep(kSettleStepMs);
        QApplication::processEvents(QEventLoop::AllEvents, kSettleStepMs);
        previous = current;
        current = widget->grab().toImage();
    }
    return write(name, current);
}

bool ScreenshotWriter::write(const QString& name, const QImage& image)
{
    const QString file = name + QStringLiteral(".png");
    // A null image, as from a widget without a size, is recorded as a failure without trying to
    // save it.
    if (!image.isNull() && image.save(m_folder.filePath(file))) {
        m_written.append(file);
        return true;
    }
    m_failed.append(file);
    return false;
}
