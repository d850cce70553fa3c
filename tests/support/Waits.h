#pragma once

// How long a test waits for something that must happen (a notice, a child
// process, a window becoming active): only a hung program takes that long, a
// loaded machine never does. A wait returns as soon as its condition holds,
// so a passing test never waits that long.
namespace testwait {
constexpr int HungMs = 60000;
}
