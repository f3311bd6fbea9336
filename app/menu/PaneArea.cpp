/*
 * Keeps a map from pane kind to widget in step with a stacked widget that shows one of them. The
 * constructor registers the kinds, and pane() and showPane() rely on that: they use at(), which
 * throws for a kind that is not in the map. The current pane is remembered by kind, not by widget,
 * so it stays on show when its widget is exchanged.
 */
#include "app/menu/PaneArea.h"

#include "app/menu/PlaceholderPane.h"

#include <QStackedWidget>
#include <QVBoxLayout>

PaneArea::PaneArea(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // The widgets have no parent yet; addWidget() below hands them to the stack. LocalBackup gets
    // a bare widget without title or text.
    const std::pair<MainPane, QWidget*> placeholders[] = {
        {MainPane::Intro, new PlaceholderPane(tr("Home"), tr("Your backup at a glance."))},
        {MainPane::CloudBackup, new PlaceholderPane(tr("Cloud Backup"), tr("The state of the cloud backup."))},
        {MainPane::Space, new PlaceholderPane(tr("Space"), tr("Your files in the cloud space."))},
        {MainPane::LocalBackup, new QWidget},
        {MainPane::Clone, new PlaceholderPane(tr("Clone"), tr("Disk clones."))},
        {MainPane::Preferences, new PlaceholderPane(tr("Preferences"), tr("General preferences."))},
    };
    for (const auto& [kind, widget] : placeholders) {
        m_panes[kind] = widget;
        m_stack->addWidget(widget);
    }
    showPane(MainPane::Intro);
}

void PaneArea::setPane(MainPane kind, QWidget* widget)
{
    QWidget* old = m_panes[kind];
    const int index = m_stack->indexOf(old);
    // Inserting at the old widget's index pushes the old one up by one, so the order is unchanged
    // once it is gone. The new widget must be a different one, as the old one is deleted below.
    m_stack->insertWidget(index, widget);
    m_panes[kind] = widget;
    // Done before the old widget leaves, because the stack picks another page by itself when its
    // current one is removed.
    if (m_current == kind)
        m_stack->setCurrentWidget(widget);
    // removeWidget() takes the widget out without deleting it. Pointers obtained earlier from
    // pane() for this kind end here.
    m_stack->removeWidget(old);
    delete old;
}

QWidget* PaneArea::pane(MainPane kind) const
{
    return m_panes.at(kind);
}

void PaneArea::showPane(MainPane kind)
{
    m_current = kind;
    m_stack->setCurrentWidget(m_panes.at(kind));
}
