// "Редактирование справочников": the value tree of the focused guide, on the
// shared guide-tree editor.
#include "guides/GuideTreeEditor.h"
#include "guides/Log.h"
#include "guides/GuideEditorWindow.h"
#include "guides/GuideImportDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Tree columns.
enum EditGuideColumn { egvId, egvValue, egvKey, egvParent, egvColumnCount };

}   // namespace

qint64 GuideEditorWindow::valueKey(const QTreeWidgetItem* node)
{
    // A null node gives 0, which is also the id_parent of a top-level value, so callers can pass
    // the result on as a parent key without a check.
    return node ? node->text(egvKey).toLongLong() : 0;
}

QTreeWidgetItem* GuideEditorWindow::valueNode(qint64 idMultiGuide) const
{
    // Key 0 means "no value" here and is answered without a search. Other keys are looked up by
    // their text in the hidden key column, so that column must hold the plain decimal form that
    // openGuideValues writes.
    return idMultiGuide == 0 ? nullptr : gridGuide->findNode(egvKey, QString::number(idMultiGuide));
}

void GuideEditorWindow::buildValuePanel(QWidget* panel)
{
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    // The commands in two rows, so that the window fits a small screen.
    auto* tools = new QHBoxLayout;
    auto* moreTools = new QHBoxLayout;
    auto tool = [panel](QHBoxLayout* row, const char* name, const QString& hint) {
        auto* b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(hint);
        row->addWidget(b);
        return b;
    };
    tbPlus = tool(tools, "tbPlus", QStringLiteral("Добавить позицию в текущий уровень"));
    tbPlusEnter = tool(tools, "tbPlusEnter", QStringLiteral("Добавить позицию на уровень ниже"));
    tbDelete = tool(tools, "tbDelete", QStringLiteral("Удалить"));
    tbBack = tool(moreTools, "tbBack", QStringLiteral("Сдвиг позиции на уровень выше"));
    sbLoadGuide = tool(moreTools, "sbLoadGuide", QStringLiteral("Загрузить справочник из Excel"));
    connect(sbLoadGuide, &QToolButton::clicked, this, [this] {
        const EditGuideListModel::Row* guide = currentGuide();
        if (!guide || guide->fieldName.trimmed().isEmpty())
            return;
        // The outer spaces are cut from the field name; openGuideValues compares names trimmed and
        // in lower case, so the imported values are still found under this guide.
        importField = guide->fieldName.trimmed();
        GuideImportTarget target;
        target.key = importField;
        target.typeName = QStringLiteral("varchar");
        // The dialog calls this after a successful load, outside its own exception handling, so a
        // database failure while the tree is read again has to be caught here by editGuideReport.
        guides::openLoadGuide(this, target, [this] { editGuideReport([this] { openGuideValues(); }); });
    });
    tools->addStretch(1);
    moreTools->addStretch(1);
    lay->addLayout(tools);
    lay->addLayout(moreTools);

    auto* tree = new GuideTreeList(panel);
    gridGuide = tree;
    gridGuide->setObjectName(QStringLiteral("GridGuide"));
    gridGuide->setHeaderLabels({QStringLiteral("id"), QStringLiteral("Содержимое"), QStringLiteral("id_multiguide"),
                                QStringLiteral("id_parent")});
    // The hidden columns are the tree's only record of a value's key and parent: valueKey and
    // valueNode work on their text, so they may be hidden but not dropped.
    for (int c : {egvId, egvKey, egvParent})
        gridGuide->setColumnHidden(c, true);
    gridGuide->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::SelectedClicked);
    lay->addWidget(gridGuide, 1);

    m_values = new GuideTreeEditor(gridGuide, {egvKey, egvValue, egvParent, -1}, this);
    m_values->setEditing(true);
    m_values->reload = [this] { openGuideValues(); };

    connect(tbPlus, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbPlusClick(); }); });
    connect(tbPlusEnter, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbPlusEnterClick(); }); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbDeleteClick(); }); });
    connect(tbBack, &QToolButton::clicked, this, [this] { editGuideReport([this] { tbBackClick(); }); });
    // Changing a node's text from code emits itemChanged just as typing does. m_fillingValues
    // tells the two apart; without it a text set by code would be handled as an edit by the user.
    connect(gridGuide, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == egvValue && !m_fillingValues)
            editGuideReport([&] { gridGuideEdited(node, node->text(egvValue)); });
    });
}

// Finds an open editor through the current index and the value column. commitData and closeEditor
// are protected slots of the item view, so they are called by name. The commit puts the text into
// the node, which emits itemChanged and so runs gridGuideEdited before this method returns.
void GuideEditorWindow::postValueEdit()
{
    const QModelIndex at = gridGuide->currentIndex();
    if (!at.isValid())
        return;
    if (QWidget* editor = gridGuide->indexWidget(at.siblingAtColumn(egvValue))) {
        QMetaObject::invokeMethod(gridGuide, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(gridGuide, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

void GuideEditorWindow::openGuideValues()
{
    // Has to come before clear(), which destroys the nodes and any open editor with them. The edit
    // is stored by the value's id, so it reaches the right record even if another guide has been
    // focused meanwhile.
    postValueEdit();
    const EditGuideListModel::Row* guide = currentGuide();
    // Read before the tree is cleared, since the node is gone afterwards; the key is what finds
    // the same value again in the new tree.
    const qint64 keep = valueKey(gridGuide->currentItem());
    m_fillingValues = true;
    gridGuide->clear();
    m_loadedField = guide ? guide->fieldName : QString();
    m_values->guideField = m_loadedField;
    if (!guide) {
        m_fillingValues = false;
        return;
    }
    // Field names match regardless of case and outer spaces, and a null FlagDelete counts as not
    // deleted. Sorting by Value sets the order of siblings, with id deciding between equal texts.
    db::Query q(session::connection(),
                QStringLiteral("select Value, id as id_multiguide, id_parent from MultiGuide "
                               "where lower(btrim(FieldName)) = lower(btrim(:@FieldName)) "
                               "and coalesce(FlagDelete, 0) = 0 order by Value, id"));
    q.setParam(QStringLiteral("FieldName"), guide->fieldName);
    q.open();
    struct Value {
        QString text;
        qint64 key, parent;
    };
    QList<Value> values;
    QHash<qint64, int> byKey;
    for (q.first(); !q.eof(); q.next()) {
        const Value v{q.fieldByName(QStringLiteral("Value")).toString(),
                      q.fieldByName(QStringLiteral("id_multiguide")).toLongLong(),
                      q.fieldByName(QStringLiteral("id_parent")).toLongLong()};
        byKey.insert(v.key, int(values.size()));
        values << v;
    }
    // Parents before their children; a value whose parent is gone shows at the top.
    QHash<qint64, QTreeWidgetItem*> nodes;
    // Makes the parent first, by recursion, whatever order the rows came in. With "Apple" (id 7,
    // parent 9) before "Fruit" (id 9, parent 0), placing row 0 first makes node 9, then node 7
    // under it; when the loop reaches row 1, the nodes map returns the node already made. The
    // depth limit ends the recursion when id_parent links form a loop.
    std::function<QTreeWidgetItem*(int, int)> place = [&](int i, int depth) -> QTreeWidgetItem* {
        const Value& v = values[i];
        if (QTreeWidgetItem* made = nodes.value(v.key))
            return made;
        QTreeWidgetItem* parent = nullptr;
        if (v.parent != 0 && v.parent != v.key && byKey.contains(v.parent) && depth < values.size())
            parent = place(byKey.value(v.parent), depth + 1);
        // The texts must follow the order of EditGuideColumn. The first is the position in the
        // sorted query result, not in the tree: in the example above "Apple" gets 1 and its parent
        // "Fruit" gets 2.
        QTreeWidgetItem* n = gridGuide->addNode(
            parent, {QString::number(i + 1), v.text, QString::number(v.key), QString::number(v.parent)});
        n->setFlags(n->flags() | Qt::ItemIsEditable);
        nodes.insert(v.key, n);
        return n;
    };
    for (int i = 0; i < values.size(); ++i)
        place(i, 0);
    gridGuide->updateImages();
    // The value focused before is focused again with its branch opened. After a change of guide,
    // or when the value is gone, its key is not found and nothing is focused.
    if (QTreeWidgetItem* n = valueNode(keep)) {
        for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
            p->setExpanded(true);
        gridGuide->setCurrentItem(n);
    }
    m_fillingValues = false;
}

void GuideEditorWindow::addValue(qint64 parent)
{
    const EditGuideListModel::Row* guide = currentGuide();
    if (!guide)
        return;
    // The record is stored with an empty text before the user types anything, so it stays in the
    // guide even if typing is cancelled. The statement is opened rather than executed because
    // "returning" yields a row with the new id.
    db::Query ins(
        session::connection(),
        QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq) "
                       "values (:@FieldName, '', 'Varchar', :@id_parent, :@RusName, 0) returning id as Res"));
    ins.setParam(QStringLiteral("FieldName"), guide->fieldName);
    ins.setParam(QStringLiteral("id_parent"), parent);
    ins.setParam(QStringLiteral("RusName"), guide->sName);
    ins.open();
    const qint64 key = ins.fieldByName(QStringLiteral("Res")).toLongLong();
    // The new node exists only after the tree is read again, so it is then looked up by its key.
    // The reload also saves an edit still open on another value.
    openGuideValues();
    QTreeWidgetItem* n = valueNode(key);
    if (!n)
        return;
    for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
        p->setExpanded(true);
    gridGuide->clearSelection();
    // The node is made current before editing starts because postValueEdit looks for the open
    // editor only at the current index.
    gridGuide->setCurrentItem(n, egvValue);
    gridGuide->setFocus(Qt::OtherFocusReason);
    gridGuide->editItem(n, egvValue);
}

void GuideEditorWindow::tbPlusClick()
{
    QTreeWidgetItem* focused = gridGuide->currentItem();
    // Adds a sibling of the focused value. A focused top-level value, or no focus at all, gives
    // parent 0, so the first value of an empty guide can be made this way.
    addValue(focused && focused->parent() ? valueKey(focused->parent()) : 0);
}

void GuideEditorWindow::tbPlusEnterClick()
{
    // The focused value becomes the parent. Without a focused value nothing is added, as there is
    // no level to go below.
    if (QTreeWidgetItem* focused = gridGuide->currentItem())
        addValue(valueKey(focused));
}

void GuideEditorWindow::tbDeleteClick()
{
    if (!gridGuide->currentItem())
        return;
    m_values->deleteSelected();
}

void GuideEditorWindow::tbBackClick()
{
    m_values->moveFocusedUp();
}

void GuideEditorWindow::gridGuideDragDrop(QTreeWidgetItem* node, QTreeWidgetItem* newParent)
{
    // dropSelected takes only the new parent and moves what is selected, so the selection is first
    // narrowed to the dragged node; otherwise other selected values would move along with it.
    gridGuide->clearSelection();
    node->setSelected(true);
    m_values->dropSelected(newParent);
}

void GuideEditorWindow::gridGuideEdited(QTreeWidgetItem* node, const QString& newText)
{
    const qint64 key = valueKey(node);
    // The node already shows the new text when this runs, so the old one can only come from the
    // database. If the record no longer exists, nothing is written.
    db::Query stored(session::connection(), QStringLiteral("select Value from MultiGuide where id = :@id"));
    stored.setParam(QStringLiteral("id"), key);
    stored.open();
    if (stored.isEmpty())
        return;
    const QString oldText = stored.fieldByName(QStringLiteral("Value")).toString();
    // An editor closed without a real change ends here, with neither a question nor an update. The
    // comparison is exact, so a change of letter case or of spaces does count as a change.
    if (newText == oldText)
        return;
    // A value just added (still empty) is named without a question: only a
    // change of a value that has a text is confirmed.
    if (!oldText.trimmed().isEmpty()
        && askUser(QStringLiteral("Вы уверены, что желаете изменить значение?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                          QStringLiteral("Изменение"))
               != Answer::Ok) {
        // Puts the stored text back, for example "Red" after a refused change to "Blue". The flag
        // keeps this setText from being taken for another edit, which would call this method
        // again.
        m_fillingValues = true;
        node->setText(egvValue, oldText);
        m_fillingValues = false;
        return;
    }
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set Value = :@Value where id = :@id"));
    q.setParam(QStringLiteral("Value"), newText);
    q.setParam(QStringLiteral("id"), key);
    q.execSQL();
}
