/*
 * Lets the user pick the one contact field that is shown in titles, and saves the choice. Execute
 * fills the grid through FormShow and runs the dialog; a click on the mark column moves the single
 * mark, and the save button writes the marked field to several tables in one transaction. Only
 * after the commit are the relation tree rebuilt, the reminder windows closed and the shared
 * TitleField and TitleFieldName replaced, so a failed save leaves those as they were.
 */
#include "contacts/untFieldVsNumber.h"

#include "contacts/untRelationTree.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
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

TfrmFieldVsNumber::TfrmFieldVsNumber(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmFieldVsNumber"));
    setWindowTitle(QStringLiteral("Выбрать поле для показа в заголовках"));
    // The dialog is gone once exec returns, so Execute must not touch its pointer after that call.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    dxDBGrid = new TGridView(this);
    dxDBGrid->setObjectName(QStringLiteral("dxDBGrid"));
    dxDBGrid->setGroupPanelVisible(false);
    dxDBGrid->setFooterVisible(false);
    rows = new QStandardItemModel(0, 3, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("field"), QStringLiteral("Наименование поля"),
                                     QStringLiteral("Показывать")});
    dxDBGrid->setModel(rows);
    dxDBGrid->setColumnVisible(colField, false);
    lay->addWidget(dxDBGrid, 1);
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
    connect(dxDBGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        // The clicked index belongs to the view, while the marks live in the source model, so the
        // row is translated before it is used.
        if (idx.column() == colAppear)
            dxDBGridAppearFieldCompToggleClick(dxDBGrid->gridModel()->sourceRow(idx));
    });

    // Missing sizes are written as 400 and 500 before LoadFormFromRegistry reads them, so a first
    // opening also finds stored values.
    Registry reg(objectName());
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    int w = 400, h = 500;
    IMainWindow::LoadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    dxDBGrid->restoreLayout(objectName());
}

void TfrmFieldVsNumber::Execute()
{
    TfrmFieldVsNumber* window = TfrmFieldVsNumber::instance();
    if (!window)
        window = new TfrmFieldVsNumber(mainWindowWidget());
    window->FormShow();
    window->exec();
}

void TfrmFieldVsNumber::closeEvent(QCloseEvent* e)
{
    IMainWindow::SaveFormToRegistry(objectName(), width(), height());
    dxDBGrid->saveLayout(objectName());
    QDialog::closeEvent(e);
}

void TfrmFieldVsNumber::FormShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELDvsNAME :@id_user"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    // The window may be a reused one, so the old rows go before the new ones are added.
    rows->removeRows(0, rows->rowCount());
    for (q.first(); !q.eof(); q.next()) {
        auto* field = new QStandardItem(q.fieldByName(QStringLiteral("field")).toString().trimmed());
        auto* name = new QStandardItem(q.fieldByName(QStringLiteral("field_name")).toString());
        auto* mark = new QStandardItem;
        // The item carries a check state, so the mark is drawn, but the user cannot toggle it
        // directly. Changes go through dxDBGridAppearFieldCompToggleClick, which keeps the marks
        // exclusive.
        mark->setCheckable(false);
        mark->setCheckState(db::flagValue(q.fieldByName(QStringLiteral("AppearFieldComp"))) ? Qt::Checked : Qt::Unchecked);
        for (QStandardItem* i : {field, name, mark})
            i->setEditable(false);
        rows->appendRow({field, name, mark});
    }
}

void TfrmFieldVsNumber::dxDBGridAppearFieldCompToggleClick(int row)
{
    if (row < 0 || row >= rows->rowCount())
        return;
    // Works like a radio group: clicking row 2 of 5 marks row 2 and clears the other four.
    // Clicking the marked row again leaves it marked, so a click cannot empty the choice.
    for (int r = 0; r < rows->rowCount(); ++r)
        rows->item(r, colAppear)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
}

void TfrmFieldVsNumber::bbYesClick()
{
    // Clicks leave one mark, but the rows loaded by FormShow may carry none or several, so the
    // marks are counted again here. With several, field and fieldName would hold the last marked
    // row, which is why the save below relies on Abort() leaving this method.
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
        TDMFunction::ZOTShowMessage(QStringLiteral("Внесите не более одного значения"));
        Abort();
    }
    if (marks == 0) {
        // With no field to offer there is nothing to save.
        if (rows->rowCount() > 0)
            TDMFunction::ZOTShowMessage(QStringLiteral("Вы забыли выбрать поле."));
        Abort();
    }

    db::Connection& conn = session::connection();
    {
        // Every change of the setting in one transaction; two windows of one
        // user saving at once are taken one after the other.
        db::Transaction tr(conn);
        // Taken first in the transaction, so the writes below happen under the lock. PostgreSQL
        // releases it by itself at commit or rollback. The user id is the second key, so different
        // users do not wait for each other.
        db::Query lock(conn, QStringLiteral("select pg_advisory_xact_lock(hashtext('FieldNameUniqueContacts'), :@id_user)"));
        lock.setParam(QStringLiteral("id_user"), CurrentUserId);
        lock.open();

        db::Query appear(conn, QStringLiteral("exec INSERT_APPEARNAME :@id_user, :@field_name_eng"));
        appear.setParam(QStringLiteral("id_user"), CurrentUserId);
        appear.setParam(QStringLiteral("field_name_eng"), field);
        appear.execSQL();

        // Deleting before inserting leaves one row per user, whatever was stored earlier.
        db::Query del(conn, QStringLiteral("delete from FieldNameUniqueContacts where id_user=:@id_user"));
        del.setParam(QStringLiteral("id_user"), CurrentUserId);
        del.execSQL();
        db::Query ins(conn, QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) "
                                           "values (:@id_user, :@FieldNameEng)"));
        ins.setParam(QStringLiteral("id_user"), CurrentUserId);
        ins.setParam(QStringLiteral("FieldNameEng"), field);
        ins.execSQL();

        db::Query task(conn, QStringLiteral("exec INSERT_FORTASK :@id_user, :@EngFieldName"));
        task.setParam(QStringLiteral("id_user"), CurrentUserId);
        task.setParam(QStringLiteral("EngFieldName"), field);
        task.execSQL();

        db::Query position(conn, QStringLiteral("exec UPDATE_POSITION_DESIGNER :@visible, :@Number, :@id_user, :@Field_Name"));
        position.setParam(QStringLiteral("visible"), 1);
        position.setParam(QStringLiteral("Number"), 1);
        position.setParam(QStringLiteral("id_user"), CurrentUserId);
        position.setParam(QStringLiteral("Field_Name"), fieldName);
        position.execSQL();

        // The order of these two updates matters. First whatever stands at Number 1 moves to 2,
        // then the chosen field gets 1. If A holds 1 and B is chosen, A ends at 2 and B at 1; run
        // the other way round, B would be pushed to 2 as well.
        db::Query second(conn, QStringLiteral("update position_table set Number=2 where id_user=:@id_user and Number=1"));
        second.setParam(QStringLiteral("id_user"), CurrentUserId);
        second.execSQL();
        db::Query first(conn, QStringLiteral("update position_table set Number=1 "
                                             "where id_user=:@id_user and lower(trim(Field))=lower(trim(:@Field))"));
        first.setParam(QStringLiteral("id_user"), CurrentUserId);
        first.setParam(QStringLiteral("Field"), field);
        first.execSQL();
        tr.commit();
    }

    // The relation tree, on the kind it shows, with the new texts.
    TRelationPanel* relations = TRelationPanel::instance();
    if (relations) {
        // The current kind is read before OpenKinds reopens the list, and passed back to it so the
        // panel stays on that kind.
        const int kind = relations->CurrentKindId();
        relations->OpenKinds(kind);
        relations->CreateNewLinksTree();
    }
    // The user's reminder window shows its contacts by the old field.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmUserTask"))
            w->close();

    // Set last, after the commit, so an error in the save keeps the old title field in use.
    TitleField = field;
    TitleFieldName = fieldName;
    accept();
}
