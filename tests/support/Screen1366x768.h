#pragma once

// A test process whose offscreen screen is 1366 x 768, the smallest screen
// the program is made for. Included by a test file, it sets the screen before
// the application starts (pictures drawn for people keep their own screen).
#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testscreen {

struct Screen1366x768 {
    std::string file = "/tmp/tarvix-screen-" + std::to_string(::getpid()) + ".json";
    Screen1366x768()
    {
        if (!qEnvironmentVariableIsEmpty("TARVIX_SCREENS_DIR"))
            return;
        std::ofstream(file) << R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                               R"( "logicalDpi": 96, "logicalBaseDpi": 96}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(file));
    }
    ~Screen1366x768() { std::remove(file.c_str()); }
};
inline Screen1366x768 screen;

} // namespace testscreen
