/*
 * Lets the user pick a guide and then one of its values, and writes that value into a report
 * condition. ConditionGuideListDialog offers the guide names and opens ConditionGuideValueDialog
 * with the same wizard and row. That dialog loads the values into a tree, keeping the raw value
 * and its field name on each item beside the shown text. Applying writes to the simple report
 * wizard first and then to the advanced wizard's condition row, if there is one.
 */
#include "reports/AdvReportGuideValueDialogs.h"

#include "platform/db/Query.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/ReportWindowLayout.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The three fixed lists: shown name, the name the values carry as editedFieldName.
struct VgFixedList { const char* shown; const char* fieldName; };
// The order matters: openGuide refers to these entries by index 0, 1 and 2 when it chooses a
// statement.
const VgFixedList vgFixed[] = {{"Список задач", "-1"}, {"Пользователи", "-2"}, {"Выполнено", "-3"}};

// Item data of the value tree: the raw value, which may differ from the shown text, and the field
// name it belongs to.
enum { VgValueRole = Qt::UserRole, VgFieldRole };

// The parent owns the button, and the object name is what findChild and style rules can address.
QPushButton* vgButton(QBoxLayout* l, const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    l->addWidget(b);
    return b;
}

} // namespace

// The names come from two sources, the fixed lists and the distinct PageSpravName values of
// MultiGuide rows that are neither blank nor marked deleted.
ConditionGuideListDialog::ConditionGuideListDialog(AdvReportWizardDialog* wizard, int conditionRow)
    : QDialog(wizard), m_wizard(wizard), m_row(conditionRow)
{
    setObjectName(QStringLiteral("frmValueGuide"));
    setWindowTitle(QStringLiteral("Значения из справочников"));
    setMinimumSize(300, 400);
    auto* l = new QVBoxLayout(this);
    lbGuides = new QListWidget(this);
    lbGuides->setObjectName(QStringLiteral("lbGuides"));
    l->addWidget(lbGuides);
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    connect(vgButton(buttons, "btnOpen", QStringLiteral("Открыть"), this), &QPushButton::clicked, this, &ConditionGuideListDialog::btnOpenClick);
    connect(vgButton(buttons, "btnExit", QStringLiteral("Выход"), this), &QPushButton::clicked, this, &QDialog::reject);
    connect(lbGuides, &QListWidget::itemActivated, this, [this] { btnOpenClick(); });   // double click and Enter

    QStringList names;
    for (const VgFixedList& f : vgFixed)
        names << QString::fromUtf8(f.shown);
    // The wizard's own connection is preferred; without a wizard, or when it has none, the main
    // window's connection serves.
    db::Query q(wizard && wizard->dbConnection ? *wizard->dbConnection : mainWindow()->connection(),
                QStringLiteral("select distinct btrim(PageSpravName) as name from MultiGuide "
                               "where coalesce(btrim(PageSpravName), '') <> '' and coalesce(FlagDelete, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("name")).toString();
    // A guide that bears the name of a fixed list is listed once, and openGuide then opens the
    // fixed list, because it tests those names first.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    lbGuides->addItems(names);
    if (!names.isEmpty())
        lbGuides->setCurrentRow(0);
}

// exec blocks until the choice is finished, so the picker can be deleted right after it; the
// result is already in the condition row by then.
void ConditionGuideListDialog::pickForCondition(AdvReportWizardDialog* wizard, int conditionRow)
{
    auto* picker = new ConditionGuideListDialog(wizard, conditionRow);
    picker->exec();
    delete picker;
}

void ConditionGuideListDialog::btnOpenClick()
{
    if (!lbGuides->currentItem())
        return;
    // The value dialog is local to this call and gets the list's wizard and row, so it writes into
    // the condition the list was opened for.
    ConditionGuideValueDialog values(m_wizard, m_row, this);
    values.openGuide(lbGuides->currentItem()->text());
    hide();
    if (values.exec() == QDialog::Accepted)
        accept();
    else
        show();
}

ConditionGuideValueDialog::ConditionGuideValueDialog(AdvReportWizardDialog* wizard, int conditionRow, QWidget* parent)
    : QDialog(parent), m_wizard(wizard), m_row(conditionRow)
{
    setObjectName(QStringLiteral("frmValueG"));
    setWindowTitle(QStringLiteral("Значения"));
    setMinimumSize(300, 300);
    auto* l = new QVBoxLayout(this);
    tvValues = new QTreeWidget(this);
    tvValues->setObjectName(QStringLiteral("tvValues"));
    tvValues->setHeaderLabels({QStringLiteral("Значение")});
    tvValues->setSortingEnabled(true);
    tvValues->sortByColumn(0, Qt::AscendingOrder);
    l->addWidget(tvValues);
    cbParam = new QCheckBox(QStringLiteral("Использовать как параметр"), this);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    l->addWidget(cbParam);
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    connect(vgButton(buttons, "btnApply", QStringLiteral("Применить"), this), &QPushButton::clicked, this, [this] {
        if (btnApplyClick())
            accept();
    });
    connect(vgButton(buttons, "btnExit", QStringLiteral("Выход"), this), &QPushButton::clicked, this, &QDialog::reject);
    connect(tvValues, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnApplyClick())
            accept();
    });
    advreport::restoreFormSize(this, objectName(), 300, 400);
    // The checkbox starts from the condition's present state, so applying another value keeps the
    // parameter setting unless the user changes it.
    if (AdvReportWizardDialog::LogicRow* row = m_wizard ? m_wizard->conditionAt(m_row) : nullptr)
        cbParam->setChecked(row->checkParam);
}

// Saving in the destructor covers every way the dialog can be closed.
ConditionGuideValueDialog::~ConditionGuideValueDialog()
{
    advreport::saveFormSize(this, objectName());
}

// Each statement yields the same four columns, keyGuide, FieldName, Value and id_parent, so one
// loop can build the tree for all of them. The tree is cleared first, so the method can be called
// again for another guide.
void ConditionGuideValueDialog::openGuide(const QString& name)
{
    QString sql;
    if (name == QString::fromUtf8(vgFixed[0].shown))
        sql = QStringLiteral("select -max(id) as keyGuide, '-1' as FieldName, Name as Value, 0 as id_parent "
                             "from GuideTask where FlagDelete = 0 group by Name");
    else if (name == QString::fromUtf8(vgFixed[1].shown))
        sql = QStringLiteral("select -max(id_user) as keyGuide, '-2' as FieldName, Name as Value, 0 as id_parent "
                             "from tUser where \"delete\" = 0 group by Name");
    else if (name == QString::fromUtf8(vgFixed[2].shown))
        sql = QStringLiteral("select -1 as keyGuide, '-3' as FieldName, 'Yes' as Value, 0 as id_parent "
                             "union all select -2, '-3', 'No', 0");
    else
        sql = QStringLiteral("select keyGuide, FieldName, Value, id_parent from OpenGuideEasy(:@ComponentName, :@Id_User)");
    db::Query q(m_wizard && m_wizard->dbConnection ? *m_wizard->dbConnection : mainWindow()->connection(), sql);
    // Only the function call has these placeholders; the fixed statements take no parameters.
    if (sql.contains(QLatin1String(":@ComponentName"))) {
        q.setParam(QStringLiteral("ComponentName"), name);
        q.setParam(QStringLiteral("Id_User"), currentUserId);
    }
    q.open();
    tvValues->clear();
    // Items are collected first and linked afterwards, because a child row may arrive before its
    // parent. If a key occurs twice, the later row becomes the parent for that key.
    QHash<int, QTreeWidgetItem*> byKey;
    QList<QPair<QTreeWidgetItem*, int>> parents;
    for (; !q.eof(); q.next()) {
        const QString value = q.fieldByName(QStringLiteral("Value")).toString();
        const QString field = q.fieldByName(QStringLiteral("FieldName")).toString().trimmed();
        QString shown = value;
        // Only the shown text is translated: a stored Yes appears as "Да", anything else in this
        // list as "Нет", while the raw value goes into VgValueRole.
        if (field == QLatin1String("-3"))
            shown = value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Да") : QStringLiteral("Нет");
        auto* item = new QTreeWidgetItem(QStringList{shown});
        item->setData(0, VgValueRole, value);
        item->setData(0, VgFieldRole, field);
        const int key = q.fieldByName(QStringLiteral("keyGuide")).toInt();
        byKey.insert(key, item);
        parents << qMakePair(item, q.fieldByName(QStringLiteral("id_parent")).toInt());
    }
    // A row goes under its parent in the same list; a missing parent, or one
    // that already hangs below the row, leaves it at the top.
    QList<QTreeWidgetItem*> top;
    for (const auto& [item, parentKey] : parents) {
        QTreeWidgetItem* parent = parentKey != 0 ? byKey.value(parentKey) : nullptr;
        // Walking up from the parent finds loops. If A names B as parent and B names A, A is hung
        // under B first; then B finds itself above A and stays at the top.
        for (QTreeWidgetItem* p = parent; p; p = p->parent())
            if (p == item)
                parent = nullptr;
        if (parent)
            parent->addChild(item);
        else
            top << item;
    }
    tvValues->addTopLevelItems(top);
    // A current item is set at once, because btnApplyClick refuses to work without one.
    if (tvValues->topLevelItemCount() > 0)
        tvValues->setCurrentItem(tvValues->topLevelItem(0));
}

// Returns true when the value reached at least one of the two wizards; the callers close the
// dialog only then.
bool ConditionGuideValueDialog::btnApplyClick()
{
    QTreeWidgetItem* item = tvValues->currentItem();
    if (!item)
        return false;
    QString value = item->data(0, VgValueRole).toString();
    const QString field = item->data(0, VgFieldRole).toString();
    // The simple report wizard (opened by it or open beside the advanced
    // one) takes the value itself into its current condition row.
    const bool simple = writeSimpleReportValue(value);
    AdvReportWizardDialog::LogicRow* row = m_wizard ? m_wizard->conditionAt(m_row) : nullptr;
    // Without an advanced condition row, the outcome of the simple wizard alone decides.
    if (!row)
        return simple;
    // In the "-3" list Yes becomes 1 and No becomes 0, whatever their case; any other value passes
    // unchanged.
    if (field == QLatin1String("-3"))
        value = value.toUpper() == QLatin1String("YES") ? QStringLiteral("1") : value.toUpper() == QLatin1String("NO") ? QStringLiteral("0") : value;
    row->field2 = QLatin1Char('\'') + value + QLatin1Char('\'');
    row->checkParam = cbParam->isChecked();
    // With the box unchecked, type and guide name are emptied, so nothing remains of an earlier
    // parameter setting. With it checked, the guide name receives the field name, for example "-2"
    // for the user list.
    row->checkParamType = row->checkParam ? QStringLiteral("varchar") : QString();
    row->checkGuideName = row->checkParam ? field : QString();
    return true;
}
