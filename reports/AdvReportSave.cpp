// The wizard's preview, its double click to the contact, the saving of
// wizard and free-SQL reports with their menu entry, and "Сохранить как...".
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportFreeSqlPage.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "reports/ReportMenu.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The preview's rows under the captions the user gave the columns.
class ArsPreviewModel : public db::ResultModel {
public:
    // The captions must be keyed by lower-case column name, because headerData() lower-cases the
    // name before the lookup.
    ArsPreviewModel(QHash<QString, QString> captions, QObject* parent)
        : db::ResultModel(parent), m_captions(std::move(captions))
    {
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Only the displayed header text is replaced, and only once a result is set; other roles
        // and the vertical header go to the base model. A column without a caption shows its own
        // name, so the free-SQL preview, which passes an empty hash, shows the names as the
        // statement returned them.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && result()) {
            const QString name = result()->columnName(section);
            return m_captions.value(name.toLower(), name);
        }
        return db::ResultModel::headerData(section, o, role);
    }

private:
    QHash<QString, QString> m_captions;
};

const QString arsSaved = QStringLiteral("Отчет '%1' успешно сохранен.");

} // namespace

// Builds the compiler's input from the row lists, not from the grids, so readGrids() has to run
// first, as bbShowClick() does.
advreport::Definition AdvReportWizardDialog::definition() const
{
    advreport::Definition d;
    for (const AliasRow& a : aliasRows)
        d.fields << advreport::FieldRow{a.pageName, a.fieldName, a.alias, a.guide};
    // Tables that are not chosen stay out of the compiled report, although saveReport() stores
    // them too.
    for (const TableRow& t : tableRows)
        if (t.chosen)
            d.chosenTables << t.name;
    for (const SumRow& r : sumRows)
        d.sums << advreport::SumRow{r.cycle, r.field1, r.op, r.field2, r.result};
    for (const GroupRow& r : groupRows)
        d.groups << advreport::GroupRow{r.cycle, r.field, r.operation, r.newName};
    // A copy is sorted, so the member list keeps its order. Rows with ids 3, 1, 2 reach the
    // compiler as 1, 2, 3, and rows with equal ids keep their relative order. saveReport() sorts
    // the same way, so the preview and the stored report have their conditions in one order.
    QList<LogicRow> logic = logicRows;
    std::stable_sort(logic.begin(), logic.end(), [](const LogicRow& a, const LogicRow& b) { return a.id < b.id; });
    for (const LogicRow& r : logic)
        d.logic << advreport::LogicRow{r.cycle, r.field1, r.op, r.field2, r.link};
    return d;
}

bool AdvReportWizardDialog::rbSQLValueChecked() const
{
    return rbSQLValue->isChecked();
}

// Fills the preview panel in one of two ways: a free-SQL report brings its own result, while a
// wizard report is compiled first and its work table is then read. Every early return comes before
// the grid is touched, so a failed attempt leaves the former preview in place.
void AdvReportWizardDialog::bbShowClick()
{
    readGrids();
    QString rowsSql;
    QHash<QString, QString> captions;
    if (rbSQLValue->isChecked()) {
        db::ResultPtr result;
        if (!advreport::freeSqlPreview(this, &result))
            return;
        auto* model = new ArsPreviewModel({}, this);
        // The preview can succeed without a result; the grid then gets a model with no result set,
        // and resultGridDoubleClicked() checks for that.
        if (result)
            model->setResult(result);
        // The grid is switched to the new model before the old one is deleted, so the view never
        // refers to a destroyed model.
        resultGrid->setModel(model);
        delete m_model;
        m_model = model;
        pnlS->show();
        return;
    } else {
        if (!pageChecks())
            return;
        // This has to happen before definition() copies the links for the compiler. The change is
        // made in logicRows itself, so a later save from the same rows stores the filled-in
        // connective as well.
        for (LogicRow& r : logicRows)   // an empty connective becomes the first one
            if (r.link.trimmed().isEmpty() && !m_linkNames.isEmpty())
                r.link = m_linkNames.first();
        showCycleRows();
        m_preview = advreport::compile(conn(), definition());
        if (!m_preview.ok) {
            shared::showMessage(m_preview.error);
            return;
        }
        // Keys are lower-cased to match the lookup in ArsPreviewModel::headerData().
        for (const advreport::Column& c : m_preview.columns)
            captions.insert(c.name.toLower(), c.caption);
        rowsSql = QStringLiteral("select * from %1").arg(QString::fromLatin1(advreport::workTable));
    }
    db::Query rows(conn(), rowsSql);
    try {
        rows.open();
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller; any other database error is shown here and
        // ends the preview.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return;
    }
    auto* model = new ArsPreviewModel(captions, this);
    model->setResult(rows.result());
    resultGrid->setModel(model);
    delete m_model;
    m_model = model;
    pnlS->show();
}

void AdvReportWizardDialog::sbCloseClick()
{
    pnlS->hide();
}

// Goes from the double-clicked row to a contact: finds the column that holds the contact id, reads
// the number, looks up its tree node and moves the main window there. No current row, no such
// column, no number in the cell or no tree link all end in the same message.
void AdvReportWizardDialog::resultGridDoubleClicked()
{
    const QString none = QStringLiteral("Нет привязки к карточке.");
    if (!m_model || !m_model->result() || !resultGrid->currentIndex().isValid()) {
        shared::showMessage(none);
        return;
    }
    int column = -1;
    // The leftmost matching column wins, since the loop stops once column is set. A name or
    // caption matches when it is exactly "#", "№" or id_contacts in any letter case; a caption
    // also matches when it merely contains one of the two signs, such as "Клиент №".
    for (int c = 0; c < m_model->columnCount() && column < 0; ++c) {
        const QString name = m_model->result()->columnName(c);
        const QString caption = m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        for (const QString& s : {name, caption})
            if (s == QLatin1String("#") || s == QStringLiteral("№") || s.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
                column = c;
        if (caption.contains(QStringLiteral("№")) || caption.contains(QLatin1Char('#')))
            column = c;
    }
    bool ok = false;
    // With no matching column the conversion is skipped and ok stays false, so the one test below
    // covers both a missing column and a cell that is not a whole number. A cell " 125 " gives
    // 125; an empty cell or "12a" is refused.
    const qint64 contact = column < 0 ? 0 : m_model->text(resultGrid->currentIndex().row(), column).trimmed().toLongLong(&ok);
    if (!ok) {
        shared::showMessage(none);
        return;
    }
    // One row is enough: a contact linked to several tree nodes is opened in just one of them.
    db::Query q(conn(), QStringLiteral("select id_tree from linksTreeContacts where id_contacts = :@id_contacts limit 1"));
    q.setParam(QStringLiteral("id_contacts"), contact);
    q.open();
    if (q.isEmpty()) {
        shared::showMessage(none);
        return;
    }
    if (!mainWindow())
        return;
    mainWindow()->treeFindContact(q.fieldByName(QStringLiteral("id_tree")).toInt());
    mainWindow()->treeFindLocalContact(contact);
    // A card on screen is refilled on that contact, on its first page.
    CardLink* card = mainWindow()->cardLink();
    if (!card || !card->exists() || !card->showing())
        return;
    mainWindow()->mainDBGridDblClick();
    // The card may be a top-level window itself or sit inside another one, so both cases are tried
    // for each top-level widget.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* window = top->objectName() == QLatin1String("frmContacts") ? top
                                                                            : top->findChild<QWidget*>(QStringLiteral("frmContacts"));
        auto* tabs = window ? window->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus")) : nullptr;
        if (!tabs || tabs->count() == 0)
            continue;
        // setCurrentIndex() emits currentChanged only when the index really changes. If the first
        // page is already current, the signal is emitted by hand so that its handlers still run
        // for the new contact.
        if (tabs->currentIndex() != 0)
            tabs->setCurrentIndex(0);
        else
            emit tabs->currentChanged(0);
    }
}

// Adds the report's head row and returns its generated id through `id`. The row starts as live and
// with Type 0; saveSqlReport() sets Type to 1 afterwards. A failed statement shows up as an
// exception, not as a false result. Both callers have a transaction open, so the row disappears
// again if a later step fails.
bool AdvReportWizardDialog::insertReportRow(int* id)
{
    db::Query q(conn(), QStringLiteral("insert into AdvReport (name, comment, id_user, date, \"delete\", Type) "
                                       "values (:@name, :@comment, :@id_user, current_date, 0, 0) returning id_advreport"));
    q.setParam(QStringLiteral("name"), edName->text().trimmed());
    q.setParam(QStringLiteral("comment"), edComment->text().trimmed());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    *id = q.fieldByName(QStringLiteral("id_advreport")).toInt();
    return true;
}

// Keeps the report's id, and with it its menu entry, while the definition is replaced: the head
// row is updated, AdvReportRealDelete is called for the id, and the caller then inserts all detail
// rows anew. It belongs inside the caller's transaction, before those inserts.
void AdvReportWizardDialog::rewriteReportRow(int id)
{
    db::Query u(conn(), QStringLiteral("update AdvReport set name = :@name, comment = :@comment where id_advreport = :@id"));
    u.setParam(QStringLiteral("name"), edName->text().trimmed());
    u.setParam(QStringLiteral("comment"), edComment->text().trimmed());
    u.setParam(QStringLiteral("id"), id);
    u.execSQL();
    db::Query d(conn(), QStringLiteral("exec AdvReportRealDelete :@id"));
    d.setParam(QStringLiteral("id"), id);
    d.execSQL();
}

// Returns the id of a report that already uses the name, or 0 when it is free. Outer spaces and
// letter case are ignored, so " Sales " clashes with "sales". Reports marked deleted do not count,
// while a null mark counts as live. `exceptId` lets a report keep its own name when saved again; 0
// is passed when there is no such report.
int AdvReportWizardDialog::liveReportNamed(db::Connection& c, const QString& name, int exceptId)
{
    db::Query q(c, QStringLiteral("select id_advreport from AdvReport where lower(btrim(name)) = lower(btrim(:@name)) "
                                  "and coalesce(\"delete\", 0) <> 1 and id_advreport <> :@except order by id_advreport limit 1"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("except"), exceptId);
    q.open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("id_advreport")).toInt();
}

// A report's menu item carries the negated report id: report 15 has item -15. The update is tried
// first, and the insert follows only when no row was hit, so saving again renames the entry and
// adds no second one.
void AdvReportWizardDialog::menuEntry(int reportId, const QString& name)
{
    db::Query q(conn(), QStringLiteral("update menu_item set item = :@name where id = :@id"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("id"), -reportId);
    if (q.execSQL() == 0) {
        // The insert uses the same :@name and :@id that were bound before the update, so the
        // parameters keep these names in both statements.
        q.setSQL(QStringLiteral("insert into menu_item (item, SortIndex, id_parent, id, IsFolder) values (:@name, 0, 0, :@id, 0)"));
        q.execSQL();
    }
}

// Writes a wizard report in a single transaction: head row, menu entry, then one set of detail
// rows per grid. Database errors are not caught here; they leave through the transaction guard and
// are shown by bbSaveClick(). The form's state changes only after the commit.
bool AdvReportWizardDialog::saveReport()
{
    readGrids();
    const QString name = edName->text().trimmed();
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести наименование отчета."));
        return false;
    }
    db::Transaction t(conn());
    int id = openReportId;
    // A new row is made when no report is open or when a copy is asked for (saveMode 1). With
    // report 15 open, saveMode 2 rewrites 15, while saveMode 1 inserts another row and leaves 15
    // as it was.
    if (openReportId <= 0 || saveMode == 1) {
        insertReportRow(&id);
    } else {
        rewriteReportRow(id);
    }
    menuEntry(id, name);
    // Binds the list by position: values[0] goes to :@v0, values[1] to :@v1 and so on, and the
    // report id to :@id. The order of a list must therefore follow the placeholder numbers, not
    // the order of the columns.
    auto insert = [&](const QString& sql, const QVariantList& values) {
        db::Query q(conn(), sql);
        q.setParam(QStringLiteral("id"), id);
        for (int i = 0; i < values.size(); ++i)
            q.setParam(QStringLiteral("v%1").arg(i), values[i]);
        q.execSQL();
    };
    // A rewritten report may have been a free-SQL one with Type 1, and rewriteReportRow() does not
    // touch that column.
    db::Query type(conn(), QStringLiteral("update AdvReport set Type = 0 where id_advreport = :@id"));
    type.setParam(QStringLiteral("id"), id);
    type.execSQL();
    for (const AliasRow& a : aliasRows)
        insert(QStringLiteral("insert into AdvTableField (PageName, PageNameRus, FieldName, FieldNameRus, AliasName, id_advreport) "
                              "values (:@v0, :@v1, :@v2, :@v3, :@v4, :@id)"),
               {a.pageName, a.pageNameRus, a.fieldName, a.fieldNameRus, a.alias});
    // Every table is stored with its chosen state as 1 or 0, so the choice is kept along with the
    // full list.
    for (const TableRow& r : tableRows)
        insert(QStringLiteral("insert into AdvReportTable (Name, NameRus, Type, id_advreport) values (:@v0, :@v1, :@v2, :@id)"),
               {r.name, r.nameRus, r.chosen ? 1 : 0});
    for (const FieldRow& f : fieldRows)
        insert(QStringLiteral("insert into AdvReportFieldCheck (RealTable, TableName, RealField, Field, Type, id_advreport, guide) "
                              "values (:@v0, :@v1, :@v2, :@v3, :@v4, :@id, :@v5)"),
               {f.realTable, f.tableName, f.realField, f.field, f.show ? 1 : 0, f.guide ? 1 : 0});
    for (const SumRow& r : sumRows)
        insert(QStringLiteral("insert into AdvTable1 (field1alias, IfingAlias, field2alias, FieldResAlias, intStep, id_advreport) "
                              "values (:@v0, :@v1, :@v2, :@v3, :@v4, :@id)"),
               {r.field1, r.op, r.field2, r.result, r.cycle});
    for (const GroupRow& r : groupRows)
        insert(QStringLiteral("insert into AdvTable2 (Fieldalias, FieldResAlias, FieldNewName, intStep, id_advreport) "
                              "values (:@v0, :@v1, :@v2, :@v3, :@id)"),
               {r.field, r.operation, r.newName, r.cycle});
    QList<LogicRow> logic = logicRows;
    std::stable_sort(logic.begin(), logic.end(), [](const LogicRow& a, const LogicRow& b) { return a.id < b.id; });
    // The operation :@v1 is used twice, for IfingAlias and for SaveIfing, so nine values fill ten
    // columns besides the report id.
    for (const LogicRow& r : logic)
        insert(QStringLiteral("insert into AdvTable3 (field1alias, IfingAlias, field2alias, LinksEng, Links, intStep, id_advreport, "
                              "CheckParam, CheckParamType, CheckGuideName, SaveIfing) "
                              "values (:@v0, :@v1, :@v2, :@v3, :@v4, :@v5, :@id, :@v6, :@v7, :@v8, :@v1)"),
               {r.field1, r.op, r.field2, r.linksEng, r.link, r.cycle, r.checkParam ? 1 : 0, r.checkParamType, r.checkGuideName});
    t.commit();
    // Set only after the commit, so a failed save does not leave the form pointing at a row that
    // was rolled back. Together with saveMode 2 below, it makes the next save rewrite this report.
    openReportId = id;
    shared::showMessage(arsSaved.arg(name));
    if (refreshReportList)
        refreshReportList(id);
    pendingSave = false;
    saveMode = 2;
    return true;
}

// Saves a free-SQL report: the input is checked first, then the head row, text, parameters and
// menu entry are written and the database function is made, all in one transaction. False means
// that a message was shown and nothing was stored.
bool AdvReportWizardDialog::saveSqlReport()
{
    readGrids();
    const QString name = edName->text().trimmed();
    for (const ParamRow& p : params) {
        if (p.par.trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Отсутствует один из параметров."));
            return false;
        }
        if (p.parName.trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Отсутствует имя одного из параметров."));
            return false;
        }
    }
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести наименование отчета."));
        return false;
    }
    // The id to overwrite, or 0 for a copy. With saveMode 2, sqlReportId 0 and openReportId 7 it
    // is 7; with saveMode 1 it is 0 whatever is open. The same value exempts the report from the
    // name check below, so saving under an unchanged name is accepted.
    const int own = saveMode == 1 ? 0 : (sqlReportId > 0 ? sqlReportId : openReportId);
    if (liveReportNamed(conn(), name, own) > 0) {
        shared::showMessage(QStringLiteral("Отчет с таким именем уже существует."));
        return false;
    }

    db::Transaction t(conn());
    int id = own;
    if (id <= 0) {
        insertReportRow(&id);
    } else {
        rewriteReportRow(id);
    }
    // A non-blank NameXP is kept, so saving again does not change it. Otherwise it becomes "xr"
    // followed by the 32 hex digits of a new UUID, which keeps the names of different reports
    // apart.
    db::Query q(conn(), QStringLiteral("update AdvReport set Type = 1, NameXP = coalesce(nullif(btrim(NameXP), ''), :@xp) "
                                       "where id_advreport = :@id"));
    q.setParam(QStringLiteral("xp"), QStringLiteral("xr") + QUuid::createUuid().toString(QUuid::Id128).toUpper());
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    QString text;
    // Each line gets its own CR LF, the last one included: "a\nb" is stored as "a\r\nb\r\n".
    for (const QString& line : memoSQL->toPlainText().split(QLatin1Char('\n')))
        text += line + QStringLiteral("\r\n");
    // :@id is still the value bound for the update above; only the text is added. It is stored as
    // UTF-8 bytes, not as a text value.
    q.setSQL(QStringLiteral("insert into AdvTable4 (id_advreport, SQLValue) values (:@id, convert_to(:@text, 'UTF8'))"));
    q.setParam(QStringLiteral("text"), text);
    q.execSQL();
    for (const ParamRow& p : params) {
        QString par = p.par;
        // All white space is removed, inside the name too, and a missing "@" is added: "date from"
        // becomes "@datefrom", and "@ d1" becomes "@d1".
        par.remove(QRegularExpression(QStringLiteral("\\s")));
        if (!par.startsWith(QLatin1Char('@')))
            par.prepend(QLatin1Char('@'));
        // The type is matched by name through the sort order, not in the where clause: a true
        // comparison sorts before a false one. A name that matches nothing therefore still yields
        // one of the listed types instead of no row.
        db::Query ft(conn(), QStringLiteral("select Field_Type_Sql from FIELD_TYPE where id in (1, 2, 3, 4, 11) "
                                            "order by (btrim(Field_Type_Name) = btrim(:@n)) desc, id limit 1"));
        ft.setParam(QStringLiteral("n"), p.parType);
        ft.open();
        QString type = ft.valueOrNull(QStringLiteral("Field_Type_Sql")).toString().trimmed();
        // "1" cannot serve as an SQL type name, so a parameter of this type is stored as
        // varchar(250).
        if (type == QLatin1String("1"))
            type = QStringLiteral("varchar(250)");
        db::Query ins(conn(), QStringLiteral("insert into AdvParSql (Par, ParName, ParType, id_advreport, CheckGuideName) "
                                             "values (:@Par, :@ParName, :@ParType, :@id, :@g)"));
        ins.setParam(QStringLiteral("Par"), par);
        ins.setParam(QStringLiteral("ParName"), p.parName);
        ins.setParam(QStringLiteral("ParType"), type);
        ins.setParam(QStringLiteral("id"), id);
        ins.setParam(QStringLiteral("g"), p.guidName);
        ins.execSQL();
    }
    menuEntry(id, name);
    // The function is made from the report id alone, so the text and the parameters must already
    // be written, and still within this transaction. A database error is caught here to give its
    // own message; a lost connection is passed on.
    try {
        db::Query make(conn(), QStringLiteral("select AdvReportMakeFunction(:@id)"));
        make.setParam(QStringLiteral("id"), id);
        make.open();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Не могу создать хранимую процедуру для отчета.\n"
                                                   "Возможно ее использует другой пользователь.\n")
                                    + shared::dbErrorText(e));
        return false;   // the guard rolls the whole save back
    }
    t.commit();
    // Both ids are set, so that the next save, from either kind of report, finds this row.
    sqlReportId = id;
    openReportId = id;
    // silentSave suppresses only this success message; refusals and errors are shown regardless.
    if (!silentSave)
        shared::showMessage(arsSaved.arg(name));
    if (refreshReportList)
        refreshReportList(id);
    pendingSave = false;
    saveMode = 2;
    return true;
}

// The Save button, also used by bbSaveAsClick() once its dialog is accepted. The form closes only
// after a successful save; on a refusal or a shown error it stays open with the user's input.
void AdvReportWizardDialog::bbSaveClick()
{
    silentSave = false;
    readGrids();
    bool saved = false;
    try {
        saved = rbSQLValue->isChecked() ? saveSqlReport() : saveReport();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    }
    if (saved) {
        pendingSave = false;
        close();
    }
}

void AdvReportWizardDialog::bbSaveAsClick()
{
    auto* saveAs = new SaveReportAsDialog(this);
    // The dialog deletes itself when exec() ends, so the pointer must not be used after that call.
    saveAs->setAttribute(Qt::WA_DeleteOnClose);
    saveAs->edName->setText(edName->text().trimmed());
    saveAs->edComment->setText(edComment->text().trimmed());
    // By now bbYesClick() has put the new name, the comment and saveMode 1 into the wizard, so the
    // ordinary save creates a new report.
    if (saveAs->exec() == QDialog::Accepted)
        bbSaveClick();
}

SaveReportAsDialog::SaveReportAsDialog(AdvReportWizardDialog* wizard)
    : QDialog(wizard), m_wizard(wizard)
{
    setObjectName(QStringLiteral("frmSaveForm"));
    setWindowTitle(QStringLiteral("Сохранить как..."));
    setMinimumSize(400, 200);
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Наименование"), this));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    l->addWidget(edName);
    l->addWidget(new QLabel(QStringLiteral("Комментарий"), this));
    edComment = new QLineEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    l->addWidget(edComment);
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    auto* bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    auto* bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    connect(bbYes, &QPushButton::clicked, this, &SaveReportAsDialog::bbYesClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
}

void SaveReportAsDialog::bbYesClick()
{
    m_wizard->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(edName->text().trimmed());
    m_wizard->findChild<QLineEdit*>(QStringLiteral("edComment"))->setText(edComment->text().trimmed());
    m_wizard->saveMode = 1;
    // 0 exempts no report, not even the one being copied, since the copy needs a name of its own.
    // On a clash the dialog stays open for another name. The wizard's own connection is used when
    // it has one, otherwise the main window's.
    if (AdvReportWizardDialog::liveReportNamed(m_wizard->dbConnection ? *m_wizard->dbConnection : mainWindow()->connection(), edName->text(), 0) > 0) {
        shared::showMessage(QStringLiteral("Отчет с таким именем уже существует."));
        return;
    }
    accept();
}

// Makes the wizard reachable both by its registered window name and from the main menu, with the
// same handler behind each, and then installs the report menu. The menu part is skipped when there
// is no main window or no such item.
void installAdvReportWindows()
{
    IMainWindow::registerWindow(QStringLiteral("AdvReportWizardDialog"), &AdvReportWizardDialog::mmCreateAdvReportClick);
    if (mainWindow())
        if (QAction* item = mainWindow()->menuItem(QStringLiteral("mmCreateAdvReport")))
            onTriggered(item, mainWindowWidget(), [] { AdvReportWizardDialog::mmCreateAdvReportClick(); });
    advreport::installReportMenu();
}
