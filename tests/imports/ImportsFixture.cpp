/*
 * Builds the workbooks and drives the dialog steps that the import tests share. A test writes a
 * book, loads it into a window, starts the import itself and then waits for it to end.
 */
#include "tests/imports/ImportsFixture.h"

#include "contacts/ImportCreatingFieldsDialog.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/Abort.h"
#include "tests/support/Waits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

QString ImportsTest::writeBook(const QList<QVariantList>& rows, const QString& sheetName)
{
    sheet::Workbook book;
    sheet::Sheet sh;
    sh.name = sheetName;
    // A null cell is left out of the sheet; row 0 holds the headings.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (!rows.at(r).at(c).isNull())
                sh.setValue(c, r, rows.at(r).at(c));
    book.sheets << sh;
    const QString path = dir.filePath(QStringLiteral("book%1.xlsx").arg(++files));
    sheet::writeXlsx(book, path);
    return path;
}

void ImportsTest::load(ImportDialogBase* w, const QString& path, int folder)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(w->openTreeList());
    w->feEdit->setText(path);
    w->excelConnect(0);
    w->dbLCBTree->setCurrentIndex(w->dbLCBTree->findData(folder));
    ASSERT_EQ(w->targetFolder(), folder);
}

void ImportsTest::waitImport(ImportDialogBase* w)
{
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->importRunning(); }, testwait::hungMs));
}
