// Runs a spreadsheet import with field creation as a client does once its
// window has started it: every column of the workbook's first sheet becomes
// a new field, every row a contact of the folder, signed in as user 1. Tests
// start it as a program of its own so that they can kill it part-way, as a
// user's client is killed.
//
//   import_runner HOST PORT USER PASSWORD DATABASE WORKBOOK FOLDER
//
// Prints "done" when the import ran to its end, else the error.
#include "contacts/ExcelImport.h"
#include "contacts/ExcelImportWorker.h"
#include "shell/Session.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: import_runner HOST PORT USER PASSWORD DATABASE WORKBOOK FOLDER\n");
        return 2;
    }
    currentUserId = 1;
    excelimport::ImportJob job;
    job.params.host = args.at(1);
    job.params.port = args.at(2).toInt();
    job.params.user = args.at(3);
    job.params.password = args.at(4);
    job.params.database = args.at(5);
    const QString path = args.at(6);
    const excelimport::SheetData sheet = excelimport::sheetData(excelimport::loadWorkbook(path), 0);
    job.userId = 1;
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
