/*
 * Lets the user pick one database field out of the contact fields and those of a single card page.
 * The static choose() sets the page on a new dialog, loads the list, runs it modally and copies
 * out the result, so loading has to follow the page properties and precede exec(). The query
 * result lands in m_model, from which the apply button and a double click take the current row.
 * Accepting and cancelling both pass through done(), which stores the window's place and grid
 * layout.
 */
#include "reports/BlankFieldPickerDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/ActivityReportShared.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/TarvixApplication.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

BlankFieldPickerDialog::BlankFieldPickerDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmPageReportField"));
    setWindowTitle(QStringLiteral("Список полей"));
    setMinimumSize(200, 200);
    auto* lay = new QVBoxLayout(this);
    m_model = new actreport::CaptionedModel({{QStringLiteral("CurTable"), QStringLiteral("Таблица")},
                                             {QStringLiteral("Field_Name"), QStringLiteral("Поле")}},
                                            this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(listGrid, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    bbApply = new QPushButton(QStringLiteral("Применить"), this);
    bbApply->setObjectName(QStringLiteral("bbApply"));
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    bbExit->setObjectName(QStringLiteral("bbExit"));
    row->addWidget(bbApply);
    row->addWidget(bbExit);
    lay->addLayout(row);
    connect(bbApply, &QPushButton::clicked, this, [this] { runCommand([this] { bbApplyClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { bbApplyClick(); }); });
    // The default size is set before the stored place is restored; the other way round it would
    // overwrite the restored size.
    resize(400, 450);
    shared::restoreWindowPlace(this);
    TarvixApplication::centreWhenShown(this);
}

// The two outputs are written on OK alone; after a cancel the caller's strings stay as they were.
bool BlankFieldPickerDialog::choose(const QString& pageName, const QString& pageCaption, QString* fieldDb,
                                 QString* fieldScreen)
{
    auto* dialog = new BlankFieldPickerDialog;
    dialog->pageTable = pageName;
    dialog->pageTabCaption = pageCaption;
    dialog->prepareOnShow();
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (ok) {
        *fieldDb = dialog->chosenField;
        *fieldScreen = dialog->chosenScreen;
    }
    delete dialog;
    return ok;
}

void BlankFieldPickerDialog::prepareOnShow()
{
    // Contact ids are negated to keep them apart from page field ids in the union: id 7 in both
    // tables gives -7 and 7. part puts the contact fields first, abs(ID) orders each half, and a
    // null DeletePages counts as not deleted.
    db::Query q(session::connection(), QStringLiteral(
        "select ID, CurTable, Field, Field_Name from ("
        "select -f.id as ID, 'Контакты' as CurTable, '[Contacts].[' || trim(f.Field) || ']' as Field,"
        " f.Field_Name as Field_Name, 0 as part from Field_Name f"
        " union all"
        " select p.id, cast(:@PageCaption as varchar), '[' || trim(:@PageName) || '].[' || trim(p.Field) || ']',"
        " p.FieldRus, 1 from PageField p"
        " where lower(trim(p.PageName)) = lower(trim(:@PageName)) and coalesce(p.DeletePages, 0) <> 1"
        ") x order by part, abs(ID)"));
    q.setParam(QStringLiteral("PageName"), pageTable);
    q.setParam(QStringLiteral("PageCaption"), pageTabCaption);
    q.open();
    actreport::showResult(listGrid, m_model, q.result(), objectName(), &m_layoutRestored);
    if (m_model->rowCount() > 0)
        listGrid->setCurrentSourceRow(0);
}

int BlankFieldPickerDialog::rowCount() const
{
    return m_model->rowCount();
}

// Compares the full bracketed name exactly, case included; without a match the current row stays.
bool BlankFieldPickerDialog::setCurrentField(const QString& fieldDb)
{
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->value(r, QStringLiteral("Field")).toString() == fieldDb) {
            listGrid->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

void BlankFieldPickerDialog::bbApplyClick()
{
    const int row = listGrid->currentSourceRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Field has no caption in the constructor's column list, yet it is read from the model by its
    // query name.
    chosenField = m_model->value(row, QStringLiteral("Field")).toString();
    chosenScreen = m_model->value(row, QStringLiteral("CurTable")).toString() + QLatin1Char('.')
                   + m_model->value(row, QStringLiteral("Field_Name")).toString();
    accept();
}

void BlankFieldPickerDialog::done(int result)
{
    shared::saveWindowPlace(this);
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] {
        // Skips the save while the flag is unset, so a dialog closed before its list was loaded
        // does not replace the stored layout.
        if (m_layoutRestored)
            listGrid->saveLayout(objectName());
    });
    QDialog::done(result);
}
