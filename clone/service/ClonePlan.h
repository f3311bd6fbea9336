#pragma once

#include "clone/helper/HelperProtocol.h"

#include <optional>
#include <string>

namespace qvclone::service {

// What a clone is to do, decided before anything is written: whether it is
// refused, the type note for the helper, the erase (when there is one) and
// the copy. A clone here always copies files ("SYNC"); there is no block
// restore or snapshot route.
struct ClonePlanInput {
    std::string sourceUuid;
    std::string targetUuid;
    std::string sourceDevice;
    std::string targetDevice;
    std::string sourceKind;
    std::string targetKind;
    std::string sourceMountPoint;
    std::string targetMountPoint;
    bool incremental = false;
    // The target lies on the disk of "/" or of the service itself.
    bool targetProtected = false;
};

struct ClonePlan {
    // Set when the clone must not run; the text says why.
    std::optional<std::string> refusal;
    helper::HelperCommand type;
    std::optional<helper::HelperCommand> erase;
    helper::HelperCommand copy;

    static ClonePlan make(const ClonePlanInput& input);
    // Whether such a clone erases its target: a full one always, an
    // incremental one when the two file systems differ.
    static bool erases(bool incremental, const std::string& sourceKind, const std::string& targetKind);
};

} // namespace qvclone::service
