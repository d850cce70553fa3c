// Runs a spreadsheet import with field creation as a client does once its
// window has started it: every column of the workbook's first sheet becomes
// a new field, every row a contact of the folder. The program signs in on
// the login USER as the CRM user CRM_USER with his password, as the login
// window does, and the import's own connection joins that session. Tests
// start it as a program of its own so that they can kill it part-way, as a
// user's client is killed.
//
//   import_runner HOST PORT USER PASSWORD DATABASE WORKBOOK FOLDER CRM_USER CRM_PASSWORD
//
// Prints "done" when the import ran to its end, else the error.
#include "contacts/ExcelImport.h"
#include "contacts/ExcelImportWorker.h"
#include "shell/LoginCore.h"
#include "shell/Session.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 10) {
        std::fprintf(stderr, "usage: import_runner HOST PORT USER PASSWORD DATABASE WORKBOOK FOLDER CRM_USER CRM_PASSWORD\n");
        return 2;
    }
    currentUserId = args.at(8).toInt();
    excelimport::ImportJob job;
    job.params.host = args.at(1);
    job.params.port = args.at(2).toInt();
    job.params.user = args.at(3);
    job.params.password = args.at(4);
    job.params.database = args.at(5);
    // The program's sign-in, held open for the run.
    db::Connection signedIn;
    try {
        signedIn.open(job.params);
        if (login::passwordWrong(signedIn, args.at(9), currentUserId)) {
            std::printf("wrong password\n");
            return 1;
        }
    } catch (const db::DbError& e) {
        std::printf("%s\n", e.message().toUtf8().constData());
        return 1;
    }
    const QString path = args.at(6);
    const excelimport::SheetData sheet = excelimport::sheetData(excelimport::loadWorkbook(path), 0);
    job.userId = currentUserId;
    job.folder = args.at(7).toInt();
    job.subFolders = true;
    job.record = true;
    job.source = excelimport::workbookDigest(path);
    job.sheetName = sheet.name;
    job.rowNumbers = sheet.rowNumbers;
    job.rows = sheet.rows;
    for (const excelimport::SheetColumn& c : sheet.columns)
        job.newFields << excelimport::NewField{c.position, c.heading, c.kind};
    excelimport::ImportWorker worker(std::move(job));
    QString outcome;
    QObject::connect(&worker, &excelimport::ImportWorker::finished, [&](bool, const QString& error) {
        outcome = error.isEmpty() ? QStringLiteral("done") : error;
    });
    worker.run();
    std::printf("%s\n", outcome.toUtf8().constData());
    return outcome == QLatin1String("done") ? 0 : 1;
}
