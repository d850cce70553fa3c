/*
 * Lets the user edit the relation kinds held in the table Contacts_Lincs_Tree and keeps the
 * relation panel in step with them. The list opens on the panel's current kind. Adding, renaming
 * and deleting each write to the database first, then read the whole list again instead of
 * patching the model, then have the panel reload its kinds if it exists. A deletion or a double
 * click also rebuilds the panel's tree. The hidden column 0 of the model carries the id as text,
 * and the handlers find the kind to work on through it.
 */
#include "contacts/ContactLinksDialog.h"

#include "contacts/RelationPanel.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const char* const strsTitleAdd = "Добавление наименования связи";
const char* const strsTitle = "Изменение наименования связи";
const char* const strsPrompt = "Введите наименование:";
} // namespace

ContactLinksDialog::ContactLinksDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmContactsLincsTree"));
    setWindowTitle(QStringLiteral("Связи контактов"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setGroupPanelVisible(false);
    listGrid->setFooterVisible(false);
    rows = new QStandardItemModel(0, 2, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("Наименование связи")});
    listGrid->setModel(rows);
    listGrid->setColumnVisible(0, false);
    lay->addWidget(listGrid, 1);

    auto* buttons = new QHBoxLayout;
    // Buttons land in the row in the order of these calls. With autoDefault off, Enter in the
    // dialog does not press one of them.
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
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

    connect(bbAdd, &QPushButton::clicked, this, &ContactLinksDialog::bbAddClick);
    connect(bbEdit, &QPushButton::clicked, this, &ContactLinksDialog::bbEditClick);
    connect(bbDelete, &QPushButton::clicked, this, &ContactLinksDialog::bbDeleteClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The handler works on the grid's current row, so the clicked index is dropped here.
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { listGridDoubleClicked(); });

    // Sizes not stored yet are written as 470 by 270, the same numbers w and h start with; a
    // stored size is left alone.
    Registry reg(objectName());
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("470"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("270"));
    int w = 470, h = 270;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
}

// exec() deletes the dialog when it returns, because WA_DeleteOnClose is set, so the pointer must
// not be used after that call.
void ContactLinksDialog::run()
{
    ContactLinksDialog* window = ContactLinksDialog::instance();
    if (!window)
        window = new ContactLinksDialog(mainWindowWidget());
    window->prepareOnShow();
    window->exec();
}

void ContactLinksDialog::closeEvent(QCloseEvent* e)
{
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QDialog::closeEvent(e);
}

void ContactLinksDialog::openList(int id)
{
    db::Query q(session::connection(), QStringLiteral("select * from Contacts_Lincs_Tree order by id"));
    q.open();
    rows->removeRows(0, rows->rowCount());
    int at = 0;
    for (q.first(); !q.eof(); q.next()) {
        const int kind = q.fieldByName(QStringLiteral("id")).toInt();
        // The row count before the append is the index this kind is about to get. With ids 1, 4, 7
        // and id 4, one row exists when 4 is read, so at becomes 1. An absent id leaves at on 0,
        // the first row.
        if (kind == id)
            at = rows->rowCount();
        auto* key = new QStandardItem(QString::number(kind));
        auto* name = new QStandardItem(q.fieldByName(QStringLiteral("name")).toString().trimmed());
        key->setEditable(false);
        name->setEditable(false);
        rows->appendRow({key, name});
    }
    if (rows->rowCount() > 0)
        listGrid->setCurrentSourceRow(at);
}

int ContactLinksDialog::currentId() const
{
    const int row = listGrid->currentSourceRow();
    // openList() takes the 0 returned here as no particular kind and goes to the first row.
    return row >= 0 ? rows->item(row, 0)->text().toInt() : 0;
}

void ContactLinksDialog::prepareOnShow()
{
    RelationPanel* relations = RelationPanel::instance();
    openList(relations ? relations->currentKindId() : 0);
}

void ContactLinksDialog::bbAddClick()
{
    QString name;
    if (!showInputQuery(QString::fromUtf8(strsTitleAdd), QString::fromUtf8(strsPrompt), name))
        return;
    if (name.trimmed().isEmpty())
        return;
    db::Query q(session::connection(),
                QStringLiteral("insert into Contacts_Lincs_Tree (name) values (:@name) returning id as Number"));
    // Trimming above serves only the blank test: the name is stored as typed, and openList() trims
    // it for display.
    q.setParam(QStringLiteral("name"), name);
    // The insert returns a row with the new id, so it is opened like a select; that id then places
    // the list on the new kind.
    q.open();
    openList(q.fieldByName(QStringLiteral("Number")).toInt());
    // The relation panel keeps showing its kind: the new one is chosen there
    // or by a double click here.
    RelationPanel* relations = RelationPanel::instance();
    if (relations)
        relations->openKinds(relations->currentKindId());
}

void ContactLinksDialog::bbEditClick()
{
    if (rows->rowCount() == 0 || listGrid->currentSourceRow() < 0)
        return;
    // The id is taken before the input box opens and also brings the list back to the renamed kind
    // after the reload.
    const int id = currentId();
    QString name = rows->item(listGrid->currentSourceRow(), 1)->text().trimmed();
    if (!showInputQuery(QString::fromUtf8(strsTitle), QString::fromUtf8(strsPrompt), name))
        return;
    db::Query q(session::connection(),
                QStringLiteral("update Contacts_Lincs_Tree set name=:@name where id=:@id"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    openList(id);
    RelationPanel* relations = RelationPanel::instance();
    if (relations)
        relations->openKinds(relations->currentKindId());
}

void ContactLinksDialog::bbDeleteClick()
{
    // Deleting needs at least two kinds in the list. An empty list or a missing current row ends
    // silently below.
    if (rows->rowCount() == 1) {
        shared::showMessage(QStringLiteral("Следует оставить хотя бы одно дерево."));
        return;
    }
    if (rows->rowCount() == 0 || listGrid->currentSourceRow() < 0)
        return;
    const int id = currentId();
    // The kind's links go with it, so the question says how many there are.
    db::Query count(session::connection(),
                    QStringLiteral("select count(*) as kol from contacts_links where id_contactstree=:@id and id_parent <> -1"));
    count.setParam(QStringLiteral("id"), id);
    count.open();
    // Rows with id_parent -1 are left out of this number although the delete below removes them
    // too, so a kind with only such rows gets the short question.
    const int links = count.fieldByName(QStringLiteral("kol")).toInt();
    const QString question = links > 0
        ? QStringLiteral("Вы уверены, что желаете удалить ветку?\nВместе с ней будут удалены связи контактов этого вида: %1.")
              .arg(QLocale().toString(links))
        : QStringLiteral("Вы уверены, что желаете удалить ветку?");
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление"))
        != Answer::Ok)
        return;
    {
        // The kind's nodes go with it: nothing could reach them any more.
        db::Connection& conn = session::connection();
        // Both deletes are committed together, the links before their kind. Inside this block
        // links is a query and hides the number of the same name.
        db::Transaction tr(conn);
        db::Query links(conn, QStringLiteral("delete from contacts_links where id_contactstree=:@id"));
        links.setParam(QStringLiteral("id"), id);
        links.execSQL();
        db::Query kind(conn, QStringLiteral("delete FROM  Contacts_Lincs_Tree where id=:@id"));
        kind.setParam(QStringLiteral("id"), id);
        kind.execSQL();
        tr.commit();
    }
    // The deleted id can't be found again, so the list goes to its first row.
    openList(0);
    RelationPanel* relations = RelationPanel::instance();
    if (relations) {
        relations->openKinds(relations->currentKindId());
        // The tree on the panel may belong to the deleted kind, so it is rebuilt; adding and
        // renaming leave it as it is.
        relations->createNewLinksTree();
    }
}

void ContactLinksDialog::listGridDoubleClicked()
{
    const int id = currentId();
    RelationPanel* relations = RelationPanel::instance();
    if (!relations)
        return;
    relations->openKinds(id);
    // The list follows the kind the panel reports after the switch, not the clicked id, so both
    // show the same one. The panel has to change first.
    openList(relations->currentKindId());
    relations->createNewLinksTree();
}
