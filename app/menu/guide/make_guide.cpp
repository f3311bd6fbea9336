// Turns the user guide's HTML into the PDF the help window shows. Runs at
// build time: qv-make-guide GUIDE.html OUTPUT.pdf
#include "platform/cli/StandardOptions.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

namespace {
constexpr int kResolution = 300;
}

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-make-guide",
        "Turns the user guide's HTML into the PDF the help window shows.", "Run by the build; needs no display.",
        "GUIDE.html OUTPUT.pdf"};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    // Fonts need a GUI application; it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qv-make-guide: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    document.setHtml(QString::fromUtf8(source.readAll()));
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("QuarnDrive Vask"));
    writer.setResolution(kResolution);
    // No margins of the writer's own: the document's printing adds its page margins.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                     QPageLayout::Millimeter));
    document.print(&writer);
    return 0;
}
