/*
 * Offers the application's options as buttons, and as menu actions through addOptions(), both
 * built from one table. Every click ends in menuPreferencesClicked(), which packs the option's tag
 * into a map and emits it for the application to act on. Start at login is a checkbox outside the
 * table, so it appears only in the pane.
 */
#include "QVQuarnPreferencesNeo.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Option {
    int tag;
    const char* title;
    const char* objectName;
};
// The order is the display order in both places. A new row adds a button and a menu action at
// once, but its tag must also be handled by whoever receives optionsRequested.
const Option kOptions[] = {
    {QVQuarnPreferencesNeo::kPreferences, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "Preferences…"), "preferencesAction"},
    {QVQuarnPreferencesNeo::kWelcome, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "Welcome Guide…"), "welcomeAction"},
    {QVQuarnPreferencesNeo::kHelp, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "Help"), "helpAction"},
    {QVQuarnPreferencesNeo::kAbout, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "About QuarnDrive Vask"), "aboutAction"},
    {QVQuarnPreferencesNeo::kDisconnect, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "Disconnect…"), "disconnectAction"},
    {QVQuarnPreferencesNeo::kQuit, QT_TRANSLATE_NOOP("QVQuarnPreferencesNeo", "Quit QuarnDrive Vask"), "quitAction"},
};

} // namespace

QVQuarnPreferencesNeo::QVQuarnPreferencesNeo(const QString& version, const QString& build, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QVQuarnPreferencesNeo"));
    auto* layout = new QVBoxLayout(this);
    for (const Option& option : kOptions) {
        auto* button = new QPushButton(tr(option.title));
        button->setObjectName(QString::fromLatin1(option.objectName));
        // optionControl() finds the control by this property.
        button->setProperty("tag", option.tag);
        connect(button, &QPushButton::clicked, this, [this, tag = option.tag] { menuPreferencesClicked(tag); });
        layout->addWidget(button);
    }
    m_startAtLogin = new QCheckBox(tr("Start QuarnDrive Vask at login"));
    m_startAtLogin->setObjectName(QStringLiteral("startAtLoginCheckbox"));
    m_startAtLogin->setProperty("tag", kStartAtLogin);
    // Listens to clicked and not toggled, so setting the box from code to match the real state
    // does not send a request.
    connect(m_startAtLogin, &QCheckBox::clicked, this, [this] { menuPreferencesClicked(kStartAtLogin); });
    layout->addSpacing(layout->spacing() * 2);
    layout->addWidget(m_startAtLogin);
    layout->addStretch();
    // Both values are filled in at once, so a percent sign in the version is not taken for a
    // placeholder: "1.2" and "34" give "Version 1.2 - Build 34".
    m_version = new QLabel(QStringLiteral("Version %1 - Build %2").arg(version, build));
    m_version->setObjectName(QStringLiteral("labelVersion"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_version);
}

QWidget* QVQuarnPreferencesNeo::optionControl(int tag) const
{
    for (QWidget* control : findChildren<QWidget*>()) {
        // A child without the property reads as 0, which is none of the option tags.
        if (control->property("tag").toInt() == tag)
            return control;
    }
    return nullptr;
}

void QVQuarnPreferencesNeo::menuPreferencesClicked(int tag)
{
    QVariantMap userInfo{{kMenuItemKey, tag}};
    // The box has already changed when its click arrives, so this is the state asked for: ticking
    // it sends menuItem 25 with status 1.
    if (tag == kStartAtLogin)
        userInfo.insert(kStatusKey, m_startAtLogin->isChecked() ? 1 : 0);
    emit optionsRequested(userInfo);
}

void QVQuarnPreferencesNeo::addOptions(QMenu* menu, QVQuarnPreferencesNeo* target)
{
    for (const Option& option : kOptions) {
        // Disconnect and Quit each get a separator above them, setting them apart from the
        // harmless options.
        if (option.tag == kQuit || option.tag == kDisconnect)
            menu->addSeparator();
        // `target` is also the connection's context, so an action left in a menu does nothing once
        // the pane is gone.
        QAction* action = menu->addAction(tr(option.title), target,
                                          [target, tag = option.tag] { target->menuPreferencesClicked(tag); });
        action->setObjectName(QString::fromLatin1(option.objectName));
    }
}
