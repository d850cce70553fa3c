/*
 * Lets the user pick the one field that titles contacts, and stores the choice in several per-user
 * settings at once. run reuses or creates the single window, has prepareOnShow load the list, and
 * shows it modally. The marks live in the rows model, where fieldShownToggled keeps them exclusive
 * and bbYesClick reads them back. After the commit the open relation panel is rebuilt, reminder
 * windows are closed and the program's title field is changed.
 */
#include "contacts/LinkTitleFieldDialog.h"

#include "contacts/RelationPanel.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Commands.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

LinkTitleFieldDialog::LinkTitleFieldDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    // The object name is also the key under which the window size and grid layout are stored;
    // changing it loses the saved values.
    setObjectName(QStringLiteral("frmFieldVsNumber"));
    setWindowTitle(QStringLiteral("Выбрать поле для показа в заголовках"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setGroupPanelVisible(false);
    listGrid->setFooterVisible(false);
    rows = new QStandardItemModel(0, 3, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("field"), QStringLiteral("Наименование поля"),
                                     QStringLiteral("Показывать")});
    listGrid->setModel(rows);
    // Hidden, but still needed: bbYesClick takes the column name to save from here.
    listGrid->setColumnVisible(colField, false);
    lay->addWidget(listGrid, 1);
    auto* buttons = new QHBoxLayout;
    bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbYes);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { bbYesClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked index belongs to the grid's own model, whose order may differ from that of rows,
    // so sourceRow translates it before fieldShownToggled uses it.
    connect(listGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        if (idx.column() == colAppear)
            fieldShownToggled(listGrid->gridModel()->sourceRow(idx));
    });

    Registry reg(objectName());
    // Width and height are seeded separately, so a stored width survives when only the height is
    // missing.
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    int w = 400, h = 500;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    listGrid->restoreLayout(objectName());
}

void LinkTitleFieldDialog::run()
{
    LinkTitleFieldDialog* window = LinkTitleFieldDialog::instance();
    if (!window)
        window = new LinkTitleFieldDialog(mainWindowWidget());
    window->prepareOnShow();
    // With WA_DeleteOnClose, exec deletes the dialog before it returns, so the pointer must not be
    // used after this line.
    window->exec();
}

void LinkTitleFieldDialog::closeEvent(QCloseEvent* e)
{
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    listGrid->saveLayout(objectName());
    QDialog::closeEvent(e);
}

void LinkTitleFieldDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELDvsNAME :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // The window may be reused, so old rows go first. removeRows keeps the header labels, which
    // clear() would drop.
    rows->removeRows(0, rows->rowCount());
    for (q.first(); !q.eof(); q.next()) {
        auto* field = new QStandardItem(q.fieldByName(QStringLiteral("field")).toString().trimmed());
        auto* name = new QStandardItem(q.fieldByName(QStringLiteral("field_name")).toString());
        auto* mark = new QStandardItem;
        // The box is drawn because a check state is set, but the view does not toggle it itself.
        // Clicks arrive through the clicked handler, which can then keep the marks exclusive.
        mark->setCheckable(false);
        mark->setCheckState(db::flagValue(q.fieldByName(QStringLiteral("AppearFieldComp"))) ? Qt::Checked : Qt::Unchecked);
        for (QStandardItem* i : {field, name, mark})
            i->setEditable(false);
        rows->appendRow({field, name, mark});
    }
}

// Works like a radio group: with row 0 marked, a click on row 2 clears 0 and marks 2. Clicking the
// marked row leaves it marked, so a click cannot leave the list without a mark.
void LinkTitleFieldDialog::fieldShownToggled(int row)
{
    if (row < 0 || row >= rows->rowCount())
        return;
    for (int r = 0; r < rows->rowCount(); ++r)
        rows->item(r, colAppear)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
}

void LinkTitleFieldDialog::bbYesClick()
{
    // With several marks the last one would remain in field and fieldName, but they are used only
    // once the count is known to be exactly one. More than one mark can come from the loaded data,
    // not from clicks.
    int marks = 0;
    QString field, fieldName;
    for (int r = 0; r < rows->rowCount(); ++r) {
        if (rows->item(r, colAppear)->checkState() != Qt::Checked)
            continue;
        ++marks;
        field = rows->item(r, colField)->text();
        fieldName = rows->item(r, colFieldName)->text();
    }
    if (marks > 1) {
        shared::showMessage(QStringLiteral("Внесите не более одного значения"));
        abortSilently();
    }
    if (marks == 0) {
        // With no field to offer there is nothing to save.
        if (rows->rowCount() > 0)
            shared::showMessage(QStringLiteral("Вы забыли выбрать поле."));
        abortSilently();
    }

    db::Connection& conn = session::connection();
    {
        // Every change of the setting in one transaction; two windows of one
        // user saving at once are taken one after the other.
        db::Transaction tr(conn);
        // The key pairs the setting's name with the user id, so different users do not wait for
        // each other. The server frees this kind of lock when the transaction ends, so no unlock
        // is needed.
        db::Query lock(conn, QStringLiteral("select pg_advisory_xact_lock(hashtext('FieldNameUniqueContacts'), :@id_user)"));
        lock.setParam(QStringLiteral("id_user"), currentUserId);
        lock.open();

        db::Query appear(conn, QStringLiteral("exec INSERT_APPEARNAME :@id_user, :@field_name_eng"));
        appear.setParam(QStringLiteral("id_user"), currentUserId);
        appear.setParam(QStringLiteral("field_name_eng"), field);
        appear.execSQL();

        // Deleting before inserting leaves the user one row, whether there was none or several
        // before.
        db::Query del(conn, QStringLiteral("delete from FieldNameUniqueContacts where id_user=:@id_user"));
        del.setParam(QStringLiteral("id_user"), currentUserId);
        del.execSQL();
        db::Query ins(conn, QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) "
                                           "values (:@id_user, :@FieldNameEng)"));
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.setParam(QStringLiteral("FieldNameEng"), field);
        ins.execSQL();

        db::Query task(conn, QStringLiteral("exec INSERT_FORTASK :@id_user, :@EngFieldName"));
        task.setParam(QStringLiteral("id_user"), currentUserId);
        task.setParam(QStringLiteral("EngFieldName"), field);
        task.execSQL();

        db::Query position(conn, QStringLiteral("exec UPDATE_POSITION_DESIGNER :@visible, :@Number, :@id_user, :@Field_Name"));
        position.setParam(QStringLiteral("visible"), 1);
        position.setParam(QStringLiteral("Number"), 1);
        position.setParam(QStringLiteral("id_user"), currentUserId);
        // This procedure gets the display name, whereas the other statements get the column name.
        position.setParam(QStringLiteral("Field_Name"), fieldName);
        position.execSQL();

        // The order of these two updates matters. If A has 1 and the chosen B has 3, A moves to 2
        // and B then takes 1. If B already has 1, it goes to 2 and comes back to 1; run the other
        // way round, B would end at 2.
        db::Query second(conn, QStringLiteral("update position_table set Number=2 where id_user=:@id_user and Number=1"));
        second.setParam(QStringLiteral("id_user"), currentUserId);
        second.execSQL();
        db::Query first(conn, QStringLiteral("update position_table set Number=1 "
                                             "where id_user=:@id_user and lower(trim(Field))=lower(trim(:@Field))"));
        first.setParam(QStringLiteral("id_user"), currentUserId);
        first.setParam(QStringLiteral("Field"), field);
        first.execSQL();
        tr.commit();
    }

    // The relation tree, on the kind it shows, with the new texts.
    RelationPanel* relations = RelationPanel::instance();
    // There may be no panel open. The kind is read before openKinds so that the reload returns to
    // the one the user was viewing, and all of this follows the commit so that it reads the new
    // setting.
    if (relations) {
        const int kind = relations->currentKindId();
        relations->openKinds(kind);
        relations->createNewLinksTree();
    }
    // The user's reminder window shows its contacts by the old field.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmUserTask"))
            w->close();

    // Set after the commit, so the running program does not switch to a field that has not been
    // stored.
    titleField = field;
    titleFieldName = fieldName;
    accept();
}
