// The wizard's forward and backward steps, their page checks, the column
// list of each cycle and the rows of the cycle grids.
#include "reports/AdvReportWizardDialog.h"

#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "reports/AdvReportGuideValueDialogs.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

// Group named in the question arsAsk puts, indexed by its number minus one. checkOldStep asks 1
// and 2 when logic is chosen, 3 and 4 for sums, 5 and 6 for grouping, so the order must match
// those calls.
const char* const arsAnsGroups[] = {"Группировка", "Сложение и вычитание столбцов", "Группировка",
                                    "Логические операции", "Логические операции", "Сложение и вычитание столбцов"};

// n must be 1 to 6, since it indexes the array directly. An answer other than Yes counts as a
// refusal.
bool arsAsk(int n)
{
    const QString text = QStringLiteral("В группе \"%1\" на этом шаге найдены данные, при внесении новых данных в другой "
                                        "группе могут возникнуть ошибки. Вы уверены, что желаете внести новые данные?")
                             .arg(QString::fromUtf8(arsAnsGroups[n - 1]));
    return askUser(text, MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Удаление")) == Answer::Yes;
}

bool arsIsProject(const QString& name, const char* which)
{
    return name.trimmed().compare(QLatin1String(which), Qt::CaseInsensitive) == 0;
}

} // namespace

// Checks on the page being left come first and may return with the page unchanged. After them
// wizardPage is set to one below the target, so that the shared increment lands on it. wizardPage
// names the page and stepNo counts the steps: once the cycles start, pages 5 to 8 repeat while
// stepNo goes on rising.
void AdvReportWizardDialog::bbNextClick()
{
    // The checks below read the row lists and not the widgets, so edits still in the grids must be
    // pulled out first.
    readGrids();
    if (wizardPage == 4) {
        for (const AliasRow& a : aliasRows)
            if (a.alias.contains(QLatin1Char(':'))) {
                shared::showMessage(QStringLiteral("В наименовании полей не должно быть знака \":\""));
                return;
            }
    }
    if (wizardPage == 1 && openReportId == 0) {
        if (liveReportNamed(conn(), edName->text(), 0) > 0) {
            shared::showMessage(QStringLiteral("Отчет с таким именем уже существует."));
            return;
        }
    }
    // The SQL page is a side branch: wizardPage stays 2 and stepNo does not move. bbPriorClick
    // therefore recognises it by the notebook's index and returns straight to page 2.
    if (wizardPage == 2 && rbSQLValue->isChecked()) {
        bbNext->setEnabled(false);
        showPage(9);
        for (QPushButton* b : {bbSaveAs, bbSave, bbShow})
            b->show();
        return;
    }
    bbNext->setEnabled(true);
    if (!pageChecks())
        return;

    if (stepNo == 1 && openReportId == 0 && !edName->text().trimmed().isEmpty())
        pendingSave = true;
    if (stepNo >= 3)
        bbShow->show();
    if (stepNo >= 1 && stepNo <= 3)
        bbPrior->show();
    if (stepNo > 4)
        for (QPushButton* b : {bbPrior, bbSaveAs, bbSave})
            b->show();
    if (wizardPage == 6) {
        // columnNames holds the columns that come into this cycle, and a result may not reuse one
        // of them. The comparison is case-sensitive, unlike the alias and group name checks.
        for (const SumRow& r : sumRows)
            if (r.cycle == cycleNo && columnNames.contains(r.result.trimmed())) {
                shared::showMessage(QStringLiteral("Обнаружены одинаковые наименования полей для отчета. "
                                                           "Измените совпадающие названия."));
                return;
            }
    }
    // The cycle number rises on leaving page 5, so the rows entered next belong to the new cycle:
    // from cycleNo 0 the first choice opens cycle 1.
    if (wizardPage == 5)
        ++cycleNo;
    if (wizardPage >= 6 && wizardPage <= 8) {
        // Pages 6 to 8 lead back to page 5, so 4 is set for the increment below to make 5. cycleNo
        // still names the cycle just finished, hence the + 1 to tick the kind the following cycle
        // already has.
        presetKinds(cycleNo + 1, false);
        wizardPage = 4;
    }
    // Sums need no jump, as 5 plus one is their page; grouping and logic set 6 and 7 to reach
    // pages 7 and 8.
    if (wizardPage == 5 && rbChecked->isChecked()) {
        if (!checkOldStep(2))
            return;
    }
    if (wizardPage == 4 && rbGroup->isChecked()) {
        QSet<QString> names;
        for (const GroupRow& r : groupRows) {
            if (r.cycle != cycleNo)
                continue;
            if (r.newName.trimmed().isEmpty()) {
                shared::showMessage(QStringLiteral("Необходимо внести новые наименования полей."));
                return;
            }
            if (names.contains(r.newName.trimmed().toLower())) {
                shared::showMessage(QStringLiteral("Необходимо изменить одинаковые наименования полей."));
                return;
            }
            names.insert(r.newName.trimmed().toLower());
        }
    }
    if (wizardPage == 5 && rbGroup->isChecked()) {
        if (!checkOldStep(3))
            return;
        wizardPage = 6;
    } else if (wizardPage == 5 && rbLogic->isChecked()) {
        if (!checkOldStep(1))
            return;
        wizardPage = 7;
    }
    ++wizardPage;
    ++stepNo;
    showPage(wizardPage);
    header(false);
    // Both arrival methods put wizardPage and stepNo back themselves when they refuse, so the
    // counters must not be touched again here.
    if (wizardPage == 3 && !arriveOnFields())
        return;
    if (wizardPage == 4 && !arriveOnAliases())
        return;
    refreshColumnNames();
}

// Relies on readGrids having run. A cycle without rows passes, because blank is called per row.
bool AdvReportWizardDialog::pageChecks()
{
    if (wizardPage >= 6 && wizardPage <= 8) {
        bool empty = false;
        auto blank = [&](const QString& s) { empty = empty || s.trimmed().isEmpty(); };
        for (const SumRow& r : sumRows)
            if (wizardPage == 6 && r.cycle == cycleNo) {
                blank(r.field1);
                blank(r.op);
                blank(r.field2);
                blank(r.result);
            }
        for (const GroupRow& r : groupRows)
            if (wizardPage == 7 && r.cycle == cycleNo) {
                blank(r.field);
                blank(r.operation);
                blank(r.newName);
            }
        // An empty text entered through valueEntry is stored as two quotes and so passes; a field2
        // with nothing or just spaces does not.
        for (const LogicRow& r : logicRows)
            if (wizardPage == 8 && r.cycle == cycleNo) {
                blank(r.field1);
                blank(r.op);
                blank(r.field2);
            }
        if (empty) {
            shared::showMessage(QStringLiteral("Обнаружены незаполненные поля для отчета. Заполните их"));
            return false;
        }
    }
    if (wizardPage == 4) {
        QSet<QString> seen;
        QStringList names;
        for (const AliasRow& a : aliasRows) {
            const QString n = a.alias.trimmed();
            if (seen.contains(n.toLower())) {
                shared::showMessage(QStringLiteral("Обнаружены одинаковые наименования полей для отчета."));
                return false;
            }
            seen.insert(n.toLower());
            names << n;
        }
        names.sort();
        columnNames = names;
    }
    return true;
}

bool AdvReportWizardDialog::arriveOnFields()
{
    bool any = false;
    for (const TableRow& t : tableRows)
        any = any || t.chosen;
    if (!any) {
        wizardPage = 2;
        --stepNo;
        showPage(wizardPage);
        header(false);
        shared::showMessage(QStringLiteral("Вы должны выбрать таблицы для отчета."));
        return false;
    }
    // An opened report keeps its ticked fields. A new one starts with none ticked on each arrival,
    // while tbRefreshClick keeps the ticks in both cases.
    rebuildFields(openReportId >= 1);
    return true;
}

// Ticks are carried over by table and field name, so a field the query no longer returns drops out
// together with its tick.
void AdvReportWizardDialog::rebuildFields(bool keepMarks)
{
    // Must precede the clear below, or ticks just set in the grid would be lost.
    readGrids();
    QSet<QString> marked;
    if (keepMarks)
        for (const FieldRow& f : fieldRows)
            if (f.show)
                marked.insert(f.realTable.trimmed() + f.realField.trimmed());
    fieldRows.clear();
    for (const TableRow& t : tableRows) {
        if (!t.chosen)
            continue;
        db::Query q(conn(), QStringLiteral("select * from SELECT_FIELDS(:@TableName, :@id_user)"));
        q.setParam(QStringLiteral("TableName"), t.name);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        for (q.open(); !q.eof(); q.next()) {
            // The initialiser is positional: table name and caption, field name and caption, shown
            // flag, guide flag. Swapped string members in FieldRow would still compile.
            FieldRow f{q.fieldByName(QStringLiteral("PageName")).toString(), q.fieldByName(QStringLiteral("PageRus")).toString(),
                       q.fieldByName(QStringLiteral("Field")).toString(), q.fieldByName(QStringLiteral("FieldRus")).toString(),
                       false, q.flag(QStringLiteral("Guide"))};
            f.show = marked.contains(f.realTable.trimmed() + f.realField.trimmed());
            fieldRows << f;
        }
    }
    showFields();
}

void AdvReportWizardDialog::tbRefreshClick()
{
    rebuildFields(true);
}

// Brings aliasRows into line with the ticked fields: rows of unticked fields go, new fields are
// appended, and rows that stay keep the alias the user gave. With no field ticked it puts the
// wizard back on page 3 and returns false.
bool AdvReportWizardDialog::arriveOnAliases()
{
    // The guide flags as the contact fields have them now.
    for (AliasRow& a : aliasRows) {
        db::Query g(conn(), QStringLiteral("select Guide from FIELD_NAME where Field = :@f limit 1"));
        g.setParam(QStringLiteral("f"), a.fieldName);
        g.open();
        // A field not found in FIELD_NAME keeps the flag it had.
        if (!g.isEmpty())
            a.guide = g.flag(QStringLiteral("Guide"));
    }
    QSet<QString> shown;
    for (const FieldRow& f : fieldRows)
        if (f.show)
            shown.insert(f.realTable + f.realField);
    // Runs backwards so that a removal does not shift the rows still to be visited.
    for (int i = aliasRows.size() - 1; i >= 0; --i)
        if (!shown.contains(aliasRows[i].pageName + aliasRows[i].fieldName))
            aliasRows.removeAt(i);
    if (shown.isEmpty()) {
        wizardPage = 3;
        --stepNo;
        showPage(wizardPage);
        header(false);
        bbPrior->show();
        // With nothing ticked the loop above has emptied aliasRows, and the grid has to follow.
        showAliases();
        shared::showMessage(QStringLiteral("Вы должны выбрать поля для отчета."));
        return false;
    }
    for (const FieldRow& f : fieldRows) {
        if (!f.show)
            continue;
        bool has = false;
        for (const AliasRow& a : aliasRows)
            has = has || a.pageName + a.fieldName == f.realTable + f.realField;
        // The default alias joins the two captions: "Контакты" and "Имя" give "Контакты Имя".
        if (!has)
            aliasRows << AliasRow{f.realTable, f.tableName, f.realField, f.field, f.tableName + QLatin1Char(' ') + f.field,
                                f.guide, f.realTable + f.realField};
    }
    showAliases();
    return true;
}

// Reverses bbNextClick. After the straight run of the first steps, the way back alternates between
// page 5 and the page of a cycle. For example, page 7 in cycle 1 goes to page 5 with cycleNo 0,
// and the next click goes to page 4.
void AdvReportWizardDialog::bbPriorClick()
{
    readGrids();
    if (notebook->currentIndex() == 8) {
        showPage(2);
        bbNext->setEnabled(true);
        for (QPushButton* b : {bbSaveAs, bbSave, bbShow})
            b->hide();
        return;
    }
    sbCloseClick();
    if (stepNo >= 2 && stepNo <= 4)
        --wizardPage;
    if (wizardPage == 5) {
        --stepNo;
        if (cycleNo == 0) {
            wizardPage = 4;
            showPage(wizardPage);
            header(true);
            refreshColumnNames();
            return;
        }
        presetKinds(cycleNo, true);
        showCycleRows();
        // On page 5 cycleNo is the cycle last finished, so it stays and that cycle's page is
        // reopened. Its rows decide which: logic wins over groups, and groups over sums.
        for (const SumRow& r : sumRows)
            if (r.cycle == cycleNo)
                wizardPage = 6;
        for (const GroupRow& r : groupRows)
            if (r.cycle == cycleNo && wizardPage < 7)
                wizardPage = 7;
        for (const LogicRow& r : logicRows)
            if (r.cycle == cycleNo)
                wizardPage = 8;
        showPage(wizardPage);
        header(true);
        // cycleNo has not changed since page 5 was shown, so columnNames still fits and needs no
        // refresh.
        return;
    }
    if (wizardPage >= 6 && wizardPage <= 8) {
        --cycleNo;
        wizardPage = 5;
    }
    showPage(wizardPage);
    --stepNo;
    header(true);
    if (wizardPage == 1)
        bbPrior->hide();
    refreshColumnNames();
}

void AdvReportWizardDialog::refreshColumnNames()
{
    // Walks back to the nearest earlier cycle that changes the columns. Grouping replaces the set
    // with its new names; sums add their results to what that cycle itself received, hence the
    // recursion; a cycle with logic alone is passed over. With a sum "Итог" in cycle 1 and logic
    // in cycle 2, cycle 3 gets "Итог" plus the aliases. The recursion ends because n is below
    // cycle.
    std::function<QStringList(int)> available = [&](int cycle) -> QStringList {
        for (int n = cycle - 1; n >= 1; --n) {
            QStringList names;
            for (const GroupRow& r : groupRows)
                if (r.cycle == n)
                    names << r.newName.trimmed();
            if (!names.isEmpty())
                return names;
            for (const SumRow& r : sumRows)
                if (r.cycle == n)
                    names << r.result.trimmed();
            if (!names.isEmpty())
                return names + available(n);
        }
        QStringList names;
        for (const AliasRow& a : aliasRows)
            names << a.alias.trimmed();
        return names;
    };
    columnNames = available(cycleNo);
    showCycleRows();
}

// Without rows in the cycle the current choice stays. Checking one radio button of a group
// unchecks the others, so the last in the order wins. If groups and logic are both present, false
// ends on logic, while true reverses the order and ends on groups.
void AdvReportWizardDialog::presetKinds(int cycle, bool firstWins)
{
    bool sums = false, groups = false, logic = false;
    for (const SumRow& r : sumRows)
        sums = sums || r.cycle == cycle;
    for (const GroupRow& r : groupRows)
        groups = groups || r.cycle == cycle;
    for (const LogicRow& r : logicRows)
        logic = logic || r.cycle == cycle;
    QRadioButton* order[] = {groups ? rbGroup : nullptr, logic ? rbLogic : nullptr, sums ? rbChecked : nullptr};
    if (firstWins)
        std::reverse(std::begin(order), std::end(order));
    for (QRadioButton* rb : order)
        if (rb)
            rb->setChecked(true);
}

// Runs after bbNextClick has raised cycleNo; kind is 1 for logic, 2 for sums, 3 for grouping. Rows
// of the chosen kind raise no question. After a Yes, sums or logic rows of this cycle are removed,
// but group rows stay beside the new kind.
bool AdvReportWizardDialog::checkOldStep(int kind)
{
    bool sums = false, groups = false, logic = false;
    for (const SumRow& r : sumRows)
        sums = sums || r.cycle == cycleNo;
    for (const GroupRow& r : groupRows)
        groups = groups || r.cycle == cycleNo;
    for (const LogicRow& r : logicRows)
        logic = logic || r.cycle == cycleNo;
    // Takes back the increment from bbNextClick, so the wizard stays on page 5 with the cycle
    // number it had before the click.
    auto refuse = [this] {
        --cycleNo;
        return false;
    };
    auto dropSums = [this] { sumRows.erase(std::remove_if(sumRows.begin(), sumRows.end(), [this](const SumRow& r) { return r.cycle == cycleNo; }), sumRows.end()); };
    auto dropLogic = [this] { logicRows.erase(std::remove_if(logicRows.begin(), logicRows.end(), [this](const LogicRow& r) { return r.cycle == cycleNo; }), logicRows.end()); };
    if (kind == 1) {
        if (groups && !arsAsk(1))
            return refuse();
        if (sums) {
            if (!arsAsk(2))
                return refuse();
            dropSums();
        }
    } else if (kind == 2) {
        if (groups && !arsAsk(3))
            return refuse();
        if (logic) {
            if (!arsAsk(4))
                return refuse();
            dropLogic();
        }
    } else if (kind == 3) {
        if (logic) {
            if (!arsAsk(5))
                return refuse();
            dropLogic();
        }
        if (sums) {
            if (!arsAsk(6))
                return refuse();
            dropSums();
        }
    }
    showCycleRows();
    return true;
}

// The grids are read back first, or the redraw would lose what was typed. The guid ties a grid row
// to its record; a logic row also takes the next condition number.
void AdvReportWizardDialog::addCycleRow()
{
    readGrids();
    if (wizardPage == 6)
        sumRows << SumRow{newGuid(), cycleNo, {}, {}, {}, {}};
    else if (wizardPage == 7)
        groupRows << GroupRow{newGuid(), cycleNo, {}, {}, {}};
    else if (wizardPage == 8)
        logicRows << LogicRow{newGuid(), ++maxConditionId, cycleNo, {}, {}, {}, {}, {}, false, {}, {}};
    showCycleRows();
}

// The lists hold rows of several cycles, so the record is found by the guid kept in the first cell
// and not by its index. The lists without that guid stay as they are.
void AdvReportWizardDialog::deleteCycleRow(int gridRow)
{
    readGrids();
    QTableWidget* g = wizardPage == 6 ? gridFields : wizardPage == 7 ? groupingStepsGrid : logicStepsGrid;
    if (gridRow < 0 || gridRow >= g->rowCount() || !g->item(gridRow, 0))
        return;
    const QString guid = g->item(gridRow, 0)->data(Qt::UserRole).toString();
    sumRows.erase(std::remove_if(sumRows.begin(), sumRows.end(), [&](const SumRow& r) { return r.guid == guid; }), sumRows.end());
    groupRows.erase(std::remove_if(groupRows.begin(), groupRows.end(), [&](const GroupRow& r) { return r.guid == guid; }), groupRows.end());
    logicRows.erase(std::remove_if(logicRows.begin(), logicRows.end(), [&](const LogicRow& r) { return r.guid == guid; }), logicRows.end());
    showCycleRows();
}

// The pointer leads straight into logicRows and holds until that list is changed. A row outside
// the grid, a missing first cell or an unknown guid gives nullptr.
AdvReportWizardDialog::LogicRow* AdvReportWizardDialog::conditionAt(int gridRow)
{
    if (gridRow < 0 || gridRow >= logicStepsGrid->rowCount() || !logicStepsGrid->item(gridRow, 0))
        return nullptr;
    const QString guid = logicStepsGrid->item(gridRow, 0)->data(Qt::UserRole).toString();
    for (LogicRow& r : logicRows)
        if (r.guid == guid)
            return &r;
    return nullptr;
}

// choice 0 takes typed text, 1 the guide list, 2 a date, and from 3 on a column, so 4 means
// columnNames[1]. An index past the list changes nothing.
void AdvReportWizardDialog::valueEntry(int gridRow, int choice)
{
    readGrids();   // the field and operator just picked in this row live only in the grid so far
    LogicRow* row = conditionAt(gridRow);
    if (!row)
        return;
    if (choice == 0) {
        // The stored text carries quotes: one is taken off at either end for editing and both are
        // put back on OK, so 'Иван' is edited as Иван. Cancelling leaves the row alone.
        QString text = row->field2.trimmed();
        if (text.startsWith(QLatin1Char('\'')))
            text.remove(0, 1);
        if (text.endsWith(QLatin1Char('\'')))
            text.chop(1);
        bool checked = false;
        if (showInputCheckQuery(QStringLiteral("Значение поля"), QStringLiteral("Введите значение"), row->checkParam, checked, text)) {
            row->field2 = QLatin1Char('\'') + text + QLatin1Char('\'');
            row->checkParam = checked;
            row->checkGuideName.clear();
            row->checkParamType = checked ? QStringLiteral("varchar") : QString();
        }
    } else if (choice == 1) {
        ConditionGuideListDialog::pickForCondition(this, gridRow);
    } else if (choice == 2) {
        DateDialogOpener opener;
        opener.kind = DateDialogOpener::Kind::Report;
        opener.conn = &conn();
        // The picker gets addresses inside the row, so logicRows must not change while it is open.
        opener.field2alias = &row->field2;
        opener.checkParam = &row->checkParam;
        opener.checkParamType = &row->checkParamType;
        opener.checkGuideName = &row->checkGuideName;
        opener.englishDates = advreport::englishDates();
        DateEntryDialog picker(opener, this);
        picker.exec();
    } else if (choice - 3 < columnNames.size()) {
        // A column name goes in without the quotes that typed text gets, and the parameter and
        // guide marks of an earlier value are cleared.
        row->field2 = columnNames[choice - 3];
        row->checkParam = false;
        row->checkParamType.clear();
        row->checkGuideName.clear();
    }
    showCycleRows();
}

// Keeps dependent tables together: ticking PROJECTS_Stage or PROJECTS_Payment also ticks PROJECTS,
// and unticking PROJECTS unticks both. Setting the state a row already has triggers neither rule.
void AdvReportWizardDialog::setTableChosen(int row, bool chosen)
{
    if (row < 0 || row >= tableRows.size())
        return;
    const bool before = tableRows[row].chosen;
    tableRows[row].chosen = chosen;
    const QString name = tableRows[row].name;
    for (TableRow& t : tableRows) {
        if (!before && chosen && (arsIsProject(name, "PROJECTS_Stage") || arsIsProject(name, "PROJECTS_Payment"))
            && arsIsProject(t.name, "PROJECTS"))
            t.chosen = true;
        if (before && !chosen && arsIsProject(name, "PROJECTS")
            && (arsIsProject(t.name, "PROJECTS_Stage") || arsIsProject(t.name, "PROJECTS_Payment")))
            t.chosen = false;
    }
    showTables();
    gridBegin->setCurrentCell(row, 1);
}
