#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <optional>

namespace qvclone::app {

// What the clone window shows of a task and of a running clone: pure
// functions of the stored values, so the window only applies them.
class TaskPresentation {
public:
    static const QString kNoVolume;

    // The editor's schedule line.
    static QString scheduleLine(const CloneTaskData& task);
    // The second line of a task's row: "<schedule>: <source> -> <target>".
    static QString rowDetail(const CloneTaskData& task);
    static QString descriptionLine(const CloneTaskData& task);
    // "Never" before the first clone; nothing when the stored text does not read.
    static std::optional<QString> lastCloneText(const CloneTaskData& task);
    static std::optional<QString> nextCloneText(const CloneTaskData& task);
    // Whether the task names both its volumes.
    static bool hasBothVolumes(const CloneTaskData& task);

    // A running clone's status line for a progress state, and whether its
    // bar shows a fraction (false: the bar only moves).
    struct Progress {
        QString status;
        bool determinate = true;
        double fraction = 0.0;
    };
    static std::optional<Progress> progress(int percent, int state);
};

} // namespace qvclone::app
