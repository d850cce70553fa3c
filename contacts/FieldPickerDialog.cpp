/*
 * Lets a user pick one field from the list that SELECT_FIELDS_USER returns and stores its name as
 * that user's row in FieldNameUniqueContacts. run() finds or builds the dialog, has
 * prepareOnShow() fill the list and then blocks in exec(). The list model carries the field name
 * in its hidden first column, and bbSaveClick() takes the value to store from there.
 */
#include "contacts/FieldPickerDialog.h"

#include "contacts/RelationPanel.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

FieldPickerDialog::FieldPickerDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmChFuiel"));
    setWindowTitle(QStringLiteral("Выбор поля"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(320, 400);

    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setGroupPanelVisible(false);
    listGrid->setFooterVisible(false);
    rows = new QStandardItemModel(0, 2, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("field"), QStringLiteral("Наименование поля")});
    listGrid->setModel(rows);
    listGrid->setColumnVisible(0, false);
    lay->addWidget(listGrid, 1);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, &FieldPickerDialog::bbSaveClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as the button: it saves the grid's current row, not the
    // index the signal carries.
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
}

void FieldPickerDialog::run()
{
    FieldPickerDialog* picker = FieldPickerDialog::instance();
    if (!picker)
        picker = new FieldPickerDialog(mainWindowWidget());
    // Loaded on each run, so a reused dialog doesn't show an old list. With WA_DeleteOnClose set,
    // exec() deletes the dialog before it returns, so picker must not be used after it.
    picker->prepareOnShow();
    picker->exec();
}

void FieldPickerDialog::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

void FieldPickerDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELDS_USER  :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // Cleared once the query is open: if open() throws, the old rows stay.
    rows->removeRows(0, rows->rowCount());
    for (q.first(); !q.eof(); q.next()) {
        auto* field = new QStandardItem(q.fieldByName(QStringLiteral("field")).toString().trimmed());
        auto* name = new QStandardItem(q.fieldByName(QStringLiteral("field_name")).toString());
        field->setEditable(false);
        name->setEditable(false);
        rows->appendRow({field, name});
    }
    // With the first row preselected, the save button works without a click in the list.
    if (rows->rowCount() > 0)
        listGrid->setCurrentSourceRow(0);
}

void FieldPickerDialog::bbSaveClick()
{
    // A source row, because it indexes the rows model below; a sorted grid can show that row at
    // another position.
    const int row = listGrid->currentSourceRow();
    if (row < 0)
        return;
    {
        // One transaction: two windows of one user saving at once leave one row.
        db::Connection& conn = session::connection();
        db::Transaction tr(conn);
        // Held until the transaction ends. Without it two savers could both delete and then both
        // insert, leaving two rows. The user id is the second key, so different users don't wait
        // for each other.
        db::Query lock(conn, QStringLiteral("select pg_advisory_xact_lock(hashtext('FieldNameUniqueContacts'), :@id_user)"));
        lock.setParam(QStringLiteral("id_user"), currentUserId);
        lock.open();
        db::Query del(conn, QStringLiteral("delete from FieldNameUniqueContacts where id_user=:@id_user"));
        del.setParam(QStringLiteral("id_user"), currentUserId);
        del.execSQL();
        db::Query ins(conn, QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) "
                                           "values (:@id_user, :@FieldNameEng)"));
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.setParam(QStringLiteral("FieldNameEng"), rows->item(row, 0)->text());
        ins.execSQL();
        tr.commit();
    }
    // Comes after the commit, so the new choice is already stored when the tree is rebuilt.
    RelationPanel* relations = RelationPanel::instance();
    if (relations)
        relations->createNewLinksTree();
    accept();
}
