#pragma once

// The toy service's bus name: with a "-", as the real service names have.
inline constexpr char kToyServiceName[] = "com.veltranic.QuarnDrive-Vask.test.toy";
