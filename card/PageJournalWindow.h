#pragma once

#include "shell/SingleWindow.h"
#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class ColumnMapModel;
class GridView;

namespace db { class Connection; class ResultModel; }

// The page journal ("Журнал для закладки"): one page's rows over all
// contacts, record dates in a period, newest first, with each row's contact.
// Stay-on-top, one at a time, freed when closed.
class PageJournalWindow : public QWidget, public SingleWindow<PageJournalWindow> {
    Q_OBJECT
public:
    explicit PageJournalWindow(QWidget* parent = nullptr);
    ~PageJournalWindow() override;

    // The journal menu's handler: creates the window when none exists, shows
    // the page asked for (reading it anew when another page was shown) and
    // brings the window forward.
    static PageJournalWindow* openWindow(int pageId);

    int journalPageId = 0;
    QString pageTable;          // the page table ("PageForCont3")
    QString pageTabCaption;
    bool readOnlyPage = false;
    int rowContactId = 0;
    QString pickedDateSql = QStringLiteral("-1");
    QString pickedDateText;
    QString oldCellValue;

    // Reads the page, its columns, the period and the layout, and the rows.
    void showPage(int pageId);
    // Reads the rows of the period again; false when the statement failed.
    bool openRows();
    // Takes the columns of a page field an administrator deleted out of the
    // grid (pagegrid::dropFieldColumns).
    void dropField(const QString& field);

    void bbSaveClick();        // "Применить"
    void bbNoneClick();        // "Выход"
    void tbAddHistoryClick();
    void tbDeleteHistoryClick();
    void tbClearClick();
    void tbCardClick();
    // The double click's cell action on the focused cell.
    void curDbGridDblClick();
    void startClickHyperColumn(int gridColumn);

    GridView* grid() const { return curDbGrid; }
    db::ResultModel* rows() const { return cdsSelectPages; }
    const QList<PageColumn>& columns() const { return m_columns; }
    const PageColumn* columnAt(int gridColumn) const;
    const PageColumn* column(const QString& dataField) const;
    QVariant cellValue(int sourceRow, const QString& dataField) const;
    qint64 currentRowId() const;
    bool setCurrentRowId(qint64 id);
    // The period in the date edits; invalid texts are put back to the defaults.
    QDate periodBegin();
    QDate periodEnd();
    static QDate defaultBegin() { return QDate(2000, 1, 1); }
    static QDate defaultEnd() { return QDate::currentDate().addDays(1); }

    // Runs the modal windows of the journal (date dialog, long-text editor,
    // guide window, contact picker); tests answer them in place of a person.
    static std::function<int(QDialog* dialog)> runDialog;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildColumns();
    void applyEditors();
    void loadPeriod();
    void savePeriodAndLayout();
    QString layoutKey() const;
    void gridCellEdited(int sourceRow, int gridColumn, const QVariant& newValue);
    pagecell::PageRow pageRow(int sourceRow) const;
    int rowContact(int sourceRow) const;
    void reopenAt(qint64 id, bool swallowErrors);

    void dateCell(const PageColumn& c, int sourceRow);
    void memoCell(const PageColumn& c, int sourceRow);
    void guideCell(const PageColumn& c, int sourceRow);
    void contactCell(int sourceRow);
    void attachFile(const PageColumn& c, int sourceRow);
    void openFile(const PageColumn& c, int sourceRow);

    db::Connection& m_cn;
    QList<PageColumn> m_columns;
    QLabel* pnlTop = nullptr;
    QToolButton* tbAddHistory = nullptr;
    QToolButton* tbDeleteHistory = nullptr;
    QToolButton* tbClear = nullptr;
    QToolButton* tbCard = nullptr;
    GridView* curDbGrid = nullptr;
    db::ResultModel* cdsSelectPages = nullptr;
    ColumnMapModel* m_shown = nullptr;
    QLineEdit* jvDeBegin = nullptr;
    QLineEdit* jvDeEnd = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    bool m_closing = false;
    bool m_dblClickBound = true;
};


// Registers the journal with the main window's journal menu.
void installPageJournal();

// Named strings of the journal.
extern QString strsPJCaption, strsPJPage, strsPJWrongPeriod, strsPJNoContactForRow, strsPJFieldNotFound,
    strsPJDeleteRecord, strsPJDeleteCaption;
