#pragma once

#include "shell/Abort.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QTemporaryDir>
#include <QVariantList>

class ImportDialogBase;

// The contacts workspace with workbooks written by the project's own writer.
class ImportsTest : public WorkspaceTest {
protected:
    // A one-sheet workbook: the first row the headings.
    QString writeBook(const QList<QVariantList>& rows, const QString& sheetName = QStringLiteral("Лист1"));
    // Runs a handler that may leave with the silent abort.
    template <typename F>
    void click(F&& f)
    {
        try {
            f();
        } catch (const EAbort&) {
        }
    }
    // Opens the workbook in the window and picks the folder.
    void load(ImportDialogBase* w, const QString& path, int folder);
    // Waits for a running import to end.
    void waitImport(ImportDialogBase* w);
    int count(const QString& sql) { return scalar(sql).toInt(); }

    QTemporaryDir dir;
    int files = 0;
};

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
