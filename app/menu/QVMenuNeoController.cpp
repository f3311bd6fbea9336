/*
 * Builds a row of checkable buttons under a label and keeps one of them selected. A click, or a
 * shortcut word from the intro page, ends in menuClicked, which sets the checked flags, then the
 * label, then emits the tag for the owner to act on. The selection lives in the buttons alone, and
 * selectedTag searches them for it. Going back to Home takes another path, which emits nothing.
 */
#include "app/menu/QVMenuNeoController.h"

#include "app/menu/MainPane.h"
#include "app/menu/QVMenuButtonNeo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

QVMenuNeoController::QVMenuNeoController(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 2);
    column->setSpacing(2);

    m_labelMenu = new QLabel(kProductName, this);
    m_labelMenu->setAlignment(Qt::AlignCenter);
    QFont title = m_labelMenu->font();
    title.setBold(true);
    m_labelMenu->setFont(title);
    column->addWidget(m_labelMenu);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    column->addLayout(row);
    m_buttonHome = addButton(tr("Home"), QStringLiteral("menu-home"), kMenuTagHome);
    m_buttonCloud = addButton(tr("Cloud"), QStringLiteral("menu-cloud"), kMenuTagCloud);
    m_buttonSpace = addButton(tr("Space"), QStringLiteral("menu-space"), kMenuTagSpace);
    m_buttonClone = addButton(tr("Clone"), QStringLiteral("menu-clone"), kMenuTagClone);
    m_buttonLocal = addButton(tr("Local"), QStringLiteral("menu-local"), kMenuTagLocal);
    m_buttonPrefs = addButton(tr("Preferences"), QStringLiteral("menu-prefs"), kMenuTagPreferences);
    // The order of the addButton calls above is the order on screen, since the row is filled from
    // the vector.
    for (QVMenuButtonNeo* button : m_buttons)
        row->addWidget(button);
    // Selected directly rather than through menuClicked: the label already shows the product name,
    // and no slot can be connected yet to hear a signal.
    m_buttonHome->setSelected(true);
    setFocusProxy(m_buttonHome);
}

QVMenuNeoController::~QVMenuNeoController()
{
    // The buttons outlive this object's own part while the window goes away,
    // and losing the focus then must not reach back into it.
    for (QVMenuButtonNeo* button : m_buttons)
        button->disconnect(this);
    m_buttons.clear();
}

QVMenuButtonNeo* QVMenuNeoController::addButton(const QString& title, const QString& glyph, int tag)
{
    auto* button = new QVMenuButtonNeo(title, glyph, tag, this);
    m_buttons.push_back(button);
    // The clicked signal comes from the user's action and not from setChecked, so setting the
    // selection in code cannot call menuClicked again.
    connect(button, &QToolButton::clicked, this, [this, button] { menuClicked(button); });
    return button;
}

QString QVMenuNeoController::labelText() const
{
    return m_labelMenu->text();
}

int QVMenuNeoController::selectedTag() const
{
    const auto selected = std::find_if(m_buttons.begin(), m_buttons.end(),
                                       [](const QVMenuButtonNeo* button) { return button->isSelected(); });
    return selected == m_buttons.end() ? 0 : (*selected)->tag();
}

QString QVMenuNeoController::titleForTag(int tag)
{
    switch (tag) {
    case kMenuTagCloud: return QStringLiteral("Cloud Backup");
    case kMenuTagSpace: return QStringLiteral("Space");
    case kMenuTagLocal: return QStringLiteral("Local Backup");
    case kMenuTagClone: return QStringLiteral("Clone");
    case kMenuTagPreferences: return QStringLiteral("Preferences");
    default: return kProductName;
    }
}

// The label names the pane shown: hovering or moving the keyboard focus over
// the entries changes nothing until one is chosen (each entry's tooltip and
// accessible name tell what it opens).
void QVMenuNeoController::showLabelFor(int tag)
{
    m_labelMenu->setText(titleForTag(tag));
}

void QVMenuNeoController::menuClicked(QVMenuButtonNeo* sender)
{
    // A checkable button flips its own state on a click, so clicking the selected entry has just
    // unchecked it. Setting every button here checks it again and unchecks the others.
    for (QVMenuButtonNeo* button : m_buttons)
        button->setSelected(button == sender);
    // Buttons and label are settled before the signal goes out, so a slot that asks for
    // selectedTag or labelText gets the new entry.
    showLabelFor(sender->tag());
    emit menuSelected(sender->tag());
}

void QVMenuNeoController::introSelection(const QString& button)
{
    QVMenuButtonNeo* target = button == QLatin1String("cloud") ? m_buttonCloud
                            : button == QLatin1String("local") ? m_buttonLocal
                            : button == QLatin1String("clone") ? m_buttonClone
                            : button == QLatin1String("space") ? m_buttonSpace
                                                               : nullptr;
    if (target)
        menuClicked(target);
}

void QVMenuNeoController::deselectAllButtons()
{
    m_labelMenu->setText(kProductName);
    for (QVMenuButtonNeo* button : m_buttons)
        button->setSelected(button == m_buttonHome);
}
