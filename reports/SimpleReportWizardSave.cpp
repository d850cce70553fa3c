// The simple report wizard's loading, saving and running.
#include "platform/db/Query.h"
#include "reports/Log.h"
#include "reports/SimpleReportResultDialog.h"
#include "reports/SimpleReportWizardWindow.h"
#include "reports/SimpleReportListWindows.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QLineEdit>
#include <QSet>
#include <QTableWidget>

// Shows the single wizard window for a report; reportId -1 stands for a report that has no
// database id yet. A fresh window gets its id and texts before show(), because its first
// showEvent() runs load(), which reads by openReportId. An existing window takes over the new
// report when the id differs, and also when the id is -1, since two new reports share that id and
// cannot be told apart. Otherwise it only comes to the front with its edits kept.
SimpleReportWizardWindow* SimpleReportWizardWindow::openWindow(int reportId, const QString& name, const QString& comment)
{
    SimpleReportWizardWindow* w = SimpleReportWizardWindow::instance();
    if (!w) {
        w = new SimpleReportWizardWindow;
        w->openReportId = reportId;
        w->edName->setText(name.trimmed());
        w->edComment->setText(comment.trimmed());
    } else if (w->openReportId != reportId || reportId == -1) {
        // Another report: the changes of the one shown are saved first (or
        // dropped), then the other one is read; rows never go under another id.
        if (!reportSaved
            && askUser(QStringLiteral("Сохранить изменения в отчете \"%1\"?").arg(w->edName->text().trimmed()),
                              MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Мастер простых отчетов")) == Answer::Ok
            && !w->saveReportInBase())
            abortSilently();
        // A Cancel answer above also arrives here, and load() then replaces the edits that were
        // not saved. The id has to change before load(), which queries by it. Qt counts a
        // minimized window as visible, so that one is reloaded too.
        w->openReportId = reportId;
        w->edName->setText(name.trimmed());
        w->edComment->setText(comment.trimmed());
        if (w->isVisible())
            w->load();
    }
    // show() alone would leave a minimized window minimized.
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Reads the operators, the field tree and the conditions of openReportId into operatorList,
// treeRows and conditionRows, then redraws both views. These lists are the working copy: the
// widgets are rebuilt from them, and saveReportInBase() takes fields and conditions from them and
// not from the widgets. Whatever they held before is lost.
void SimpleReportWizardWindow::load()
{
    db::Connection& conn = session::connection();
    // Trimmed, because saveReportInBase() looks up each condition's trimmed operator here with an
    // exact comparison. The grid's operator drop-down offers the same list.
    operatorList.clear();
    db::Query ops(conn, QStringLiteral("select * from FILTERS_IFING order by id"));
    for (ops.open(); !ops.eof(); ops.next())
        operatorList << ops.fieldByName(QStringLiteral("ifing")).toString().trimmed();

    // The order of the rows matters: showTree() puts a field under the table row that came last
    // before it, and each tree item keeps its row's index in treeRows.
    db::Query tree(conn, QStringLiteral("exec REPORT_TREE :@Id_user, :@id_report"));
    tree.bind(QStringLiteral("Id_user"), currentUserId).bind(QStringLiteral("id_report"), openReportId).open();
    treeRows.clear();
    for (; !tree.eof(); tree.next()) {
        ReportFieldTreeRow r;
        r.id = tree.fieldByName(QStringLiteral("id")).toInt();
        r.parentId = tree.fieldByName(QStringLiteral("ParentId")).toInt();
        r.fieldRus = tree.fieldByName(QStringLiteral("FieldRus")).toString();
        r.fieldEng = tree.fieldByName(QStringLiteral("FieldEng")).toString();
        r.pageNameEng = tree.fieldByName(QStringLiteral("PageNameEng")).toString();
        // Three states: -1 for NULL, 0 for off and 1 for on. Only 1 is drawn as ticked and saved
        // as an output field.
        const QVariant v = tree.fieldByName(QStringLiteral("VisibleInReport"));
        r.visible = v.isNull() ? -1 : (db::flagValue(v) ? 1 : 0);
        r.handleGuide = tree.flag(QStringLiteral("HandleGuide"));
        r.operRus = tree.fieldByName(QStringLiteral("Oper_Rus")).toString();
        r.operEng = tree.fieldByName(QStringLiteral("Oper_eng")).toString();
        treeRows << r;
    }
    // A table is ticked when every one of its fields is an output field.
    for (ReportFieldTreeRow& t : treeRows) {
        if (!t.isTable())
            continue;
        // Starts as false so that a table without fields stays unticked; the first field found
        // turns it to true, and a field at -1 ends the search with false.
        bool all = false;
        for (const ReportFieldTreeRow& f : treeRows)
            if (!f.isTable() && f.parentId == t.id) {
                all = true;
                if (f.visible == -1) {
                    all = false;
                    break;
                }
            }
        if (all)
            t.visible = 1;
    }

    // The inner join turns the stored operator id into its text, and it leaves out a condition
    // whose id has no row in FILTERS_IFING.
    db::Query rows(conn, QStringLiteral(
        "select rb.LeftBracked, rb.LeftOperation, fi.Ifing as Operation, rb.RightOperation, rb.RightBracked, "
        "rb.LinksOperation, rb.LeftTable, rb.LeftField, rb.RightTable, rb.RightField, rb.SQL_LABEL, rb.Left_guide, "
        "rb.Right_guide from Report_Blanks rb join FILTERS_IFING fi on fi.id = rb.ifing "
        "where rb.id_reportname = :@id_reportname order by rb.id"));
    rows.bind(QStringLiteral("id_reportname"), openReportId).open();
    conditionRows.clear();
    for (; !rows.eof(); rows.next()) {
        auto text = [&](const char* name) { return rows.fieldByName(QString::fromLatin1(name)).toString(); };
        ReportConditionRow c;
        c.leftBracked = text("LeftBracked");
        c.leftOperation = text("LeftOperation");
        c.operation = text("Operation").trimmed();
        c.rightOperation = text("RightOperation");
        c.rightBracked = text("RightBracked");
        c.linksOperation = text("LinksOperation");
        c.leftTable = text("LeftTable");
        c.leftField = text("LeftField");
        c.rightTable = text("RightTable");
        c.rightField = text("RightField");
        c.sqlLabel = text("SQL_LABEL");
        c.leftGuide = rows.flag(QStringLiteral("Left_guide"));
        // NULL is kept apart from 0 as -1. writeReport() turns a negative value back into NULL, so
        // an unset flag stays unset through a save and a reload.
        const QVariant rg = rows.fieldByName(QStringLiteral("Right_guide"));
        c.rightGuide = rg.isNull() ? -1 : (db::flagValue(rg) ? 1 : 0);
        conditionRows << c;
    }
    // Gives a report without conditions one blank row to fill in, linked with "and" like the rows
    // that btnAddRowClick() adds.
    if (conditionRows.isEmpty()) {
        ReportConditionRow c;
        c.linksOperation = simplereport::linkAnd;
        conditionRows << c;
    }
    showTree();
    showConditions();
    // Has to come after the reading: showEvent() hides the tree panel just before it calls load(),
    // and that clears the flag.
    reportSaved = true;
}

// Checks the report, writes it if it has changed and refreshes the report list. Each failed check
// shows its message and returns false before anything is written. True also covers the case where
// there was nothing to write.
bool SimpleReportWizardWindow::saveReportInBase()
{
    // Table names from the conditions and from the tree are compared without regard to case or
    // outer blanks, so " Orders" equals "orders".
    auto same = [](const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; };
    auto containsName = [&](const QStringList& list, const QString& name) {
        for (const QString& s : list)
            if (same(s, name))
                return true;
        return false;
    };
    // 1. The tables of the conditions.
    QStringList condTables;
    // Both operands count, since the right side can name a table field too. A blank name is
    // skipped and a repeated one is kept once.
    for (const ReportConditionRow& c : conditionRows)
        for (const QString& t : {c.leftTable, c.rightTable})
            if (!t.trimmed().isEmpty() && !containsName(condTables, t))
                condTables << t.trimmed();
    // 2. Nothing ticked: the condition tables are ticked.
    bool anyTableTicked = false;
    for (const ReportFieldTreeRow& r : treeRows)
        anyTableTicked = anyTableTicked || (r.isTable() && r.visible == 1);
    if (!anyTableTicked) {
        // setTick() also clears reportSaved, so ticks made here reach the writing step below. It
        // changes treeRows only, which is why the tree is redrawn after the loop.
        for (const QString& t : condTables)
            for (int i = 0; i < treeRows.size(); ++i)
                if (treeRows[i].isTable() && same(treeRows[i].fieldEng, t)) {
                    setTick(i, true);
                    break;
                }
        showTree();
    }
    // 3-5. The shown tables; every condition table must be among them.
    QStringList shown;
    // Ticked field rows count as well as table rows, so one ticked field is enough to make its
    // table a shown one.
    for (const ReportFieldTreeRow& r : treeRows)
        if (r.visible == 1 && !containsName(shown, r.pageNameEng))
            shown << r.pageNameEng;
    if (shown.isEmpty()) {
        shared::showMessage(QStringLiteral("Не отмечены столбцы для показа."));
        return false;
    }
    // Contacts may be used in a condition without being shown. It is the same table that setTick()
    // leaves ticked beside another one.
    for (const QString& t : condTables)
        if (!same(t, QStringLiteral("contacts")) && !containsName(shown, t)) {
            shared::showMessage(QStringLiteral("Не верно создан отчет.\nПроверьте левую часть со столбцами для показа "
                                                       "и правую часть с перечнем условий."));
            return false;
        }
    // 6. The name.
    if (edName->text().trimmed().isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли внести имя отчета"));
        return false;
    }
    // A condition row with a field and an operator that is not in the list
    // would be lost at the next reading: it is refused, by its number.
    for (int i = 0; i < conditionRows.size(); ++i) {
        const ReportConditionRow& c = conditionRows[i];
        // A row without a left field passes, so the blank row that load() adds does not block
        // saving. The number in the message counts from 1: index 0 is reported as row 1.
        if (!c.leftField.trimmed().isEmpty() && !operatorList.contains(c.operation.trimmed())) {
            shared::showMessage(QStringLiteral("Строка условия %1: операция \"%2\" не из списка операций.")
                                            .arg(i + 1)
                                            .arg(c.operation.trimmed()));
            return false;
        }
    }
    // 7-8. Name and comment; a changed header of an existing report is a change.
    const QString name = edName->text().trimmed();
    const QString comment = edComment->text().trimmed();
    edName->setText(name);
    edComment->setText(comment);
    // Typing in the name or comment does not clear reportSaved by itself, so both are compared
    // here with the list's current row. Without a current row there is nothing to compare with,
    // and the report counts as changed.
    if (openReportId != -1) {
        QString listName, listComment;
        if (SimpleReportListWindow::currentRow(&listName, &listComment)) {
            if (listName.trimmed() != name || listComment.trimmed() != comment)
                reportSaved = false;
        } else {
            reportSaved = false;
        }
    }
    // 9. Writing.
    if (!reportSaved) {
        // Only a report that already has an id asks before it is overwritten; a new one is
        // inserted without a question.
        if (openReportId != -1
            && askUser(QStringLiteral("Вы уверены, что желаете пересохранить отчет?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                              QStringLiteral("Пересохранение")) != Answer::Ok) {
            shared::showMessage(QStringLiteral("Отчет не выполнен."));
            abortSilently();
        }
        if (!writeReport())
            return false;
    }
    // 10-11.
    SimpleReportListWindow::reloadKeepingRow();
    reportSaved = true;
    return true;
}

// Writes the header, every condition and the ticked fields in one transaction, so that a report is
// not stored with only part of its rows. It makes no checks of its own: saveReportInBase() has to
// run them first.
bool SimpleReportWizardWindow::writeReport()
{
    db::Connection& conn = session::connection();
    const QString name = edName->text().trimmed();
    const QString comment = edComment->text().trimmed();
    int id = openReportId;
    {
        db::Transaction tx(conn);
        if (id == -1) {
            db::Query ins(conn, QStringLiteral("exec REPORT_INSERT :@name, :@Comment "));
            ins.bind(QStringLiteral("name"), name).bind(QStringLiteral("Comment"), comment).open();
            // REPORT_INSERT returns the new id as a result row, which is why it is opened, while
            // REPORT_RESAVE is only executed.
            id = ins.fieldByName(QStringLiteral("RES")).toInt();
        } else {
            db::Query re(conn, QStringLiteral("exec REPORT_RESAVE :@name, :@id_reportname, :@comment"));
            re.bind(QStringLiteral("name"), name).bind(QStringLiteral("id_reportname"), id).bind(QStringLiteral("comment"), comment);
            re.execSQL();
        }
        db::Query op(conn, QStringLiteral("SELECT id FROM  FILTERS_IFING where ifing=:@ifing"));
        db::Query row(conn, QStringLiteral(
            "insert into report_blanks (id_reportname, LeftBracked, LeftOperation, LeftTable, LeftField, Left_guide, Ifing, "
            "RightOperation, RightTable, RightField, Right_guide, RightBracked, LinksOperation, SQL_Links, SQL_LABEL) "
            "values (:@id, :@lb, :@lo, :@lt, :@lf, :@lg, :@ifing, :@ro, :@rt, :@rf, :@rg, :@rb, :@links, :@sqllinks, :@label)"));
        for (const ReportConditionRow& c : conditionRows) {
            op.bind(QStringLiteral("ifing"), c.operation.trimmed()).open();
            // An operator that is not found is stored as id 0. After the check in
            // saveReportInBase() this can only concern rows without a left field.
            const int ifing = op.isEmpty() ? 0 : op.fieldByName(QStringLiteral("id")).toInt();
            // One query serves all conditions, so every parameter is bound anew on each pass.
            // SQL_Links is derived from the link text by sqlLink(), and a rightGuide of -1 goes in
            // as NULL.
            row.bind(QStringLiteral("id"), id)
                .bind(QStringLiteral("lb"), c.leftBracked)
                .bind(QStringLiteral("lo"), c.leftOperation)
                .bind(QStringLiteral("lt"), c.leftTable)
                .bind(QStringLiteral("lf"), c.leftField)
                .bind(QStringLiteral("lg"), c.leftGuide ? 1 : 0)
                .bind(QStringLiteral("ifing"), ifing)
                .bind(QStringLiteral("ro"), c.rightOperation)
                .bind(QStringLiteral("rt"), c.rightTable)
                .bind(QStringLiteral("rf"), c.rightField)
                .bind(QStringLiteral("rg"), c.rightGuide < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(c.rightGuide))
                .bind(QStringLiteral("rb"), c.rightBracked)
                .bind(QStringLiteral("links"), c.linksOperation)
                .bind(QStringLiteral("sqllinks"), simplereport::sqlLink(c.linksOperation))
                .bind(QStringLiteral("label"), c.sqlLabel);
            row.execSQL();
        }
        db::Query field(conn, QStringLiteral(
            "insert into Report_Blanks_Tree (FieldnameEngFull, FieldRus, PageNameEng, id_report, Oper_Rus, Oper_Eng, Guide) "
            "values (:@full, :@rus, :@page, :@id, :@operrus, :@opereng, :@guide)"));
        // Runs parallel to simplereport::treeOperations, index by index; a new operation has to be
        // added at the same place in both.
        static const QStringList eng{QString(), QStringLiteral("count"), QStringLiteral("sum")};
        for (const ReportFieldTreeRow& r : treeRows) {
            if (r.isTable() || r.visible != 1)
                continue;
            // indexOf() gives -1 for an unknown text, and qMax() turns that into 0, the empty
            // operation. "Сумма" has index 2 and is stored as "sum".
            const int k = qMax(0, simplereport::treeOperations.indexOf(r.operRus));
            // The full name puts the field in brackets: page Orders and field Total give
            // Orders.[Total].
            field.bind(QStringLiteral("full"), r.pageNameEng + QStringLiteral(".[") + r.fieldEng + QLatin1Char(']'))
                .bind(QStringLiteral("rus"), r.fieldRus)
                .bind(QStringLiteral("page"), r.pageNameEng)
                .bind(QStringLiteral("id"), id)
                .bind(QStringLiteral("operrus"), r.operRus)
                .bind(QStringLiteral("opereng"), eng[k])
                .bind(QStringLiteral("guide"), r.handleGuide ? 1 : 0);
            field.execSQL();
        }
        tx.commit();
    }
    // Taken over only after the commit. If an insert fails with an exception, a new report keeps
    // -1, and the next save inserts it again instead of resaving an id that was not committed.
    openReportId = id;
    return true;
}

// Saves first when there are unsaved changes, because the run is started by report id and not from
// the wizard's lists. A refused save or a run that returns nullptr opens no result window.
void SimpleReportWizardWindow::btnRunClick()
{
    if (!reportSaved && !saveReportInBase())
        return;
    // The wizard's own run is the one the result window shows.
    if (auto ran = SimpleReportResultDialog::runReport(openReportId))
        SimpleReportResultDialog::run(openReportId, edName->text().trimmed(), std::move(ran));
}
