/*
 * Lets the user pick an object (a page or the contact card) and one of its fields, then lists the
 * contacts the SELECT_NULL routine returns for that pair. The object list is filled before the
 * window is shown; the first object is then selected and its fields loaded. The choice lives in
 * the item data of the two combo boxes, which the search passes on as parameters, and the rows
 * land in the grid's model, where a double click leads to a contact. The field list must be
 * reloaded after each change of object, or it would belong to another one.
 */
#include "contacts/EmptyFieldsWindow.h"

#include "contacts/Log.h"
#include "contacts/ContactSearchWindow.h"
#include "contacts/QuickFind.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Stands for the contact card in the object list. The same -100 is written out in the statement of
// openObjects, so the two must change together.
const int dnCard = -100;
}

EmptyFieldsWindow::EmptyFieldsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The name is also the key under which the window size and the grid layout are stored, so it
    // has to be set before they are loaded below; renaming it would lose the saved ones.
    setObjectName(QStringLiteral("frmDateNot"));
    setWindowTitle(QStringLiteral("Незаполненные поля"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbComboBox = new QComboBox(this);
    cbComboBox->setObjectName(QStringLiteral("cbComboBox"));
    dbFieldBox = new QComboBox(this);
    dbFieldBox->setObjectName(QStringLiteral("dbFieldBox"));
    form->addRow(QStringLiteral("Объект"), cbComboBox);
    form->addRow(QStringLiteral("Поле"), dbFieldBox);
    lay->addLayout(form);
    // This window's "empty" is wider than the searches': it says so.
    auto* meaning = new QLabel(QStringLiteral("Незаполненными здесь считаются и числа, равные 0, и даты до 1910 года."), this);
    meaning->setObjectName(QStringLiteral("lbEmptyMeaning"));
    meaning->setWordWrap(true);
    lay->addWidget(meaning);
    resGrid = new GridView(this);
    resGrid->setObjectName(QStringLiteral("resGrid"));
    resGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    resModel = new FindColumnsModel(this);
    resModel->setColumns({{QStringLiteral("id_contacts"), QStringLiteral("№ контакта"), QStringLiteral("id_contacts")},
                          {QStringLiteral("T"), QStringLiteral("Контакт"), QStringLiteral("T")}});
    resGrid->setModel(resModel);
    lay->addWidget(resGrid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    bbExit->setObjectName(QStringLiteral("bbExit"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbExit);
    lay->addLayout(buttons);

    // activated fires only when the user picks an item, not when code changes the index, so
    // refilling the list does not reload the fields by itself.
    connect(cbComboBox, &QComboBox::activated, this, [this] { runCommand([this] { openField(); }); });
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QWidget::close);
    connect(resGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { resGridDblClick(); }); });

    int w = 450, h = 450;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    resGrid->restoreLayout(objectName());
}

// Calling it while the window is open refills the object list too, so the choice goes back to the
// first object.
void EmptyFieldsWindow::run()
{
    EmptyFieldsWindow* window = EmptyFieldsWindow::instance();
    const bool created = !window;
    if (created)
        window = new EmptyFieldsWindow(mainWindowWidget());
    if (!window->openObjects()) {
        shared::showMessage(QStringLiteral("Не найдено полей с датами"));
        if (created)
            window->deleteLater();
        return;
    }
    window->prepareOnShow();
    window->show();
    window->raise();
}

bool EmptyFieldsWindow::openObjects()
{
    cbComboBox->clear();
    // The column o keeps the card last: sorted by id alone, its -100 would come before the pages.
    // A page whose DeletePages is null counts as not deleted.
    db::Query q(session::connection(), QStringLiteral(
        "select id, Name, NameRus from (select id, Name, NameRus, 0 as o from PageName where coalesce(DeletePages, 0) = 0 "
        "union all select -100, 'Contacts', 'Карточка', 1) x order by o, id"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        cbComboBox->addItem(q.fieldByName(QStringLiteral("NameRus")).toString(), q.fieldByName(QStringLiteral("id")).toInt());
        // The id sits in the default user role and the table name one role above it; bbSaveClick
        // needs both.
        cbComboBox->setItemData(cbComboBox->count() - 1, q.fieldByName(QStringLiteral("Name")).toString().trimmed(),
                                Qt::UserRole + 1);
    }
    return cbComboBox->count() > 0;
}

void EmptyFieldsWindow::prepareOnShow()
{
    // Setting the index from code does not emit activated, hence the direct call of openField.
    cbComboBox->setCurrentIndex(0);
    openField();
}

void EmptyFieldsWindow::openField()
{
    dbFieldBox->clear();
    const int id = cbComboBox->currentData().toInt();
    // Both statements give the caption the alias RusName, so one loop can read either result.
    db::Query q(session::connection(),
                id == dnCard ? QStringLiteral("select id, Field, Field_Name as RusName from field_name order by id")
                            : QStringLiteral("select id, Field, FieldRus as RusName from PageField where PageName in "
                                             "(select Name from PageName where id=:@id) order by id"));
    // Only the page statement has the :@id placeholder.
    if (id != dnCard)
        q.setParam(QStringLiteral("id"), id);
    q.open();
    for (q.first(); !q.eof(); q.next())
        dbFieldBox->addItem(q.fieldByName(QStringLiteral("RusName")).toString(),
                            q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    // With no fields the index is -1, which makes bbSaveClick return without searching.
    dbFieldBox->setCurrentIndex(dbFieldBox->count() > 0 ? 0 : -1);
}

void EmptyFieldsWindow::bbSaveClick()
{
    if (cbComboBox->currentIndex() < 0 || dbFieldBox->currentIndex() < 0)
        return;
    db::Query q(session::connection(), QStringLiteral("exec  SELECT_NULL  :@id, :@Field, :@PageEngName, :@FieldVsName"));
    q.setParam(QStringLiteral("id"), cbComboBox->currentData().toInt());
    q.setParam(QStringLiteral("Field"), dbFieldBox->currentData().toString());
    q.setParam(QStringLiteral("PageEngName"), cbComboBox->currentData(Qt::UserRole + 1).toString());
    // The routine names the contacts by the one title rule; the field is
    // passed for its contract only.
    q.setParam(QStringLiteral("FieldVsName"), QStringLiteral("id_contacts"));
    q.open();
    resModel->setRows(q.result());
}

void EmptyFieldsWindow::resGridDblClick()
{
    const int row = resGrid->currentSourceRow();
    if (row < 0 || row >= resModel->rowCount())
        return;
    // id_tree is not among the grid's columns; it is read by name from the result row.
    goToFoundContact(resModel->value(row, QStringLiteral("id_tree")).toInt(),
                     resModel->value(row, QStringLiteral("id_contacts")).toLongLong(),
                     QStringLiteral("tabsheetContactsInfo"));
}

void EmptyFieldsWindow::closeEvent(QCloseEvent* e)
{
    // The grid's layout kept: it opens at its default.
    logOnly(lcContacts(), [this] { resGrid->saveLayout(objectName()); });
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QWidget::closeEvent(e);
}
