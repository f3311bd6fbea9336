#pragma once

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/service/tests/LoopDevice.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>
#include <string>

namespace qvclone::service::test {

// Two ext4 volumes on loop devices of the test's own, made in the calling
// process's own mount namespace (so none of its mounts is seen outside):
// "Photos", holding a small album and an fstab that names it, left
// unmounted; and "Spare", holding one old file, mounted at a folder of the
// fixture. Needs root; prepare() says why not where it cannot be done.
class LoopVolumePair {
public:

    explicit LoopVolumePair(const qvclone::test::FixtureTree& fixture);
    ~LoopVolumePair();

    // Empty when both volumes are ready; else the reason to skip.
    std::string prepare();

    // Fresh for every pair: tests that run at once never see each other's volumes by UUID.
    const std::string& sourceUuid() const { return sourceUuid_; }
    const std::string& targetUuid() const { return targetUuid_; }
    std::string sourceDir() const { return fixture_.path("source"); }
    std::string targetDir() const { return fixture_.path("target"); }
    const LoopDevice& source() const { return *source_; }
    const LoopDevice& target() const { return *target_; }

    static bool isMounted(const std::string& device);

private:
    bool fill();

    const qvclone::test::FixtureTree& fixture_;
    std::unique_ptr<LoopDevice> source_;
    std::unique_ptr<LoopDevice> target_;
    std::string sourceUuid_;
    std::string targetUuid_;
};

// The clone service program, serving on the given bus as its system bus.
class MirrorhostProgram {
public:
    static constexpr int kStartLimitMs = 20000;

    MirrorhostProgram(const QString& busAddress, const QString& program, const QString& helper);
    ~MirrorhostProgram();

    // Waits until the service owns its name on the connection's bus.
    static bool waitForName(const QDBusConnection& connection);

private:
    QProcess process_;
};

} // namespace qvclone::service::test
