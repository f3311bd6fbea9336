#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

// One account: one user, one file space, one storage quota in bytes.
struct Account {
    std::int64_t id = 0;
    std::string username;
    std::int64_t quota = 0;
    std::int64_t created = 0; // seconds since 1970
    bool active = true;       // an inactive account is refused everywhere
    std::optional<std::int64_t> usedFigure; // set by an administrator: what "used" reports instead
};

} // namespace devserver
