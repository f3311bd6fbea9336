/*
 * Checks the interface, path and error names derived from a service name against a table with one
 * row for each name.
 */
#include "platform/bus/BusNames.h"

#include <gtest/gtest.h>

namespace busnames = platform::busnames;

TEST(BusNames, DeriveInterfacePathAndErrorFromTheServiceName)
{
    struct Case {
        const char* service;
        const char* interface;
        const char* path;
    };
    // Hyphens become underscores in both results; the path also turns dots into slashes and starts
    // with one.
    const Case cases[] = {
        {"com.veltranic.QuarnDrive-Vask.qbackup", "com.veltranic.QuarnDrive_Vask.qbackup",
         "/com/veltranic/QuarnDrive_Vask/qbackup"},
        {"com.veltranic.QuarnDrive-Vask.qsync", "com.veltranic.QuarnDrive_Vask.qsync",
         "/com/veltranic/QuarnDrive_Vask/qsync"},
        {"com.veltranic.QuarnDrive-Vask.qrestore", "com.veltranic.QuarnDrive_Vask.qrestore",
         "/com/veltranic/QuarnDrive_Vask/qrestore"},
        // Elements may not start with a digit in interfaces.
        {"org.example.2nd-service", "org.example._2nd_service", "/org/example/_2nd_service"},
    };
    for (const Case& c : cases) {
        const QString service = QString::fromLatin1(c.service);
        // The service name is printed on failure to tell which row it was, and EXPECT lets the
        // other rows run.
        EXPECT_EQ(busnames::interfaceName(service), QString::fromLatin1(c.interface)) << c.service;
        EXPECT_EQ(busnames::objectPath(service), QString::fromLatin1(c.path)) << c.service;
        // The error name needs no column: it is the interface plus ".Error", as in
        // "org.example._2nd_service.Error".
        EXPECT_EQ(busnames::errorName(service), QString::fromLatin1(c.interface) + ".Error") << c.service;
    }
}
