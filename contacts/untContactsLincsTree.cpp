/*
 * Maintains the list of relation kinds in Contacts_Lincs_Tree: adding, renaming, deleting, and
 * choosing one for the relation panel. Each change goes straight to the database, after which
 * OpenList() reads the table again and selects a row by id, so the grid shows what is stored.
 * TRelationPanel is a separate window part that may not exist; when it does, its own list of kinds
 * is reopened after every change. Its tree is rebuilt only after a deletion or a double click.
 */
#include "contacts/untContactsLincsTree.h"

#include "contacts/untRelationTree.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/untDialogs.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const char* const strsTitle = "Изменение наименования связи";
const char* const strsPrompt = "Введите наименование:";
} // namespace

TfrmContactsLincsTree::TfrmContactsLincsTree(QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmContactsLincsTree"));
    setWindowTitle(QStringLiteral("Связи контактов"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    dxDBGrid = new TGridView(this);
    dxDBGrid->setObjectName(QStringLiteral("dxDBGrid"));
    dxDBGrid->setGroupPanelVisible(false);
    dxDBGrid->setFooterVisible(false);
    // Column 0 carries the id as text and is hidden; CurrentId() reads it back from there, so the
    // column order must stay as it is.
    rows = new QStandardItemModel(0, 2, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("Наименование связи")});
    dxDBGrid->setModel(rows);
    dxDBGrid->setColumnVisible(0, false);
    lay->addWidget(dxDBGrid, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Without this, Enter in the dialog would press one of the buttons, as QDialog makes its
        // push buttons auto-default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    bbAdd = button("bbAdd", "Добавить");
    bbEdit = button("bbEdit", "Изменить");
    bbDelete = button("bbDelete", "Удалить");
    buttons->addStretch(1);
    bbCancel = button("bbCancel", "Отмена");
    lay->addLayout(buttons);

    connect(bbAdd, &QPushButton::clicked, this, &TfrmContactsLincsTree::bbAddClick);
    connect(bbEdit, &QPushButton::clicked, this, &TfrmContactsLincsTree::bbEditClick);
    connect(bbDelete, &QPushButton::clicked, this, &TfrmContactsLincsTree::bbDeleteClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(dxDBGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { dxDBGridDblClick(); });

    // The first opening writes 470 by 270 to the registry, so the load below finds a size. A value
    // already stored is kept.
    Registry reg(objectName());
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("470"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("270"));
    int w = 470, h = 270;
    IMainWindow::LoadFormFromRegistry(objectName(), w, h);
    resize(w, h);
}

void TfrmContactsLincsTree::Execute()
{
    TfrmContactsLincsTree* window = TfrmContactsLincsTree::instance();
    if (!window)
        window = new TfrmContactsLincsTree(mainWindowWidget());
    window->FormShow();
    window->exec();
}

void TfrmContactsLincsTree::closeEvent(QCloseEvent* e)
{
    IMainWindow::SaveFormToRegistry(objectName(), width(), height());
    QDialog::closeEvent(e);
}

// Reloads the kinds and puts the cursor on the given id. With ids 3, 5 and 9, OpenList(5) selects
// row 1; an id that is not in the table, such as one just deleted, selects row 0. An empty table
// leaves no selection.
void TfrmContactsLincsTree::OpenList(int id)
{
    db::Query q(session::connection(), QStringLiteral("select * from Contacts_Lincs_Tree order by id"));
    q.open();
    // Removing the rows keeps the column captions, which clear() would drop from the model.
    rows->removeRows(0, rows->rowCount());
    int at = 0;
    for (q.first(); !q.eof(); q.next()) {
        const int kind = q.fieldByName(QStringLiteral("id")).toInt();
        // Taken before the row is appended, when the row count equals the index this row is about
        // to get.
        if (kind == id)
            at = rows->rowCount();
        auto* key = new QStandardItem(QString::number(kind));
        auto* name = new QStandardItem(q.fieldByName(QStringLiteral("name")).toString().trimmed());
        key->setEditable(false);
        name->setEditable(false);
        rows->appendRow({key, name});
    }
    if (rows->rowCount() > 0)
        dxDBGrid->setCurrentSourceRow(at);
}

// Gives 0 when no row is current; OpenList() treats such an id as any unknown one and falls back
// to the first row.
int TfrmContactsLincsTree::CurrentId() const
{
    const int row = dxDBGrid->currentSourceRow();
    return row >= 0 ? rows->item(row, 0)->text().toInt() : 0;
}

void TfrmContactsLincsTree::FormShow()
{
    TRelationPanel* relations = TRelationPanel::instance();
    // Opens on the kind the relation panel is showing, or on the first row when there is no panel.
    OpenList(relations ? relations->CurrentKindId() : 0);
}

void TfrmContactsLincsTree::bbAddClick()
{
    QString name;
    if (!ShowInputQuery(QString::fromUtf8(strsTitle), QString::fromUtf8(strsPrompt), name))
        return;
    // A name made only of spaces is dropped without a message.
    if (name.trimmed().isEmpty())
        return;
    // The insert returns the id the database assigned, so it is run with open() and read like a
    // query; the id then selects the new row.
    db::Query q(session::connection(),
                QStringLiteral("insert into Contacts_Lincs_Tree (name) values (:@name) returning id as Number"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    OpenList(q.fieldByName(QStringLiteral("Number")).toInt());
    // The relation panel keeps showing its kind: the new one is chosen there
    // or by a double click here.
    TRelationPanel* relations = TRelationPanel::instance();
    if (relations)
        relations->OpenKinds(relations->CurrentKindId());
}

void TfrmContactsLincsTree::bbEditClick()
{
    if (rows->rowCount() == 0 || dxDBGrid->currentSourceRow() < 0)
        return;
    const int id = CurrentId();
    QString name = rows->item(dxDBGrid->currentSourceRow(), 1)->text().trimmed();
    if (!ShowInputQuery(QString::fromUtf8(strsTitle), QString::fromUtf8(strsPrompt), name))
        return;
    db::Query q(session::connection(),
                QStringLiteral("update Contacts_Lincs_Tree set name=:@name where id=:@id"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    // The list is sorted by id, so the renamed row keeps its place and stays selected.
    OpenList(id);
    TRelationPanel* relations = TRelationPanel::instance();
    if (relations)
        relations->OpenKinds(relations->CurrentKindId());
}

void TfrmContactsLincsTree::bbDeleteClick()
{
    // The last remaining kind cannot be deleted. This is checked before the selection, so the
    // message appears even when no row is current.
    if (rows->rowCount() == 1) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Следует оставить хотя бы одно дерево."));
        return;
    }
    if (rows->rowCount() == 0 || dxDBGrid->currentSourceRow() < 0)
        return;
    if (ShowMessageDlg(QStringLiteral("Вы уверены, что желаете удалить ветку?"), mtConfirmation, mbOK | mbCancel,
                       QStringLiteral("Удаление"))
        != mrOk)
        return;
    const int id = CurrentId();
    {
        // The kind's nodes go with it: nothing could reach them any more.
        db::Connection& conn = session::connection();
        // Links and kind are deleted under one commit, links first, so that no stored link is left
        // with the id of a missing kind. The inner block ends the transaction before the list is
        // read again.
        db::Transaction tr(conn);
        db::Query links(conn, QStringLiteral("delete from contacts_links where id_contactstree=:@id"));
        links.setParam(QStringLiteral("id"), id);
        links.execSQL();
        db::Query kind(conn, QStringLiteral("delete FROM  Contacts_Lincs_Tree where id=:@id"));
        kind.setParam(QStringLiteral("id"), id);
        kind.execSQL();
        tr.commit();
    }
    OpenList(0);
    TRelationPanel* relations = TRelationPanel::instance();
    if (relations) {
        relations->OpenKinds(relations->CurrentKindId());
        // The deleted kind may be the one on display, so the tree itself is rebuilt as well;
        // adding and renaming do not touch links and skip this.
        relations->CreateNewLinksTree();
    }
}

void TfrmContactsLincsTree::dxDBGridDblClick()
{
    const int id = CurrentId();
    TRelationPanel* relations = TRelationPanel::instance();
    if (!relations)
        return;
    relations->OpenKinds(id);
    // The selection follows the kind the panel reports after the switch, not the clicked id, so
    // both windows agree. The tree is rebuilt last, once the panel has its new kind.
    OpenList(relations->CurrentKindId());
    relations->CreateNewLinksTree();
}
