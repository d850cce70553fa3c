#include "platform/registry/Registry.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test process runs offscreen with a settings store of its own.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvix CRM"));
    QTemporaryDir settings;
    Registry::setFolder(settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
