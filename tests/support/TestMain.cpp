#include "platform/registry/Registry.h"
#include "tests/support/OfficeSuite.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// CTest counts a test as skipped by the mark printed here, and only for a test
// that skipped itself (GTEST_SKIP, for a program this machine lacks on
// purpose). GoogleTest also marks skipped every test of a suite whose set-up
// failed; such a test fails, with the set-up's reason above it.
class SkipMarks : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (info.result()->Skipped() && !(suite && suite->ad_hoc_test_result().Failed()))
            std::printf("TARVIX-SKIPPED %s.%s\n", info.test_suite_name(), info.name());
        std::fflush(stdout);
    }
};

} // namespace

// Every test process runs offscreen (but see TARVIX_SCREENS_DIR) with a settings store of its own.
int main(int argc, char** argv)
{
    // Pictures for people (TARVIX_SCREENS_DIR) are drawn on the screen given;
    // a test may give the offscreen screen a size of its own ("offscreen:...").
    if (qEnvironmentVariableIsEmpty("TARVIX_SCREENS_DIR")
        && !qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen:")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Files the programs keep in the user's data folder (logs, pictures,
    // exports) go to a folder of this process, never shared with another.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvix CRM"));
    QTemporaryDir settings;
    Registry::setFolder(settings.path());
    // The system's outside addresses point at a closed loopback port; tests
    // that need a peer start one on 127.0.0.1 and set the address themselves.
    Registry(QStringLiteral("Update")).writeString(QStringLiteral("VersionPage"), QStringLiteral("http://127.0.0.1:9/version.html"));
    Registry(QStringLiteral("Network")).writeString(QStringLiteral("DiscoveryAddress"), QStringLiteral("127.0.0.1:9"));
    Registry(QStringLiteral("Network")).writeString(QStringLiteral("DnsFallback"), QStringLiteral("127.0.0.1:9"));
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), QStringLiteral("http://127.0.0.1:9"));
    Registry(QStringLiteral("Calculator")).writeString(QStringLiteral("Address"), QStringLiteral("http://127.0.0.1:9"));
    // No test opens a window of the spreadsheet program: its starts are recorded.
    testoffice::recordStartsOfPrograms();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipMarks);
    return RUN_ALL_TESTS();
}
