/*
 * Builds the modal dialogs that fill condition rows of the simple report wizard: two field trees
 * loaded from REPORT_TREE and a calendar. Each static run opens its dialog and deletes it once
 * exec returns; in between, the apply handler takes a copy of the wizard's current row, changes it
 * and hands it back through setCondition, or appends new rows. The right side of a row goes
 * together with sqlLabel, set here to FIELD, DATE or TEXT, so the two must change in the same
 * step. writeSimpleReportValue does the same for a plain text value without a dialog of its own.
 */
#include "reports/ReportConditionPickers.h"

#include "platform/db/Query.h"
#include "reports/Log.h"
#include "reports/SimpleReportWizardWindow.h"
#include "reports/AdvReportGuideValueDialogs.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Tree columns: the caption shown, the rest kept in item data.
enum RpkRole { rpkFieldEng = Qt::UserRole, rpkPage, rpkGuide, rpkTable };

// Shared first step of the three constructors: gives the dialog its object name, caption and
// minimum size before any content is added.
void rpkDialog(QDialog* d, const char* name, const QString& caption, bool onTop, int minW, int minH)
{
    d->setObjectName(QString::fromLatin1(name));
    d->setWindowTitle(caption);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowCloseButtonHint;
    if (onTop)
    d->setWindowFlags(flags);
    d->setMinimumSize(minW, minH);
}

// "Применить" / "Ок" and the closing button under the window's content.
void rpkButtons(QDialog* d, QVBoxLayout* lay, const QString& applyText, const QString& cancelText,
                std::function<void()> apply)
{
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(applyText, d);
    ok->setObjectName(QStringLiteral("btnApply"));
    auto* cancel = new QPushButton(cancelText, d);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    // The button stores its own copy of apply, so the caller's function object may go away. Both
    // connections are bound to d and end with the dialog. Cancel goes straight to reject and
    // writes nothing to the wizard.
    QObject::connect(ok, &QPushButton::clicked, d, [apply] { runCommand(apply); });
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
}

// The field tree of REPORT_TREE in a tree widget (tables and their fields).
QTreeWidget* rpkTree(QDialog* d, const QString& caption, int reportId, bool withReport)
{
    auto* tree = new QTreeWidget(d);
    tree->setObjectName(QStringLiteral("dxTreeList"));
    tree->setHeaderLabels({caption});
    // Sorted by a click on the caption; built in the tree's own order.
    tree->header()->setSectionsClickable(true);
    // The header's sort indicator holds the current direction: ascending turns to descending, and
    // descending to ascending. It is set before sortItems, so the next click reads the direction
    // that was just applied.
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, tree, [tree](int column) {
        const Qt::SortOrder order = tree->header()->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                               : Qt::AscendingOrder;
        tree->header()->setSortIndicator(column, order);
        tree->header()->setSortIndicatorShown(true);
        tree->sortItems(column, order);
    });
    // The statement and the binds must agree: id_report is a parameter only in the withReport
    // form, so reportId is ignored otherwise and the left-field dialog can pass -1.
    db::Query q(session::connection(), withReport ? QStringLiteral("exec REPORT_TREE :@Id_user, :@id_report ")
                                                  : QStringLiteral("exec REPORT_TREE :@Id_user"));
    q.bind(QStringLiteral("Id_user"), currentUserId);
    if (withReport)
        q.bind(QStringLiteral("id_report"), reportId);
    q.open();
    QHash<int, QTreeWidgetItem*> tables;
    for (; !q.eof(); q.next()) {
        const int parent = q.fieldByName(QStringLiteral("ParentId")).toInt();
        // Tables have ParentId 0 and are remembered by id, so a table must arrive before its
        // fields. For example, a row with id 7 and parent 0 becomes a top item, and a later row
        // with parent 7 goes under it. A row whose parent is not known yet is placed at the top
        // level instead of being dropped.
        QTreeWidgetItem* item = parent == 0 || !tables.contains(parent) ? new QTreeWidgetItem(tree)
                                                                        : new QTreeWidgetItem(tables.value(parent));
        if (parent == 0)
            tables.insert(q.fieldByName(QStringLiteral("id")).toInt(), item);
        item->setText(0, q.fieldByName(QStringLiteral("FieldRus")).toString());
        item->setData(0, rpkFieldEng, q.fieldByName(QStringLiteral("FieldEng")));
        item->setData(0, rpkPage, q.fieldByName(QStringLiteral("PageNameEng")));
        item->setData(0, rpkGuide, q.flag(QStringLiteral("HandleGuide")));
        // Kept as a flag because the position in the tree does not prove it: a field with an
        // unknown parent also stands at the top level.
        item->setData(0, rpkTable, parent == 0);
    }
    tree->expandAll();
    return tree;
}

bool rpkIsTable(const QTreeWidgetItem* item) { return item->data(0, rpkTable).toBool(); }

} // namespace

// ---------------------------------------------------------------------------

ConditionFieldPickerDialog::ConditionFieldPickerDialog(SimpleReportWizardWindow* wizard) : m_wizard(wizard)
{
    rpkDialog(this, "frmLeftFieldName", QStringLiteral("Список полей для отчета"), false, 300, 300);
    auto* lay = new QVBoxLayout(this);
    fieldTree = rpkTree(this, QStringLiteral("Левое поле"), -1, false);
    // The same leftFieldReplace flag is read again in btnApplyClick, so it has to be set before
    // the dialog is built and stay unchanged while it is open. Replacing needs one field; adding
    // accepts several.
    fieldTree->setSelectionMode(leftFieldReplace ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    lay->addWidget(fieldTree, 1);
    rpkButtons(this, lay, QStringLiteral("Применить"), QStringLiteral("Отмена"), [this] { btnApplyClick(); });
    connect(fieldTree, &QTreeWidget::itemDoubleClicked, this, [this] { runCommand([this] { btnApplyClick(); }); });
    resize(300, 400);
    // Comes after resize, so that a remembered place can override the 300 x 400 default.
    shared::restoreWindowPlace(this);
}

void ConditionFieldPickerDialog::run(SimpleReportWizardWindow* wizard)
{
    // An instance that already exists is used again and keeps the wizard it was built with. The
    // dialog has no parent, so the delete after exec is what frees it, and the next run loads a
    // new tree.
    ConditionFieldPickerDialog* w = ConditionFieldPickerDialog::instance();
    if (!w)
        w = new ConditionFieldPickerDialog(wizard);
    w->exec();
    delete w;
}

void ConditionFieldPickerDialog::btnApplyClick()
{
    // Fills just the left side of a row; the caller decides about the rest. In replace mode c is a
    // copy of the current row, so its brackets, operator and right side survive.
    auto fieldRow = [](const QTreeWidgetItem* item, ReportConditionRow& c) {
        c.leftOperation = item->text(0);
        c.leftTable = item->data(0, rpkPage).toString();
        c.leftField = item->data(0, rpkFieldEng).toString();
        c.leftGuide = item->data(0, rpkGuide).toBool();
    };
    if (leftFieldReplace) {
        QTreeWidgetItem* item = fieldTree->currentItem();
        const int row = m_wizard->currentCondition();
        // The current item of a tree need not be selected, hence the separate isSelected test.
        // With a table row, or with no current condition, nothing is replaced, yet the dialog
        // still closes.
        if (item && item->isSelected() && !rpkIsTable(item) && row >= 0) {
            ReportConditionRow c = m_wizard->conditionRows[row];
            fieldRow(item, c);
            m_wizard->setCondition(row, c);
        }
    } else {
        auto append = [&](const QTreeWidgetItem* item) {
            ReportConditionRow c;
            fieldRow(item, c);
            c.leftBracked = QStringLiteral("(");
            c.rightBracked = QStringLiteral(")");
            c.operation = m_wizard->operatorList.value(0);
            c.linksOperation = simplereport::linkAnd;
            // The right side starts as the same field as the left one, which makes the FIELD label
            // below true from the start; the user then picks another field or a value.
            c.rightOperation = c.leftOperation;
            c.rightTable = c.leftTable;
            c.rightField = c.leftField;
            c.sqlLabel = QStringLiteral("FIELD");
            m_wizard->appendCondition(c);
        };
        // Every row in tree order, wherever the tree is scrolled.
        for (int t = 0; t < fieldTree->topLevelItemCount(); ++t) {
            QTreeWidgetItem* table = fieldTree->topLevelItem(t);
            // A selected table stands for its whole field list unless some of its fields are
            // selected too. With a table of five fields, selecting just the table appends five
            // rows; selecting the table and two of its fields appends those two.
            bool childSelected = false;
            for (int f = 0; f < table->childCount(); ++f)
                childSelected = childSelected || table->child(f)->isSelected();
            for (int f = 0; f < table->childCount(); ++f)
                if (table->child(f)->isSelected() || (table->isSelected() && !childSelected))
                    append(table->child(f));
        }
    }
    accept();
}

void ConditionFieldPickerDialog::done(int result)
{
    // Accepting, rejecting and closing a dialog all pass through done, so the place is saved once
    // here, before the base class hides the window.
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

ValueFieldPickerDialog::ValueFieldPickerDialog(SimpleReportWizardWindow* wizard) : m_wizard(wizard)
{
    rpkDialog(this, "frmFieldReport", QStringLiteral("Список полей для отчета"), true, 300, 300);
    auto* lay = new QVBoxLayout(this);
    fieldTree = rpkTree(this, QStringLiteral("Правое поле"), wizard->openReportId, true);
    lay->addWidget(fieldTree, 1);
    rpkButtons(this, lay, QStringLiteral("Применить"), QStringLiteral("Отмена"), [this] { btnApplyClick(); });
    connect(fieldTree, &QTreeWidget::itemDoubleClicked, this, [this] { runCommand([this] { btnApplyClick(); }); });
    // The row of the current right field.
    const int row = wizard->currentCondition();
    // With no current condition the text stays empty, and the search below is skipped.
    const QString current = row >= 0 ? wizard->conditionRows[row].rightOperation : QString();
    if (!current.isEmpty()) {
        // mid(1) drops the "[" that btnApplyClick puts in front of the name, so "[Price" is looked
        // up as "Price", on both levels of the tree. A quoted text or a date finds no such caption
        // and leaves the tree as it was.
        const auto found = fieldTree->findItems(current.mid(1), Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            fieldTree->setCurrentItem(found.first());
    }
    resize(300, 400);
    shared::restoreWindowPlace(this);
}

void ValueFieldPickerDialog::run(SimpleReportWizardWindow* wizard)
{
    ValueFieldPickerDialog* w = ValueFieldPickerDialog::instance();
    if (!w)
        w = new ValueFieldPickerDialog(wizard);
    w->exec();
    delete w;
}

void ValueFieldPickerDialog::btnApplyClick()
{
    QTreeWidgetItem* item = fieldTree->currentItem();
    if (!item || rpkIsTable(item))
        return;   // a table row: the window stays open
    const int row = m_wizard->currentCondition();
    // Without a current condition there is nothing to write to, and the dialog simply closes.
    if (row >= 0) {
        ReportConditionRow c = m_wizard->conditionRows[row];
        // The bracket is opened but not closed here; the constructor relies on exactly one leading
        // character when it finds the field again.
        c.rightOperation = QLatin1Char('[') + item->text(0).trimmed();
        c.rightTable = item->data(0, rpkPage).toString();
        c.rightField = item->data(0, rpkFieldEng).toString();
        c.sqlLabel = QStringLiteral("FIELD");
        c.rightGuide = item->data(0, rpkGuide).toBool() ? 1 : 0;
        m_wizard->setCondition(row, c);
    }
    accept();
}

void ValueFieldPickerDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

ReportCalendarDialog::ReportCalendarDialog(SimpleReportWizardWindow* wizard) : m_wizard(wizard)
{
    rpkDialog(this, "frmCalendarReport", QStringLiteral("Календарь"), true, 100, 100);
    auto* lay = new QVBoxLayout(this);
    calendar = new QCalendarWidget(this);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setSelectedDate(QDate::currentDate());
    lay->addWidget(calendar, 1);
    rpkButtons(this, lay, QStringLiteral("Ок"), QStringLiteral("Нет"), [this] { btnOkClick(); });
    // activated comes from a double click or Enter on a date, so both act like the "Ок" button; a
    // single click just moves the selection.
    connect(calendar, &QCalendarWidget::activated, this, [this] { runCommand([this] { btnOkClick(); }); });
    shared::restoreWindowPlace(this);
}

void ReportCalendarDialog::run(SimpleReportWizardWindow* wizard)
{
    ReportCalendarDialog* w = ReportCalendarDialog::instance();
    if (!w)
        w = new ReportCalendarDialog(wizard);
    w->exec();
    delete w;
}

void ReportCalendarDialog::btnOkClick()
{
    const QDate d = calendar->selectedDate();
    const int row = m_wizard->currentCondition();
    // The row is changed only for a valid date; the dialog closes either way.
    if (row >= 0 && d.isValid()) {
        ReportConditionRow c = m_wizard->conditionRows[row];
        c.rightOperation = simplereport::dateLiteral(d.day(), d.month(), d.year());
        c.sqlLabel = QStringLiteral("DATE");
        // A literal date does not come from a guide, so the mark left by an earlier field is
        // cleared. rightTable and rightField keep their old contents, and the DATE label tells
        // that the right side is no longer a field.
        c.rightGuide = 0;
        m_wizard->setCondition(row, c);
    }
    accept();
}

void ReportCalendarDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

bool writeSimpleReportValue(const QString& value)
{
    SimpleReportWizardWindow* wizard = SimpleReportWizardWindow::instance();
    // A missing wizard and a wizard without a current row both end as -1, so the caller gets false
    // and knows that nothing was written.
    const int row = wizard ? wizard->currentCondition() : -1;
    if (row < 0)
        return false;
    ReportConditionRow c = wizard->conditionRows[row];
    c.rightOperation = QLatin1Char('\'') + value + QLatin1Char('\'');
    c.sqlLabel = QStringLiteral("TEXT");
    c.rightGuide = 0;
    wizard->setCondition(row, c);
    return true;
}
