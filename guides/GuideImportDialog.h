#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace db { class Connection; }

// Where a workbook's rows go.
struct GuideImportTarget {
    enum class Kind {
        ContactGuide,   // a contact-field or multi-value guide (InsertMultiGuide)
        PageGuide,      // a page column's guide (InsertMultiGuidePage, with the caption)
        Warehouse,      // the warehouse items (nGuide: name and comment)
    };
    Kind kind = Kind::ContactGuide;
    QString key;        // MultiGuide.FieldName of the guide
    QString typeName;   // the type the first data cell must fit ("varchar": any)
    QString caption;    // the page guide's caption
};

// The import of guide values from the first sheet of a workbook: column A of
// every row below the heading becomes a top-level value; for warehouse items
// column A is the name and column B the comment, the first row being the
// heading too. The user is told how many values were stored.
class GuideImportDialog : public QDialog, public SingleWindow<GuideImportDialog> {
    Q_OBJECT
public:
    explicit GuideImportDialog(QWidget* parent = nullptr);

    GuideImportTarget importTarget;
    // Run after a load: the opening window reloads its list.
    std::function<void()> onLoaded;

    // Loads `path` (bbYes and a double-click load the selected file); true
    // when the values were stored and the window closed.
    bool loadFile(const QString& path);
    void bbYesClick();

    QLabel* lblFile = nullptr;
    QTreeView* shellTreeView = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;

private:
    QFileSystemModel* m_files = nullptr;
};

namespace guides {

// Opens the import dialog modally on `target`; `reload` runs after a load.
// Every guide window's "Загрузить справочник из Excel" calls it.
void openLoadGuide(QWidget* owner, const GuideImportTarget& target, std::function<void()> reload);
// The warehouse item window's import into nGuide.
void openLoadWarehouseItems(QWidget* owner, std::function<void()> reload);
// The button every guide window shows for the import.
QPushButton* makeLoadGuideButton(QWidget* parent);

// The first two columns of the first sheet of a workbook, as texts, row by
// row from row 1. An .xls file is converted by the spreadsheet program first.
// Throws sheet::SpreadsheetError with the message to show.
QList<QStringList> readGuideWorkbook(const QString& path);

// What an import did, for the user.
struct GuideImportSummary {
    int added = 0;            // values stored
    int empties = 0;          // empty cells skipped
    int duplicates = 0;       // values the guide or an earlier row already held
    QStringList refusedRows;  // one line per row that was not stored, naming it and why
    // "Загружено значений: N." and what was skipped or refused.
    QString text() const;
};

// Stores the rows into the target in one transaction with one statement; the
// message to show when the first data value does not fit the guide's type
// (nothing is stored then), else empty. For a guide the first row is the
// heading; values are trimmed, and empty ones, ones the guide already holds
// (letter case aside) and ones longer than the guide holds are skipped, the
// rest stored. `summary`, when given, receives what was done.
QString importGuideRows(db::Connection& conn, const GuideImportTarget& target, const QList<QStringList>& rows,
                        GuideImportSummary* summary = nullptr);

} // namespace guides
