#pragma once

#include "clone/engine/sync.h"
#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"

#include <string>
#include <vector>

namespace qvclone::test {

// A source and a target folder inside one fixture, and a run of the engine
// whose messages are kept for the test instead of going to standard error.
class MirrorPair {
public:
    MirrorPair()
    {
        makeDir(source());
        makeDir(target());
    }
    std::string source() const { return fixture_.path("source"); }
    std::string target() const { return fixture_.path("target"); }
    std::string src(const std::string& relative) const { return source() + "/" + relative; }
    std::string dst(const std::string& relative) const { return target() + "/" + relative; }
    std::string outside(const std::string& relative) const { return fixture_.path(relative); }

    mirror_report run(progress_cb progress = {}, size_t queueCapacity = 65535)
    {
        mirror_options options;
        options.queue_capacity = queueCapacity;
        options.log = [this](const std::string& line) { log.push_back(line); };
        return mirror(source(), target(), std::move(progress), options);
    }

    // The differences between the two trees; empty when the target mirrors the source.
    std::string differences(const OracleOptions& options = {}) const
    {
        return describeDifferences(source(), target(), options);
    }

    std::vector<std::string> log;

private:
    FixtureTree fixture_;
};

inline uint64_t operationCount(const mirror_report& report)
{
    const sync_counts& c = report.counts;
    return c.copied + c.meta_updated + c.removed + c.linked;
}

} // namespace qvclone::test
