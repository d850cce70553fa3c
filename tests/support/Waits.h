#pragma once

// How long a test waits for something that must happen (a notice, a child
// process, a window becoming active, a receive to end): only a hung program
// takes that long, a machine loaded many times over never does (work of 15
// seconds took well over a minute there). A wait returns as soon as its
// condition holds, so a passing test never waits that long; it stays under
// the test runner's own limit, so a hang is reported as the wait that hung.
namespace testwait {
constexpr int HungMs = 240000;
}
