#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

// Writes the screenshots into one folder, each as <name>.png, and remembers
// what it wrote (and what it could not).
class ScreenshotWriter {
public:
    enum class Theme { Light, Dark };

    explicit ScreenshotWriter(const QString& folder);

    // Sets the application's style and palette for the theme; widgets made
    // afterwards take them.
    static void applyTheme(Theme theme);
    static QString themeName(Theme theme);

    // Shows the widget and writes it once it looks the same twice in a row
    // (views that render in the background, like the PDF view, need that).
    bool write(const QString& name, QWidget* widget);
    bool write(const QString& name, const QImage& image);

    QStringList written() const { return m_written; }
    QStringList failed() const { return m_failed; }

private:
    QDir m_folder;
    QStringList m_written;
    QStringList m_failed;
};
