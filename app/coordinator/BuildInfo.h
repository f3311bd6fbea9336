#pragma once

#include <QString>

// What the build says about this release; the numbers come from CMake.
namespace buildinfo {

// The version shown to people, e.g. "0.1".
QString shortVersion();
// This build's number as decimal text: newer builds have higher numbers.
QString bundleVersion();
// The build number of the clone application shipped with this release.
QString cloneVersion();

// Where the installed programs lie relative to the installation prefix, and
// the relative path from the prefix to the folder of the running program.
QString relativeBinDirectory();
QString relativeLibexecDirectory();
QString relativeDataDirectory();

} // namespace buildinfo
