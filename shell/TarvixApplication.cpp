#include "shell/TarvixApplication.h"

#include "platform/db/DbError.h"
#include "shell/Abort.h"
#include "shell/untDMFunction.h"

#include <QDebug>

TarvixApplication::TarvixApplication(int& argc, char** argv, const QString& title) : QApplication(argc, argv)
{
    setApplicationName(title);
    setOrganizationName(QStringLiteral("DEZ Averud"));
}

bool TarvixApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAbort&) {
    } catch (const db::DbError& e) {
        if (e.connectionLost()) {
            TDMFunction::ZOTShowMessage(e.message());
            ::exit(1);
        }
        qWarning() << "database error:" << e.sqlState() << e.message();
    } catch (const std::exception& e) {
        qWarning() << "error:" << e.what();
    }
    return false;
}
