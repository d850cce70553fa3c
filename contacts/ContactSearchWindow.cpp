// "Поиск по контактам": building the window, showing it, its result tabs,
// the boxes of the simple mode, the export and closing. The searches are in
// ContactSearchWindowSimple.cpp and ContactSearchWindowFields.cpp.
#include "contacts/ContactSearchWindow.h"
#include "shell/WindowSettings.h"
#include "shell/Environment.h"

#include "contacts/Log.h"
#include "contacts/ContactSearchWindowShared.h"
#include "contacts/QuickFind.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using findcontacts::fcCn;
using findcontacts::fcLinkGridPage;

namespace {

// Marks cells whose text contains highlightText; styleCell() applies it.
const QColor fcHighlight(128, 255, 128);   // $0080FF80

QString fcFlagText(const Registry& reg, const QString& name)
{
    // Trimmed, so that a blank value counts as a missing one when the callers test for empty or
    // compare with "1".
    return reg.readString(name).trimmed();
}

} // namespace

db::Connection& findcontacts::fcCn()
{
    return session::connection();
}

// ---------------------------------------------------------------------------
// The window

ContactSearchWindow::ContactSearchWindow(QWidget* parent) : QWidget(parent, kWindowKeptAboveOpener)
{
    // This name is also the registry section of the stored choices and the key of the main grid's
    // layout; changing it would lose what users have saved.
    setObjectName(QStringLiteral("frmFindContacts"));
    setWindowTitle(QStringLiteral("Поиск по контактам"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    auto tool = [&](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(text);
        tools->addWidget(b);
        return b;
    };
    tbName = tool("tbName", QStringLiteral("Вид поиска"));
    tbStandartField = tool("tbStandartField", QStringLiteral("Поля для поиска"));
    tbClear = tool("tbClear", QStringLiteral("Очистить всё"));
    tbType = tool("tbType", QStringLiteral("И"));
    pmType = new QMenu(this);
    pmType->setObjectName(QStringLiteral("pmType"));
    QAction* andItem = pmType->addAction(QStringLiteral("И"));
    andItem->setObjectName(QStringLiteral("miAnd"));
    QAction* orItem = pmType->addAction(QStringLiteral("Или"));
    orItem->setObjectName(QStringLiteral("miOr"));
    tbType->setMenu(pmType);
    // The arrow opens the menu with the two operators, while a click on the button itself goes to
    // tbTypeClick().
    tbType->setPopupMode(QToolButton::MenuButtonPopup);
    tools->addStretch(1);
    // "Поиск" serves both modes, so it sits on the tool row, not in the
    // simple mode's panel that field-by-field mode hides.
    bbSave = new QPushButton(QStringLiteral("Поиск"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    tools->addWidget(bbSave);
    bbExcel = new QPushButton(QStringLiteral("Excel"), this);
    bbExcel->setObjectName(QStringLiteral("bbExcel"));
    tools->addWidget(bbExcel);
    lay->addLayout(tools);

    // Simple mode.
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto* grid = new QVBoxLayout(pnlClient);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* row1 = new QHBoxLayout;
    edFind = new QComboBox(pnlClient);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setEditable(true);
    // Keeps Enter from adding the typed text to the drop-down list by itself.
    edFind->setInsertPolicy(QComboBox::NoInsert);
    row1->addWidget(edFind, 1);
    grid->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    dbComboFind = new QComboBox(pnlClient);
    dbComboFind->setObjectName(QStringLiteral("dbComboFind"));
    row2->addWidget(dbComboFind, 1);
    cbAllFind = new QCheckBox(QStringLiteral("Поиск по всем полям "), pnlClient);
    cbAllFind->setObjectName(QStringLiteral("cbAllFind"));
    row2->addWidget(cbAllFind);
    grid->addLayout(row2);
    auto* row3 = new QHBoxLayout;
    cbPage = new QCheckBox(QStringLiteral("Включая закладки"), pnlClient);
    cbPage->setObjectName(QStringLiteral("cbPage"));
    cbMask = new QCheckBox(QStringLiteral("Маска по умолчанию"), pnlClient);
    cbMask->setObjectName(QStringLiteral("cbMask"));
    cbLinkTable = new QCheckBox(QStringLiteral("Включая связанные таблицы"), pnlClient);
    cbLinkTable->setObjectName(QStringLiteral("cbLinkTable"));
    row3->addWidget(cbPage);
    row3->addWidget(cbMask);
    row3->addWidget(cbLinkTable);
    row3->addStretch(1);
    grid->addLayout(row3);

    // Field-by-field mode: the inputs above the results.
    splFind = new QSplitter(Qt::Vertical, this);
    splFind->setObjectName(QStringLiteral("splFind"));
    sbAllFind = new QScrollArea(splFind);
    sbAllFind->setObjectName(QStringLiteral("sbAllFind"));
    sbAllFindBox = new QWidget;
    sbAllFindBox->setObjectName(QStringLiteral("sbAllFindBox"));
    // The scroll area takes ownership of the box, which was made without a parent. As the box is
    // not resized with the area, whatever fills it must also give it its size.
    sbAllFind->setWidget(sbAllFindBox);
    sbAllFind->setWidgetResizable(false);
    sbAllFind->setMinimumHeight(50);
    splFind->addWidget(sbAllFind);

    pageControlFind = new QTabWidget(splFind);
    pageControlFind->setObjectName(QStringLiteral("PageControlFind"));
    mainDBGrid = new GridView(pageControlFind);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    findModel = new FindColumnsModel(this);
    mainDBGrid->setModel(findModel);
    // Ctrl+End and the scroll bar dragged to the bottom go to the last hit:
    // the hits still on the server are read first.
    mainDBGrid->setEndReacher([this] {
        findModel->fetchAll();
        return true;
    });
    // This tab stays at index 0 for the life of the window. Loops over the other tabs start at 1,
    // and createPages() removes tabs only from 1 on.
    pageControlFind->addTab(mainDBGrid, QStringLiteral("Карточки"));
    splFind->addWidget(pageControlFind);
    splFind->setStretchFactor(1, 1);

    lay->addWidget(pnlClient);
    lay->addWidget(splFind, 1);
    pbNT = new QProgressBar(this);
    pbNT->setObjectName(QStringLiteral("pbNT"));
    pbNT->hide();
    lay->addWidget(pbNT);
    // Hiding this area is what puts the window in simple mode: fieldByFieldMode() keeps no flag of
    // its own and asks for this state.
    sbAllFind->hide();

    // Turns a member function without parameters into a slot run through runCommand(); arguments
    // of the signal, such as the bool of clicked(), are dropped. bbExcelClick() takes parameters,
    // and a member pointer can't use their defaults, so it is wrapped by hand below.
    auto guarded = [this](auto f) { return [this, f] { runCommand([&] { (this->*f)(); }); }; };
    connect(bbSave, &QPushButton::clicked, this, guarded(&ContactSearchWindow::bbSaveClick));
    // The window is a plain QWidget, not a QDialog, so Enter in the search box needs its own
    // connection to start the search.
    connect(edFind->lineEdit(), &QLineEdit::returnPressed, this, guarded(&ContactSearchWindow::bbSaveClick));
    connect(tbName, &QToolButton::clicked, this, guarded(&ContactSearchWindow::tbNameClick));
    connect(tbClear, &QToolButton::clicked, this, guarded(&ContactSearchWindow::tbClearClick));
    connect(tbType, &QToolButton::clicked, this, guarded(&ContactSearchWindow::tbTypeClick));
    // 3 stands for "И" and 4 for "Или". The number is saved at closing as IntFindTypeOp, and
    // prepareOnShow() accepts only these two back, so they must not be renumbered.
    onTriggered(andItem, this, [this] {
        tbTypeImage = 3;
        tbType->setText(QStringLiteral("И"));
    });
    onTriggered(orItem, this, [this] {
        tbTypeImage = 4;
        tbType->setText(QStringLiteral("Или"));
    });
    connect(tbStandartField, &QToolButton::clicked, this, guarded(&ContactSearchWindow::tbStandartFieldClick));
    connect(cbAllFind, &QCheckBox::clicked, this, guarded(&ContactSearchWindow::cbAllFindClick));
    connect(cbPage, &QCheckBox::clicked, this, guarded(&ContactSearchWindow::cbPageClick));
    connect(cbLinkTable, &QCheckBox::clicked, this, guarded(&ContactSearchWindow::cbLinkTableClick));
    connect(cbMask, &QCheckBox::clicked, this, guarded(&ContactSearchWindow::cbMaskClick));
    connect(bbExcel, &QPushButton::clicked, this, [this] { runCommand([this] { bbExcelClick(); }); });
    connect(mainDBGrid->view(), &QAbstractItemView::clicked, this, guarded(&ContactSearchWindow::mainDBGridClick));
    // Building and removing tabs in prepareOnShow() changes the current tab as well; m_showing is
    // false during that time, so those changes are ignored.
    connect(pageControlFind, &QTabWidget::currentChanged, this, [this] {
        if (m_showing)
            runCommand([this] { pageControlFindChange(); });
    });
    mainDBGrid->setCellStyleHook([this](GridView::CellStyle& c) { styleCell(mainDBGrid, &c); });

    int w = 700, h = 500;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
}

void ContactSearchWindow::run()
{
    // Only a new window is prepared, and that before it is shown. One that is already open keeps
    // its hits and choices and just comes to the front.
    ContactSearchWindow* window = ContactSearchWindow::instance();
    if (!window) {
        window = new ContactSearchWindow(mainWindowWidget());
        window->prepareOnShow();
    }
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

bool ContactSearchWindow::event(QEvent* e)
{
    // Its activation raises it above every window without moving it.
    if (e->type() == QEvent::WindowActivate)
        raise();
    return QWidget::event(e);
}

void ContactSearchWindow::prepareOnShow()
{
    // The steps below depend on their order: rights, then fields and columns, then the stored
    // choices, then the page tabs, and last the box handlers, which turn the choices into visible
    // tabs and so need both to be there.
    m_showing = false;
    db::Connection& conn = fcCn();
    // Having role 1 makes the user an administrator here. A null count becomes 0 through toInt(),
    // which means no.
    const int adminRows = db::Query(conn, QStringLiteral("select count(*) as Res from tUserRole where id_user=:@id_user and id_role=1"))
                              .bind(QStringLiteral("id_user"), currentUserId)
                              .run()
                              .valueOrNull(QStringLiteral("Res"))
                              .toInt();
    isAdmin = adminRows > 0;
    const int excelRoles = db::Query(conn, QStringLiteral("select count(*) as Res from tRoleTablePanel where ExcelVisible = 1 "
                                                          "and id_role in (select id_role from tUserRole where id_user=:@id_user)"))
                               .bind(QStringLiteral("id_user"), currentUserId)
                               .run()
                               .valueOrNull(QStringLiteral("Res"))
                               .toInt();
    // One role with ExcelVisible = 1 is enough to show the button, and an administrator sees it
    // without any. Whether it is enabled is decided separately further down.
    bbExcel->setVisible(excelRoles > 0 || isAdmin);
    highlightText.clear();
    pbNT->hide();

    // The fields, the result columns and their stored layout.
    db::Query fields(conn, QStringLiteral("exec SELECT_FIND_FIELD :@id_user "));
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    // The order of these rows becomes the order of both the result columns and the entries of
    // dbComboFind, so an index into m_fields is valid for the combo too.
    m_fields.clear();
    for (fields.first(); !fields.eof(); fields.next())
        m_fields << FieldRow{fields.fieldByName(QStringLiteral("id")).toInt(),
                             fields.fieldByName(QStringLiteral("Field")).toString().trimmed(),
                             fields.fieldByName(QStringLiteral("Field_Name")).toString(),
                             fields.flag(QStringLiteral("Guide"))};
    if (ContactFinder* engine = findEngine()) {
        engine->qryFind.close();
        engine->qryFindLinkGrid.close();
    }
    QList<FindColumnsModel::Column> cols;
    for (const FieldRow& f : std::as_const(m_fields)) {
        // Guide fields get a "#" in front: a field City with Guide set becomes "#City", without it
        // "City". The same string is used twice in the column, so the mark must stay the same
        // wherever the column is looked up.
        const QString source = f.guide ? QLatin1Char('#') + f.field : f.field;
        cols << FindColumnsModel::Column{source, f.caption, source};
    }
    findModel->setRows(nullptr);
    findModel->setColumns(cols);
    mainDBGrid->setModel(findModel);
    // Defaults go in before restoreLayout(); set afterwards they would overwrite the widths and
    // the visibility the user had saved.
    for (int c = 0; c < findModel->columnCount(); ++c) {
        mainDBGrid->setColumnVisible(c, true);
        mainDBGrid->setColumnWidth(c, 50);
    }
    mainDBGrid->restoreLayout(objectName());

    dbComboFind->clear();
    for (const FieldRow& f : std::as_const(m_fields))
        dbComboFind->addItem(f.caption, f.id);
    // The contact number is the preselected field if the list has it; a stored FieldName further
    // down replaces this choice.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            dbComboFind->setCurrentIndex(i);
    // The open list shows between 1 and 20 rows: 35 fields give 20, and no fields still give 1,
    // not 0.
    dbComboFind->setMaxVisibleItems(qBound(1, int(m_fields.size()), 20));

    // The stored choices.
    Registry reg(objectName());
    // Without a stored mode the window stays in simple mode.
    bool typeStored = false;
    if (reg.valueExists(QStringLiteral("Type")))
        typeStored = reg.readBool(QStringLiteral("Type"));
    bool ok = false;
    const int inputHeight = reg.readInteger(QStringLiteral("sbAllFindHeight"), &ok);
    // At first use these three boxes come out ticked, since a blank value is replaced by "1" in
    // the registry. CheckLinkGrid is not among them, so the linked tables start unticked.
    for (const char* name : {"CheckFindAllField", "CheckPage", "CheckMask"})
        if (fcFlagText(reg, QString::fromLatin1(name)).isEmpty())
            reg.writeString(QString::fromLatin1(name), QStringLiteral("1"));
    if (fcFlagText(reg, QStringLiteral("FieldName")).isEmpty())
        reg.writeString(QStringLiteral("FieldName"), QStringLiteral("0"));
    cbAllFind->setChecked(fcFlagText(reg, QStringLiteral("CheckFindAllField")) == QLatin1String("1"));
    cbPage->setChecked(fcFlagText(reg, QStringLiteral("CheckPage")) == QLatin1String("1"));
    cbMask->setChecked(fcFlagText(reg, QStringLiteral("CheckMask")) == QLatin1String("1"));
    cbLinkTable->setChecked(fcFlagText(reg, QStringLiteral("CheckLinkGrid")) == QLatin1String("1"));
    const int op = reg.readInteger(QStringLiteral("IntFindTypeOp"), &ok);
    if (ok && (op == 3 || op == 4)) {
        tbTypeImage = op;
        tbType->setText(op == 3 ? QStringLiteral("И") : QStringLiteral("Или"));
    }
    // "0" means that no field was stored. Any other value is a field id, and if that id is no
    // longer in the list the preselected field stays.
    const QString fieldName = fcFlagText(reg, QStringLiteral("FieldName"));
    if (fieldName != QLatin1String("0")) {
        const int id = fieldName.toInt(&ok);
        if (ok)
            if (const int i = dbComboFind->findData(id); i >= 0)
                dbComboFind->setCurrentIndex(i);
    }
    edFind->clear();
    // The search history is one string with a carriage return between the entries, as closeEvent()
    // writes it. "abc\r\rde" gives the two entries "abc" and "de"; blank ones are dropped.
    for (const QString& item : reg.readString(QStringLiteral("Finding")).split(QLatin1Char('\r'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            edFind->addItem(item.trimmed());
    edFind->setFrame(edFind->count() > 0);
    edFind->setMaxVisibleItems(qMax(1, edFind->count()));
    // The first item added to an empty combo box becomes its current text, so the text is cleared
    // to open with an empty input.
    edFind->setEditText(QString());
    edFind->setFocus();

    createPages();

    if (!cbAllFind->isChecked()) {
        cbPage->setEnabled(false);
        cbPage->setChecked(false);
    }
    // The handlers are connected to clicked(), which setChecked() does not emit, so each change
    // made in code has to be followed by a direct call to them.
    cbPageClick();
    cbLinkTableClick();
    pageControlFind->setCurrentIndex(0);

    const bool program = spreadsheet::spreadsheetProgramInstalled();
    bbExcel->setText(QStringLiteral("Excel"));
    // The button may be visible by right and still be disabled, when no spreadsheet program is
    // installed.
    bbExcel->setEnabled(program);

    const int gridElements = db::Query(conn, QStringLiteral("select count(*) as Res from contacts_design where id_user=:@id_user "
                                                            "and trim(Component) in ('Grid', 'LinkGrid')"))
                                 .bind(QStringLiteral("id_user"), currentUserId)
                                 .run()
                                 .valueOrNull(QStringLiteral("Res"))
                                 .toInt();
    // A user whose card design has no Grid or LinkGrid element gets no box for linked tables. It
    // is unticked as well as hidden, because cbLinkTableClick() goes by the tick and would
    // otherwise show the tab.
    if (gridElements < 1) {
        cbLinkTable->hide();
        cbLinkTable->setChecked(false);
        cbLinkTableClick();
    } else {
        cbLinkTable->show();
    }

    // Applies the all-fields box once more over the restored choices: when it is off, the page and
    // linked-table boxes are unticked and disabled, whatever was stored for them.
    cbAllFindClick();
    tbStandartField->hide();
    tbClear->hide();
    tbType->hide();
    m_showing = true;
    // Everything above sets up simple mode, so a stored field-by-field mode is entered the way the
    // user would do it, through the button's handler.
    if (typeStored)
        tbNameClick();
    if (ok && inputHeight > 0) {
        const QList<int> sizes = splFind->sizes();
        splFind->setSizes({qMax(50, inputHeight), qMax(50, sizes.value(0) + sizes.value(1) - inputHeight)});
    }
}

void ContactSearchWindow::createPages()
{
    // Page tabs and the linked-table tab are built once per opening.
    while (pageControlFind->count() > 1) {
        // The index stays 1 because the tabs behind move down after each removal. removeTab() does
        // not delete the page, hence the delete; the model is a child of its grid and goes with
        // it.
        QWidget* w = pageControlFind->widget(1);
        pageControlFind->removeTab(1);
        delete w;
    }
    // These maps hold pointers to the grids and models just deleted, so they are emptied before
    // new ones are added.
    m_pageGrids.clear();
    m_pageModels.clear();
    m_tabImages.clear();
    // A page is taken if at least one of the user's roles has it. The nested "in" conditions
    // return it once even if several roles do, where a join would repeat the tab. A null
    // DeletePages counts as not deleted.
    db::Query pages(fcCn(), QStringLiteral("select p.id, p.Name, p.NameRus from PageName p where coalesce(p.DeletePages, 0) = 0 "
                                         "and p.id in (select up.id_page from tUserPage up where up.id_role in "
                                         "(select id_role from tUserRole where id_user=:@id_user)) order by p.id"));
    pages.setParam(QStringLiteral("id_user"), currentUserId);
    pages.open();
    for (pages.first(); !pages.eof(); pages.next()) {
        const QString name = pages.fieldByName(QStringLiteral("Name")).toString().trimmed();
        auto* g = new GridView(pageControlFind);
        // The object name is part of the layout key: a page named Docs is kept under
        // "NewPages/gridDocs", and closeEvent() builds the same key from it.
        g->setObjectName(QStringLiteral("grid") + name);
        auto* m = new FindColumnsModel(g);
        m->setColumns(pageColumns(name));
        g->setModel(m);
        for (int c = 0; c < m->columnCount(); ++c)
            g->setColumnWidth(c, 100);
        g->restoreLayout(QStringLiteral("NewPages/") + g->objectName());
        g->setCellStyleHook([this, g](GridView::CellStyle& c) { styleCell(g, &c); });
        connect(g->view(), &QAbstractItemView::clicked, this,
                [this, g] { runCommand([&] { findGridClick(g); }); });
        const int index = pageControlFind->addTab(g, pages.fieldByName(QStringLiteral("NameRus")).toString());
        // The handlers tell the tabs apart by this property, not by their titles, which come from
        // the database for display.
        pageControlFind->widget(index)->setProperty("pageName", name);
        // Keys are in lower case, and pageGrid() and pageModel() lower the name they are given, so
        // "Docs" and "DOCS" find the same page.
        m_pageGrids.insert(name.toLower(), g);
        m_pageModels.insert(name.toLower(), m);
    }
    linkGrid = new GridView(pageControlFind);
    linkGrid->setObjectName(QStringLiteral("LinkGrid"));
    linkModel = new FindColumnsModel(linkGrid);
    QList<FindColumnsModel::Column> cols{{QStringLiteral("Elements"), QStringLiteral("Элемент"), QStringLiteral("_Elements_")},
                                          {QStringLiteral("id_contacts"), QStringLiteral("№"), QStringLiteral("_id_contacts_")}};
    // Adds five value columns; for i = 3 the source is "Value3", the caption "Значение 3" and the
    // name "_Value3_".
    for (int i = 1; i <= 5; ++i)
        cols << FindColumnsModel::Column{QStringLiteral("Value%1").arg(i), QStringLiteral("Значение %1").arg(i),
                                          QStringLiteral("_Value%1_").arg(i)};
    linkModel->setColumns(cols);
    linkGrid->setModel(linkModel);
    for (int c = 0; c < linkModel->columnCount(); ++c)
        linkGrid->setColumnWidth(c, 100);
    linkGrid->restoreLayout(QStringLiteral("NewPages/LinkGrid"));
    linkGrid->setCellStyleHook([this](GridView::CellStyle& c) { styleCell(linkGrid, &c); });
    connect(linkGrid->view(), &QAbstractItemView::clicked, this,
            [this] { runCommand([this] { findGridClick(linkGrid); }); });
    const int index = pageControlFind->addTab(linkGrid, QStringLiteral("Дополнительные таблицы"));
    pageControlFind->widget(index)->setProperty("pageName", fcLinkGridPage);
    pageControlFind->setCurrentIndex(0);
}

QList<FindColumnsModel::Column> ContactSearchWindow::pageColumns(const QString& pageName) const
{
    QList<FindColumnsModel::Column> cols;
    // The page name is matched without regard to case or outer spaces, deleted fields are left
    // out, and the id sets the order of the columns.
    db::Query q(fcCn(), QStringLiteral("select Field, FieldRus, StringType from PageField where lower(trim(PageName)) = "
                                     "lower(trim(:@PageName)) and coalesce(DeletePages, 0) = 0 order by id"));
    q.setParam(QStringLiteral("PageName"), pageName);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        const QString type = q.fieldByName(QStringLiteral("StringType")).toString().trimmed();
        cols << FindColumnsModel::Column{field, q.fieldByName(QStringLiteral("FieldRus")).toString(),
                                          QLatin1Char('_') + field + QLatin1Char('_')};
        // An Image field gets a second column for the file name. For a field Photo the source is
        // "Photofiles" and the name "_Photofilesfile_", next to "_Photo_" for the field itself.
        if (type.compare(QLatin1String("Image"), Qt::CaseInsensitive) == 0)
            cols << FindColumnsModel::Column{field + QStringLiteral("files"), QStringLiteral("Имя файла"),
                                              QLatin1Char('_') + field + QStringLiteral("filesfile_")};
    }
    return cols;
}

GridView* ContactSearchWindow::pageGrid(const QString& pageName) const
{
    // Gives null for a name that has no tab, for instance a page outside the user's roles, so
    // callers must check.
    return m_pageGrids.value(pageName.toLower());
}

FindColumnsModel* ContactSearchWindow::pageModel(const QString& pageName) const
{
    return m_pageModels.value(pageName.toLower());
}

int ContactSearchWindow::tabImage(int index) const
{
    // Images are kept by page widget, not by index, so they stay with their tab when positions
    // change. A tab that was never marked gives -1.
    return m_tabImages.value(pageControlFind->widget(index), -1);
}

void ContactSearchWindow::setTabImage(int index, int image)
{
    QWidget* w = pageControlFind->widget(index);
    if (!w)
        return;
    // The number is remembered as given, but only 0 shows a tick; other values clear the icon.
    m_tabImages.insert(w, image);
    pageControlFind->setTabIcon(index, image == 0 ? style()->standardIcon(QStyle::SP_DialogApplyButton) : QIcon());
}

void ContactSearchWindow::styleCell(const GridView* grid, void* p) const
{
    // The hooks pass a GridView::CellStyle through the untyped pointer; anything else here would
    // be undefined behaviour.
    auto& cell = *static_cast<GridView::CellStyle*>(p);
    // The type is taken from the edit value, since the text of the cell no longer tells a date
    // from a string.
    const QVariant v = grid->sourceModel()->index(cell.sourceRow, cell.column).data(Qt::EditRole);
    // Dates of the year 1900 or before are no dates.
    if ((v.metaType().id() == QMetaType::QDateTime && v.toDateTime().date().year() <= 1900)
        || (v.metaType().id() == QMetaType::QDate && v.toDate().year() <= 1900)) {
        // 31.12.1900 is blanked and 01.01.1901 is shown. The early return also keeps a blanked
        // cell from being highlighted.
        cell.text.clear();
        return;
    }
    const QString name = grid->columnName(cell.column);
    if (grid == linkGrid && name == QLatin1String("_Elements_") && cell.text == QLatin1String("LinkGrid"))
        cell.text = QStringLiteral("Связанная таблица");
    // The empty test comes first because contains() is true for an empty string and would colour
    // the cells with no search text at all. The comparison uses the displayed text and ignores
    // case.
    if (!highlightText.isEmpty() && name != QLatin1String("_Elements_")
        && cell.text.contains(highlightText, Qt::CaseInsensitive))
        cell.background = fcHighlight;
}

// ---------------------------------------------------------------------------
// The boxes

void ContactSearchWindow::cbAllFindClick()
{
    const bool all = cbAllFind->isChecked();
    cbPage->setEnabled(all);
    cbLinkTable->setEnabled(all);
    // Pages and linked tables can be searched only together with all fields. Ticking the box again
    // enables the two others but does not bring their ticks back.
    if (!all) {
        cbPage->setChecked(false);
        cbLinkTable->setChecked(false);
    }
    cbPageClick();
    cbLinkTableClick();
}

void ContactSearchWindow::cbPageClick()
{
    // Page tabs belong to simple mode, so they stay hidden in field-by-field mode even with the
    // box ticked.
    const bool shown = cbPage->isChecked() && !fieldByFieldMode();
    for (int i = 1; i < pageControlFind->count(); ++i) {
        // The linked-table tab has a box of its own and is handled by cbLinkTableClick().
        if (pageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
            continue;
        pageControlFind->setTabVisible(i, shown);
        // Tabs that come into view start without the icon and rows of an earlier search; hidden
        // ones are left as they are.
        if (shown) {
            setTabImage(i, -1);
            // The cast relies on createPages() putting nothing but GridView widgets into the tabs
            // after the first.
            if (auto* m = qobject_cast<FindColumnsModel*>(
                    static_cast<GridView*>(pageControlFind->widget(i))->sourceModel()))
                m->setRows(nullptr);
        }
    }
}

void ContactSearchWindow::cbLinkTableClick()
{
    for (int i = 1; i < pageControlFind->count(); ++i)
        if (pageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
            pageControlFind->setTabVisible(i, cbLinkTable->isChecked() && !fieldByFieldMode());
}

void ContactSearchWindow::cbMaskClick()
{
    if (!cbMask->isChecked())
        return;
    // Ticking the box takes one asterisk off each end: "*abc*" becomes "abc", "**abc" becomes
    // "*abc", and a lone "*" leaves an empty input, since the second test then finds nothing to
    // remove.
    QString t = edFind->currentText().trimmed();
    if (t.startsWith(QLatin1Char('*')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('*')))
        t.chop(1);
    edFind->setEditText(t);
}

bool ContactSearchWindow::fieldByFieldMode() const
{
    // isHidden() reports whether the area itself was hidden. isVisible() would be false as long as
    // the window is not shown, and prepareOnShow() relies on this answer before show().
    return !sbAllFind->isHidden();
}

// ---------------------------------------------------------------------------
// Export and closing

QString ContactSearchWindow::bbExcelClick(bool open, const QString& fileName)
{
    // Exports the grid of the current tab and returns the path of the file. The linked-table tab
    // leaves grid null and, like a tab without hits, gives an empty string and no file.
    GridView* grid = nullptr;
    const int index = pageControlFind->currentIndex();
    if (index == 0)
        grid = mainDBGrid;
    else if (pageControlFind->currentWidget()->property("pageName").toString() != fcLinkGridPage)
        grid = static_cast<GridView*>(pageControlFind->currentWidget());
    if (!grid)
        return QString();
    auto* m = qobject_cast<FindColumnsModel*>(grid->sourceModel());
    if (!m || !m->rows() || m->rowCount() == 0)
        return QString();
    // Every hit goes to the file: those still on the server are read first.
    m->fetchAll();
    const QList<gridexport::Column> columns = gridexport::gridColumns(*grid, QString());
    const QStringList titles{QStringLiteral("Отчет: \"Результаты поиска\""),
                             QStringLiteral("Дата: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                             QStringLiteral("Пользователь: ") + currentUserName};
    // A name passed by the caller is used as it is; otherwise exportPath() supplies one. With open
    // false the workbook is written but not opened.
    QString path = fileName;
    if (path.isEmpty())
        path = spreadsheet::exportPath(QStringLiteral("Результаты поиска"));
    gridexport::exportToXlsx(*m, columns, titles, path);
    if (open)
        shared::openWrittenWorkbook(path);
    return path;
}

void ContactSearchWindow::closeEvent(QCloseEvent* e)
{
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    // The window's last choices kept: it opens at its defaults.
    logOnly(lcContacts(), [this] {
        // The names and formats here must match what prepareOnShow() reads: the boxes are stored
        // as the strings "1" and "0", the mode as a bool, the operator as an integer.
        Registry reg(objectName());
        reg.writeBool(QStringLiteral("Type"), fieldByFieldMode());
        reg.writeInteger(QStringLiteral("sbAllFindHeight"), splFind->sizes().value(0));
        reg.writeInteger(QStringLiteral("IntFindTypeOp"), tbTypeImage);
        reg.writeString(QStringLiteral("CheckFindAllField"), cbAllFind->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckPage"), cbPage->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckMask"), cbMask->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckLinkGrid"), cbLinkTable->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // The id of the field is stored, not its position, so the choice survives a change in the
        // order of the list; "0" stands for none.
        reg.writeString(QStringLiteral("FieldName"), dbComboFind->currentIndex() >= 0
                                                         ? QString::number(dbComboFind->currentData().toInt())
                                                         : QStringLiteral("0"));
        QStringList items;
        for (int i = 0; i < edFind->count(); ++i)
            items << edFind->itemText(i);
        reg.writeString(QStringLiteral("Finding"), items.join(QLatin1Char('\r')));
        // Layouts are saved under the same keys that restoreLayout() was given when the grids were
        // set up; a key changed in one place only would bring back default columns.
        mainDBGrid->saveLayout(objectName());
        for (auto it = m_pageGrids.begin(); it != m_pageGrids.end(); ++it)
            it.value()->saveLayout(QStringLiteral("NewPages/") + it.value()->objectName());
        if (linkGrid)
            linkGrid->saveLayout(QStringLiteral("NewPages/LinkGrid"));
    });
    QWidget::closeEvent(e);
}
