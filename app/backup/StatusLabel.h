#pragma once

#include "app/backup/BackupStatusViewState.h"

#include <QLabel>

class QBoxLayout;
class QProgressBar;

// The text lines of the status views: word-wrapped, hidden while they have no text.
namespace statuslabel {

QLabel* create(const char* objectName, QWidget* parent);
// Shows the label with the text, or hides it when there is none.
void show(QLabel* label, const QString& text);
// A bolder, larger headline.
QLabel* headline(const char* objectName, double scale, QWidget* parent);

// The standard warning sign at the height of a line of the label's font, hidden.
QLabel* warningSign(const char* objectName, QWidget* parent);

// A status view's headline after its warning sign ("warningSign").
struct Headline {
    QLabel* text = nullptr;
    QLabel* warningSign = nullptr;
};
// Builds the headline into a row of its own at the end of the layout.
Headline addHeadlineRow(QBoxLayout* layout, const char* objectName, double scale, QWidget* parent);
// The view's headline; the warning sign shows with a warning view.
void showHeadline(const Headline& headline, BackupStatusView view);

// A progress bar out of `maximum` (0: a busy bar), or hidden.
void showProgress(QProgressBar* bar, bool shown, qint64 maximum, qint64 value);

} // namespace statuslabel
