#pragma once

// Keeps test programs off the developer's desktop. scripts/test runs every
// test in a private session bus with a temporary home and marks that with
// QV_TEST_SESSION=1. A test program started any other way (by hand, by ctest
// directly, from an IDE) would otherwise start services on the real session
// bus and write settings, keyring items and stores into the real home; so it
// runs itself again inside `dbus-run-session` (with the build's test bus
// configuration) and a fresh temporary home, which it removes afterwards.
// QV_TEST_SESSION=own asks for the same without a word: a program that starts
// and stops the one service of a session bus, or changes the settings its
// services read, then runs side by side with others of its kind.
namespace platform::testing {

// Returns -1 when the program already runs in a private session (go on and
// run the tests), else the exit status of the run in a private session.
int runInPrivateSessionUnlessInOne(int argc, char** argv);

} // namespace platform::testing
