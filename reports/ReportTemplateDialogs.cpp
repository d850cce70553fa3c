// The two companions of the result window: the template file picker and the
// report's usage journal.
#include "reports/AdvReportResultWindow.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Folders always, files by the picker's extension rule.
class TplFileFilter : public QSortFilterProxyModel {
public:
    TplFileFilter(bool excel, bool openOffice, QObject* parent)
        : QSortFilterProxyModel(parent), m_excel(excel), m_openOffice(openOffice)
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // The view's index belongs to this proxy, but row and parent here are in source terms, so
        // they are resolved against the file system model directly. With another source model
        // there is no file name to test and the row is shown.
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs)
            return true;
        const QModelIndex index = fs->index(row, 0, parent);
        // Folders pass before the extension test, otherwise the user could not browse into them.
        return fs->isDir(index) || ReportTemplateDialog::fileListed(fs->fileName(index), m_excel, m_openOffice);
    }

private:
    bool m_excel, m_openOffice;
};

} // namespace

// Embeds a QFileDialog as an ordinary child widget and puts its own two buttons under it. A choice
// made inside the file view and one made with the button both set selectedPath and then go through
// bbYesClick.
ReportTemplateDialog::ReportTemplateDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTemplate"));
    setWindowTitle(QStringLiteral("Шаблон отчета"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Файл с шаблоном:"), this));
    const bool excel = shared::excelInstalled();
    const bool oo = shared::officeSuiteInstalled();
    shellTree = new QFileDialog(this, QString(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    shellTree->setObjectName(QStringLiteral("ShellTree"));
    // Must come before the proxy model and the button search below: a native dialog has neither a
    // Qt model to filter nor child widgets to hide.
    shellTree->setOption(QFileDialog::DontUseNativeDialog);
    // A QFileDialog is a top-level window by default; the Widget flag makes it sit in the layout.
    shellTree->setWindowFlags(Qt::Widget);
    shellTree->setFileMode(QFileDialog::ExistingFile);
    // The proxy is a child of the file dialog and is destroyed with it.
    shellTree->setProxyModel(new TplFileFilter(excel, oo, shellTree));
    shellTree->setNameFilters(nameFilters(excel, oo));
    // The dialog's own buttons are replaced by "Загрузить" and "Отмена".
    for (QPushButton* b : shellTree->findChildren<QPushButton*>())
        b->hide();
    l->addWidget(shellTree, 1);
    // Emitted when a file is accepted in the view itself, for instance by a double click.
    connect(shellTree, &QFileDialog::fileSelected, this, [this](const QString& file) {
        selectedPath = file;
        bbYesClick();
    });
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    buttons->addStretch();
    auto* bbYes = new QPushButton(QStringLiteral("Загрузить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    auto* bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    connect(bbYes, &QPushButton::clicked, this, [this] {
        const QStringList chosen = shellTree->selectedFiles();
        // value(0) gives an empty string when nothing is selected, where an index would assert.
        selectedPath = chosen.value(0);
        bbYesClick();
    });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 450);
}

// With only one of the two suites present just its own formats are listed, with both the two sets
// together. With neither there is no rule to apply and any file is listed.
bool ReportTemplateDialog::fileListed(const QString& fileName, bool excel, bool openOffice)
{
    const QStringList exts = excel && !openOffice   ? QStringList{".xlt", ".xls", ".xlsx"}
                             : openOffice && !excel ? QStringList{".ods"}
                             : excel && openOffice  ? QStringList{".xlt", ".xls", ".xlsx", ".ods"}
                                                    : QStringList();
    if (exts.isEmpty())
        return true;
    // The last dot counts: "plan.v2.xlsx" is tested as ".xlsx". A name without a dot is refused as
    // soon as there is a list of extensions.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && exts.contains(fileName.mid(dot));
}

// Repeats the four cases of fileListed in the file dialog's own syntax. A file has to pass both
// filters to be seen, so a new extension must be added in both places.
QStringList ReportTemplateDialog::nameFilters(bool excel, bool openOffice)
{
    if (excel && !openOffice)
        return {QStringLiteral("Excel (*.xlt *.xls *.xlsx)")};
    if (openOffice && !excel)
        return {QStringLiteral("OpenOffice Calc (*.ods)")};
    if (excel && openOffice)
        return {QStringLiteral("Шаблоны (*.xlt *.xls *.xlsx *.ods)")};
    return {QStringLiteral("* (*)")};
}

// Hands the path to the result window's template field and closes the dialog. The field is only
// filled in here; the file itself isn't opened.
void ReportTemplateDialog::bbYesClick()
{
    QString path = selectedPath.trimmed();
    // Quotation marks around a pasted path are dropped, as they would make both the folder test
    // and the path itself wrong.
    path.remove(QLatin1Char('"'));
    // A folder is no template: the dialog stays open for another choice.
    if (QFileInfo(path).isDir())
        return;
    // The result window is looked up at this moment and may no longer exist; the dialog then
    // closes without passing the path on.
    if (AdvReportResultWindow* result = AdvReportResultWindow::instance())
        result->edTemplate->setText(path);
    accept();
}

// Both dates start at today, so the journal opens with today's entries. The order at the end
// matters: the grid's columns come from the model that bbShowClick sets, and a saved column layout
// can only be applied once they exist.
ReportUsageJournalDialog::ReportUsageJournalDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTemplateJournal"));
    setWindowTitle(QStringLiteral("Журнал использования отчета"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(500, 200);
    auto* l = new QVBoxLayout(this);
    journalGrid = new GridView(this);
    journalGrid->setObjectName(QStringLiteral("Grid"));
    l->addWidget(journalGrid, 1);
    auto* bottom = new QHBoxLayout;
    l->addLayout(bottom);
    edDate1 = new QDateEdit(QDate::currentDate(), this);
    edDate1->setObjectName(QStringLiteral("edDate1"));
    edDate1->setCalendarPopup(true);
    edDate2 = new QDateEdit(QDate::currentDate(), this);
    edDate2->setObjectName(QStringLiteral("edDate2"));
    edDate2->setCalendarPopup(true);
    auto* bbShow = new QPushButton(QStringLiteral("Показать"), this);
    bbShow->setObjectName(QStringLiteral("bbShow"));
    auto* bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addWidget(edDate1);
    bottom->addWidget(edDate2);
    bottom->addWidget(bbShow);
    bottom->addStretch();
    bottom->addWidget(bbClose);
    connect(bbShow, &QPushButton::clicked, this, &ReportUsageJournalDialog::bbShowClick);
    // Goes through close() so that closeEvent stores the window's place and the column layout.
    connect(bbClose, &QPushButton::clicked, this, &QDialog::close);
    shared::restoreWindowPlace(this);
    bbShowClick();
    journalGrid->restoreLayout(QStringLiteral("frmTemplateJournal"));
}

// Reads the entries of the report open in the result window for the chosen days, both included.
// The left join keeps entries whose user is not in tUser, with an empty name.
void ReportUsageJournalDialog::bbShowClick()
{
    db::Query q(session::connection(), QStringLiteral(
        "select a.CurDate as \"Дата\", a.CurAction as \"Действие\", t.name as \"Пользователь\" "
        "from AdvReport_TemplateJourn a left join tUser t on t.id_user = a.id_user "
        "where a.id_AdvReport=:@id_advreport and a.CurDate>=:@Date1 and a.CurDate<:@Date2 order by a.CurDate, a.id"));
    AdvReportResultWindow* result = AdvReportResultWindow::instance();
    // Without a result window the id is 0 in place of a report's.
    q.setParam(QStringLiteral("id_advreport"), result ? result->openReportId : 0);
    q.setParam(QStringLiteral("Date1"), edDate1->date());
    // The upper bound is the next day, exclusive, so that entries with a time of day on the last
    // date count. For 1 to 3 March the statement takes CurDate from 1 March up to, but not
    // including, 4 March.
    q.setParam(QStringLiteral("Date2"), edDate2->date().addDays(1));
    q.open();
    auto* model = new db::ResultModel(this);
    model->setResult(q.result());
    journalGrid->setModel(model);
    // The old model goes only after the grid has the new one, so the view doesn't point at a
    // deleted model in between. Each click replaces the model this way, so they don't pile up
    // until the dialog is destroyed.
    delete m_model;
    m_model = model;
}

// Saves under the same layout name that the constructor restores from; the two must stay equal.
void ReportUsageJournalDialog::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    journalGrid->saveLayout(QStringLiteral("frmTemplateJournal"));
    QDialog::closeEvent(e);
}
