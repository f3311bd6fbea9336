#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the clone agent tells the user about a clone event: the desktop
// notification's title (the task's name, or the tool's when the event names
// none) and text, from the event's map. Nothing for an event without a map.
namespace cloneeventtexts {

enum class Event { Started, Completed, Stopped, Failed };

struct Text {
    QString identifier;
    QString title;
    QString body;
};

std::optional<Text> textFor(Event event, const QVariantMap& info);

} // namespace cloneeventtexts
