/*
 * Searches contacts and shows the hits in tabs: one grid for contacts, one per user page and one
 * for linked tables. FormShow loads fields, columns, tabs and stored choices, and must run before
 * the window is used. The simple mode runs stored searches on one text; the field-by-field mode
 * builds its own SQL from the filled inputs. Both put their contact rows into the shared find
 * engine and into the grid's model, so a row click can move the engine's position too. Closing
 * writes the choices that the next FormShow reads back.
 */
#include "contacts/untFindContacts.h"

#include "contacts/Log.h"
#include "contacts/untQuickFind.h"
#include "contacts/untStandartFind.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/widgets/TGridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor. Execute relies on it to keep a single
// window.
TfrmFindContacts* frmFindContacts = nullptr;

namespace {

const QString fcNoFind = QStringLiteral("В контактах не найдено ни одного значения.");
const QString fcTrouble = QStringLiteral("Не могу искать по заданному вами значению. Проверьте введенное значение.");
const QString fcLinkGridPage = QStringLiteral("LinkGridPage");
const QColor fcHighlight(128, 255, 128);   // $0080FF80
const QColor fcLabelColor(253, 233, 172);  // $00ACE9FD

QString fcFlagText(const Registry& reg, const QString& name)
{
    return reg.readString(name).trimmed();
}

db::Connection& fcCn()
{
    return session::connection();
}

// A column of the table that holds the contact's linked-table rows.
QString fcAdditionalInfoColumn(const QString& field)
{
    // Returns the column name as the catalogue spells it, or an empty string when the table has no
    // such column. The attnum and attisdropped tests leave out system columns and dropped ones,
    // which pg_attribute still lists. Callers put this catalogue name into their SQL, not the name
    // passed in.
    db::Query q(fcCn(), QStringLiteral("select a.attname::text as n from pg_attribute a "
                                     "where a.attrelid = 'contacts_additionalinfo'::regclass "
                                     "and a.attname = lower(trim(:@f)) and a.attnum > 0 and not a.attisdropped"));
    q.setParam(QStringLiteral("f"), field);
    return q.run().valueOrNull(QStringLiteral("n")).toString();
}

// A contact field (listed in Field_Name) that is a column of Contacts: its
// column name and type; empty name when not.
QPair<QString, QString> fcContactColumn(const QString& field)
{
    // Two conditions must hold: the column exists in the table and Field_Name lists it. The type
    // comes back as PostgreSQL writes it, for example "timestamp without time zone", which is the
    // form fcIsDateType expects.
    db::Query q(fcCn(), QStringLiteral("select a.attname::text as n, a.atttypid::regtype::text as t from pg_attribute a "
                                     "where a.attrelid = 'contacts'::regclass and a.attname = lower(trim(:@f)) "
                                     "and a.attnum > 0 and not a.attisdropped "
                                     "and exists (select 1 from Field_Name fn where lower(trim(fn.Field)) = a.attname)"));
    q.setParam(QStringLiteral("f"), field);
    q.open();
    if (q.isEmpty())
        return {};
    return {q.fieldByName(QStringLiteral("n")).toString(), q.fieldByName(QStringLiteral("t")).toString()};
}

bool fcIsDateType(const QString& type)
{
    // The prefix test covers timestamps both with and without a time zone, since both type names
    // begin with the same word.
    return type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date");
}

// Cut from the end until it fits the width.
QString fcFitText(const QString& text, const QFontMetrics& fm, int width)
{
    // Drops one character at a time from the end, without adding an ellipsis. A width too small
    // for even one character gives an empty string.
    QString t = text;
    while (!t.isEmpty() && fm.horizontalAdvance(t) > width)
        t.chop(1);
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// TFindColumnsModel

void TFindColumnsModel::setColumns(const QList<Column>& columns)
{
    // m_map runs parallel to m_columns and holds each column's position in the current result, or
    // -1 when the result lacks it. It is rebuilt here and in setRows, so the two may be called in
    // either order, and data() needs no lookup by name for each cell.
    beginResetModel();
    m_columns = columns;
    m_map.clear();
    for (const Column& c : m_columns)
        m_map << (m_rows ? m_rows->columnIndex(c.source) : -1);
    endResetModel();
}

void TFindColumnsModel::setRows(db::ResultPtr rows)
{
    // A null result is allowed and empties the grid while the columns stay. Results with different
    // column sets can follow each other, because the map is worked out again for each one.
    beginResetModel();
    m_rows = std::move(rows);
    m_map.clear();
    for (const Column& c : m_columns)
        m_map << (m_rows ? m_rows->columnIndex(c.source) : -1);
    endResetModel();
}

QVariant TFindColumnsModel::value(int row, const QString& source) const
{
    // Reads by source column name straight from the result, past the visible columns. That is how
    // callers get id_tree even when no grid column shows it. A bad row or an unknown name gives an
    // invalid value, which converts to 0 for the callers that want a number.
    if (!m_rows || row < 0 || row >= m_rows->rowCount())
        return QVariant();
    const int col = m_rows->columnIndex(source);
    return col < 0 ? QVariant() : m_rows->value(row, col);
}

int TFindColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_rows ? 0 : m_rows->rowCount();
}

int TFindColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TFindColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rows || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    // A column the result does not contain, and an SQL null, both show as an empty cell instead of
    // an error.
    const int col = m_map.value(index.column(), -1);
    if (col < 0 || m_rows->isNull(index.row(), col))
        return QVariant();
    return m_rows->value(index.row(), col);
}

QVariant TFindColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    // UserRole carries the column's internal name, such as _Elements_, while the caption is for
    // display. Code that has to recognise a column compares the name, so a caption can be reworded
    // freely.
    if (role == Qt::UserRole)
        return m_columns[section].name;
    return QVariant();
}

// ---------------------------------------------------------------------------
// The window

TfrmFindContacts::TfrmFindContacts(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The constructor builds only the fixed widgets. Fields, result columns and page tabs come
    // from FormShow, which Execute calls right after construction.
    frmFindContacts = this;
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
    sbAllFind->setWidget(sbAllFindBox);
    // The box holding the inputs has no layout manager: LayoutStandartInputs places its children
    // and sets its size. With a resizable widget the scroll area would override that size and the
    // rows below could not be scrolled to.
    sbAllFind->setWidgetResizable(false);
    sbAllFind->setMinimumHeight(50);
    splFind->addWidget(sbAllFind);

    PageControlFind = new QTabWidget(splFind);
    PageControlFind->setObjectName(QStringLiteral("PageControlFind"));
    mainDBGrid = new TGridView(PageControlFind);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    findModel = new TFindColumnsModel(this);
    mainDBGrid->setModel(findModel);
    PageControlFind->addTab(mainDBGrid, QStringLiteral("Карточки"));
    splFind->addWidget(PageControlFind);
    splFind->setStretchFactor(1, 1);

    lay->addWidget(pnlClient);
    lay->addWidget(splFind, 1);
    pbNT = new QProgressBar(this);
    pbNT->setObjectName(QStringLiteral("pbNT"));
    pbNT->hide();
    lay->addWidget(pbNT);
    // The hidden state of this area is the mode itself: FieldByFieldMode() reads it. Hiding it
    // here starts the window in the simple mode.
    sbAllFind->hide();

    // Wraps a member function into a slot that runs it through swallow. The member pointer is
    // captured by value because the connection outlives this constructor.
    auto guarded = [this](auto f) { return [this, f] { swallow(lcContacts(), [&] { (this->*f)(); }); }; };
    connect(bbSave, &QPushButton::clicked, this, guarded(&TfrmFindContacts::bbSaveClick));
    connect(edFind->lineEdit(), &QLineEdit::returnPressed, this, guarded(&TfrmFindContacts::bbSaveClick));
    connect(tbName, &QToolButton::clicked, this, guarded(&TfrmFindContacts::tbNameClick));
    connect(tbClear, &QToolButton::clicked, this, guarded(&TfrmFindContacts::tbClearClick));
    connect(tbType, &QToolButton::clicked, this, guarded(&TfrmFindContacts::tbTypeClick));
    // 3 stands for AND and 4 for OR. The same numbers are toggled by tbTypeClick, read by
    // searchFieldByField and stored in the registry, so they must stay in step in all these
    // places.
    connect(andItem, &QAction::triggered, this, [this] {
        tbTypeImage = 3;
        tbType->setText(QStringLiteral("И"));
    });
    connect(orItem, &QAction::triggered, this, [this] {
        tbTypeImage = 4;
        tbType->setText(QStringLiteral("Или"));
    });
    connect(tbStandartField, &QToolButton::clicked, this, guarded(&TfrmFindContacts::tbStandartFieldClick));
    connect(cbAllFind, &QCheckBox::clicked, this, guarded(&TfrmFindContacts::cbAllFindClick));
    connect(cbPage, &QCheckBox::clicked, this, guarded(&TfrmFindContacts::cbPageClick));
    connect(cbLinkTable, &QCheckBox::clicked, this, guarded(&TfrmFindContacts::cbLinkTableClick));
    connect(cbMask, &QCheckBox::clicked, this, guarded(&TfrmFindContacts::cbMaskClick));
    connect(bbExcel, &QPushButton::clicked, this, [this] { swallow(lcContacts(), [this] { bbExcelClick(); }); });
    connect(mainDBGrid->view(), &QAbstractItemView::clicked, this, guarded(&TfrmFindContacts::mainDBGridClick));
    // FormShow keeps m_showing false while it adds, removes and selects tabs. Without this test
    // those changes would start page queries before the window is ready.
    connect(PageControlFind, &QTabWidget::currentChanged, this, [this] {
        if (m_showing)
            swallow(lcContacts(), [this] { PageControlFindChange(); });
    });
    // The cell is passed as an untyped pointer and cast back inside styleCell, so the hook's
    // argument type and that cast must change together.
    mainDBGrid->setCellStyleHook([this](TGridView::CellStyle& c) { styleCell(mainDBGrid, &c); });

    int w = 700, h = 500;
    TfrmMain::LoadFormFromRegistry(objectName(), w, h);
    resize(w, h);
}

TfrmFindContacts::~TfrmFindContacts()
{
    if (frmFindContacts == this)
        frmFindContacts = nullptr;
}

void TfrmFindContacts::Execute()
{
    // FormShow runs for a new window only. Calling Execute with the window already open just
    // brings it forward, with its inputs and results kept.
    if (!frmFindContacts) {
        auto* w = new TfrmFindContacts(frmMain);
        w->FormShow();
    }
    if (frmFindContacts->isMinimized())
        frmFindContacts->showNormal();
    frmFindContacts->show();
    frmFindContacts->raise();
    frmFindContacts->activateWindow();
}

bool TfrmFindContacts::event(QEvent* e)
{
    // Its activation raises it above every window without moving it.
    if (e->type() == QEvent::WindowActivate)
        raise();
    return QWidget::event(e);
}

// Runs in a fixed order: rights, fields and columns, stored choices, tabs, then the mode. Page
// tabs must exist before the check box handlers run, since those walk the tabs, and the switch to
// field-by-field mode comes after them because it hides what they have shown.
void TfrmFindContacts::FormShow()
{
    m_showing = false;
    db::Connection& conn = fcCn();
    const int adminRows = db::Query(conn, QStringLiteral("select count(*) as Res from tUserRole where id_user=:@id_user and id_role=1"))
                              .bind(QStringLiteral("id_user"), CurrentUserId)
                              .run()
                              .valueOrNull(QStringLiteral("Res"))
                              .toInt();
    // Role 1 is treated as the administrator. The flag also decides whether tbNameClick shows the
    // button for choosing the search fields.
    IsAdmin = adminRows > 0;
    const int excelRoles = db::Query(conn, QStringLiteral("select count(*) as Res from tRoleTablePanel where ExcelVisible = 1 "
                                                          "and id_role in (select id_role from tUserRole where id_user=:@id_user)"))
                               .bind(QStringLiteral("id_user"), CurrentUserId)
                               .run()
                               .valueOrNull(QStringLiteral("Res"))
                               .toInt();
    // One role with ExcelVisible set is enough to show the button, and an administrator sees it in
    // any case. Whether it is enabled is decided separately further down, by the presence of a
    // spreadsheet program.
    bbExcel->setVisible(excelRoles > 0 || IsAdmin);
    HighlightText.clear();
    pbNT->hide();

    // The fields, the result columns and their stored layout.
    db::Query fields(conn, QStringLiteral("exec SELECT_FIND_FIELD :@id_user "));
    fields.setParam(QStringLiteral("id_user"), CurrentUserId);
    fields.open();
    // The order of this list matters: dbComboFind is filled in the same order, and bbSaveClick
    // uses the combo's index directly as an index here. Sorting or filtering one of them alone
    // would search the wrong field.
    m_fields.clear();
    for (fields.first(); !fields.eof(); fields.next())
        m_fields << FieldRow{fields.fieldByName(QStringLiteral("id")).toInt(),
                             fields.fieldByName(QStringLiteral("Field")).toString().trimmed(),
                             fields.fieldByName(QStringLiteral("Field_Name")).toString(),
                             fields.flag(QStringLiteral("Guide"))};
    if (TFindEngine* engine = FindEngine()) {
        // The engine outlives this window, so rows of an earlier search are dropped there too,
        // matching the empty grid.
        engine->qryFind.close();
        engine->qryFindLinkGrid.close();
    }
    QList<TFindColumnsModel::Column> cols;
    for (const FieldRow& f : std::as_const(m_fields)) {
        // A guide field is shown from a column whose name has a leading #. For a guide field F the
        // grid reads #F, the alias that searchFieldByField gives the guide's text in its own SQL.
        const QString source = f.guide ? QLatin1Char('#') + f.field : f.field;
        cols << TFindColumnsModel::Column{source, f.caption, source};
    }
    findModel->setRows(nullptr);
    findModel->setColumns(cols);
    mainDBGrid->setModel(findModel);
    // Every column is first made visible with a width of 50, and the stored layout is applied
    // after that. Turned round, these defaults would wipe out the user's layout.
    for (int c = 0; c < findModel->columnCount(); ++c) {
        mainDBGrid->setColumnVisible(c, true);
        mainDBGrid->setColumnWidth(c, 50);
    }
    mainDBGrid->restoreLayout(objectName());

    dbComboFind->clear();
    for (const FieldRow& f : std::as_const(m_fields))
        dbComboFind->addItem(f.caption, f.id);
    // The contact number is the starting choice. A stored field replaces it further down, and it
    // remains when nothing usable is stored.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            dbComboFind->setCurrentIndex(i);
    // Shows the whole list up to 20 lines: 7 fields give 7, 35 give 20, and none still gives 1.
    dbComboFind->setMaxVisibleItems(qBound(1, int(m_fields.size()), 20));

    // The stored choices.
    Registry reg(objectName());
    bool typeStored = false;
    if (reg.valueExists(QStringLiteral("Type")))
        typeStored = reg.readBool(QStringLiteral("Type"));
    bool ok = false;
    const int inputHeight = reg.readInteger(QStringLiteral("sbAllFindHeight"), &ok);
    // On a first opening these three settings are absent and are written as "1", so their boxes
    // start ticked. CheckLinkGrid is not in the list, so a missing value leaves the linked tables
    // box unticked.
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
    // Any other stored number is ignored, and the operator stays as it was.
    if (ok && (op == 3 || op == 4)) {
        tbTypeImage = op;
        tbType->setText(op == 3 ? QStringLiteral("И") : QStringLiteral("Или"));
    }
    const QString fieldName = fcFlagText(reg, QStringLiteral("FieldName"));
    // The setting holds a field id, with "0" meaning none. If the stored field is no longer
    // offered, findData returns -1 and the current choice stays.
    if (fieldName != QLatin1String("0")) {
        const int id = fieldName.toInt(&ok);
        if (ok)
            if (const int i = dbComboFind->findData(id); i >= 0)
                dbComboFind->setCurrentIndex(i);
    }
    edFind->clear();
    // The search history is one string with a carriage return between entries, as closeEvent
    // writes it. Empty and blank entries are dropped.
    for (const QString& item : reg.readString(QStringLiteral("Finding")).split(QLatin1Char('\r'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            edFind->addItem(item.trimmed());
    edFind->setFrame(edFind->count() > 0);
    edFind->setMaxVisibleItems(qMax(1, edFind->count()));
    edFind->setEditText(QString());
    edFind->setFocus();

    CreatePages();

    // The page search belongs to the search over all fields, so without that box the pages box is
    // cleared even if its stored value was "1".
    if (!cbAllFind->isChecked()) {
        cbPage->setEnabled(false);
        cbPage->setChecked(false);
    }
    cbPageClick();
    cbLinkTableClick();
    PageControlFind->setCurrentIndex(0);

    const bool program = spreadsheet::spreadsheetProgramInstalled();
    bbExcel->setText(QStringLiteral("Excel"));
    bbExcel->setEnabled(program);

    const int gridElements = db::Query(conn, QStringLiteral("select count(*) as Res from contacts_design where id_user=:@id_user "
                                                            "and trim(Component) in ('Grid', 'LinkGrid')"))
                                 .bind(QStringLiteral("id_user"), CurrentUserId)
                                 .run()
                                 .valueOrNull(QStringLiteral("Res"))
                                 .toInt();
    // With no Grid or LinkGrid element in the user's card design there are no linked tables to
    // offer, so the box is hidden. It is also unticked, because bbSaveClick looks only at its
    // check state and would otherwise still run that search.
    if (gridElements < 1) {
        cbLinkTable->hide();
        cbLinkTable->setChecked(false);
        cbLinkTableClick();
    } else {
        cbLinkTable->show();
    }

    cbAllFindClick();
    tbStandartField->hide();
    tbClear->hide();
    tbType->hide();
    // From here on a tab change counts as the user's own and may start a page query.
    m_showing = true;
    // tbNameClick is a toggle. It leads to the field-by-field mode here because a new window has
    // its input area hidden.
    if (typeStored)
        tbNameClick();
    if (ok && inputHeight > 0) {
        const QList<int> sizes = splFind->sizes();
        splFind->setSizes({qMax(50, inputHeight), qMax(50, sizes.value(0) + sizes.value(1) - inputHeight)});
    }
}

void TfrmFindContacts::CreatePages()
{
    // Page tabs and the linked-table tab are built once per opening.
    while (PageControlFind->count() > 1) {
        // The index stays at 1 because each removal moves the next tab down. removeTab only
        // detaches the widget, so it is deleted by hand, and the model goes with its grid. The
        // maps cleared below hold pointers to these objects and must not keep them.
        QWidget* w = PageControlFind->widget(1);
        PageControlFind->removeTab(1);
        delete w;
    }
    m_pageGrids.clear();
    m_pageModels.clear();
    m_tabImages.clear();
    // Offers pages that are not marked deleted and that at least one of the user's roles may open.
    db::Query pages(fcCn(), QStringLiteral("select p.id, p.Name, p.NameRus from PageName p where coalesce(p.DeletePages, 0) = 0 "
                                         "and p.id in (select up.id_page from tUserPage up where up.id_role in "
                                         "(select id_role from tUserRole where id_user=:@id_user)) order by p.id"));
    pages.setParam(QStringLiteral("id_user"), CurrentUserId);
    pages.open();
    for (pages.first(); !pages.eof(); pages.next()) {
        const QString name = pages.fieldByName(QStringLiteral("Name")).toString().trimmed();
        auto* g = new TGridView(PageControlFind);
        // This name is used twice more: as the key of the stored layout, and by FindGridClick,
        // which cuts off the four letters "grid" to get the page name back. Changing the prefix
        // means changing both.
        g->setObjectName(QStringLiteral("grid") + name);
        auto* m = new TFindColumnsModel(g);
        // The columns and their default widths come before restoreLayout, so that there is
        // something to apply the stored layout to and it has the last word.
        m->setColumns(pageColumns(name));
        g->setModel(m);
        for (int c = 0; c < m->columnCount(); ++c)
            g->setColumnWidth(c, 100);
        g->restoreLayout(QStringLiteral("NewPages/") + g->objectName());
        g->setCellStyleHook([this, g](TGridView::CellStyle& c) { styleCell(g, &c); });
        connect(g->view(), &QAbstractItemView::clicked, this,
                [this, g] { swallow(lcContacts(), [&] { FindGridClick(g); }); });
        const int index = PageControlFind->addTab(g, pages.fieldByName(QStringLiteral("NameRus")).toString());
        // Other methods recognise a tab by this property and not by its position or title, for
        // example when they skip the linked tables tab or name the page to a query.
        PageControlFind->widget(index)->setProperty("pageName", name);
        // Keys are in lower case, and pageGrid and pageModel lower their argument too, so the
        // letter case of a page name does not matter.
        m_pageGrids.insert(name.toLower(), g);
        m_pageModels.insert(name.toLower(), m);
    }
    LinkGrid = new TGridView(PageControlFind);
    LinkGrid->setObjectName(QStringLiteral("LinkGrid"));
    linkModel = new TFindColumnsModel(LinkGrid);
    // Unlike the pages, the linked tables tab has a fixed set of columns: the element, the contact
    // number and Value1 to Value5, one layout for whatever table the row came from.
    QList<TFindColumnsModel::Column> cols{{QStringLiteral("Elements"), QStringLiteral("Элемент"), QStringLiteral("_Elements_")},
                                          {QStringLiteral("id_contacts"), QStringLiteral("№"), QStringLiteral("_id_contacts_")}};
    for (int i = 1; i <= 5; ++i)
        cols << TFindColumnsModel::Column{QStringLiteral("Value%1").arg(i), QStringLiteral("Значение %1").arg(i),
                                          QStringLiteral("_Value%1_").arg(i)};
    linkModel->setColumns(cols);
    LinkGrid->setModel(linkModel);
    for (int c = 0; c < linkModel->columnCount(); ++c)
        LinkGrid->setColumnWidth(c, 100);
    LinkGrid->restoreLayout(QStringLiteral("NewPages/LinkGrid"));
    LinkGrid->setCellStyleHook([this](TGridView::CellStyle& c) { styleCell(LinkGrid, &c); });
    connect(LinkGrid->view(), &QAbstractItemView::clicked, this,
            [this] { swallow(lcContacts(), [this] { FindGridClick(LinkGrid); }); });
    const int index = PageControlFind->addTab(LinkGrid, QStringLiteral("Дополнительные таблицы"));
    PageControlFind->widget(index)->setProperty("pageName", fcLinkGridPage);
    PageControlFind->setCurrentIndex(0);
}

QList<TFindColumnsModel::Column> TfrmFindContacts::pageColumns(const QString& pageName) const
{
    QList<TFindColumnsModel::Column> cols;
    db::Query q(fcCn(), QStringLiteral("select Field, FieldRus, StringType from PageField where lower(trim(PageName)) = "
                                     "lower(trim(:@PageName)) and coalesce(DeletePages, 0) = 0 order by id"));
    q.setParam(QStringLiteral("PageName"), pageName);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        const QString type = q.fieldByName(QStringLiteral("StringType")).toString().trimmed();
        cols << TFindColumnsModel::Column{field, q.fieldByName(QStringLiteral("FieldRus")).toString(),
                                          QLatin1Char('_') + field + QLatin1Char('_')};
        // An image field gets a second column for its file name. A field Photo gives the sources
        // Photo and Photofiles, with the column names _Photo_ and _Photofilesfile_.
        if (type.compare(QLatin1String("Image"), Qt::CaseInsensitive) == 0)
            cols << TFindColumnsModel::Column{field + QStringLiteral("files"), QStringLiteral("Имя файла"),
                                              QLatin1Char('_') + field + QStringLiteral("filesfile_")};
    }
    return cols;
}

TGridView* TfrmFindContacts::pageGrid(const QString& pageName) const
{
    return m_pageGrids.value(pageName.toLower());
}

TFindColumnsModel* TfrmFindContacts::pageModel(const QString& pageName) const
{
    return m_pageModels.value(pageName.toLower());
}

int TfrmFindContacts::tabImage(int index) const
{
    return m_tabImages.value(PageControlFind->widget(index), -1);
}

void TfrmFindContacts::setTabImage(int index, int image)
{
    QWidget* w = PageControlFind->widget(index);
    if (!w)
        return;
    // Images are kept per widget, so a number stays with its page if tab positions shift. Image 0
    // means hits and shows a tick; other numbers show an empty icon, and -1 is also what tabImage
    // returns for a tab never marked.
    m_tabImages.insert(w, image);
    PageControlFind->setTabIcon(index, image == 0 ? style()->standardIcon(QStyle::SP_DialogApplyButton) : QIcon());
}

void TfrmFindContacts::styleCell(const TGridView* grid, void* p) const
{
    // Works on the displayed text as well as the raw value: the raw value reveals the date type,
    // and the text is what gets cleared, replaced or searched for the highlight.
    auto& cell = *static_cast<TGridView::CellStyle*>(p);
    const QVariant v = grid->sourceModel()->index(cell.sourceRow, cell.column).data(Qt::EditRole);
    // Dates of the year 1900 or before are no dates.
    if ((v.metaType().id() == QMetaType::QDateTime && v.toDateTime().date().year() <= 1900)
        || (v.metaType().id() == QMetaType::QDate && v.toDate().year() <= 1900)) {
        // A date in 1900 shows blank and one in 1901 shows as it is. Leaving here also keeps such
        // a cell from being highlighted.
        cell.text.clear();
        return;
    }
    const QString name = grid->columnName(cell.column);
    if (grid == LinkGrid && name == QLatin1String("_Elements_") && cell.text == QLatin1String("LinkGrid"))
        cell.text = QStringLiteral("Связанная таблица");
    // The comparison ignores case and uses the text as shown, after the replacement above. The
    // element column is left out, since it names where a hit lies and is not part of the found
    // data.
    if (!HighlightText.isEmpty() && name != QLatin1String("_Elements_")
        && cell.text.contains(HighlightText, Qt::CaseInsensitive))
        cell.background = fcHighlight;
}

// ---------------------------------------------------------------------------
// The boxes

void TfrmFindContacts::cbAllFindClick()
{
    // Pages and linked tables can be searched only together with all fields. Turning that off
    // unticks both, and since setChecked does not emit clicked, the two handlers are called by
    // hand to update the tabs.
    const bool all = cbAllFind->isChecked();
    cbPage->setEnabled(all);
    cbLinkTable->setEnabled(all);
    if (!all) {
        cbPage->setChecked(false);
        cbLinkTable->setChecked(false);
    }
    cbPageClick();
    cbLinkTableClick();
}

void TfrmFindContacts::cbPageClick()
{
    // Field-by-field mode hides the page tabs whatever the box says. When the tabs are shown they
    // are also emptied and lose their tick, because their rows belong to an earlier search. Tab 0
    // holds the contacts and is never touched, so the loop starts at 1.
    const bool shown = cbPage->isChecked() && !FieldByFieldMode();
    for (int i = 1; i < PageControlFind->count(); ++i) {
        if (PageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
            continue;
        PageControlFind->setTabVisible(i, shown);
        if (shown) {
            setTabImage(i, -1);
            if (auto* m = qobject_cast<TFindColumnsModel*>(
                    static_cast<TGridView*>(PageControlFind->widget(i))->sourceModel()))
                m->setRows(nullptr);
        }
    }
}

void TfrmFindContacts::cbLinkTableClick()
{
    for (int i = 1; i < PageControlFind->count(); ++i)
        if (PageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
            PageControlFind->setTabVisible(i, cbLinkTable->isChecked() && !FieldByFieldMode());
}

void TfrmFindContacts::cbMaskClick()
{
    if (!cbMask->isChecked())
        return;
    // With the default mask on, bbSaveClick adds the asterisks itself, so one typed at either end
    // is taken out of the input: *ivan* becomes ivan. Asterisks inside the text stay.
    QString t = edFind->currentText().trimmed();
    if (t.startsWith(QLatin1Char('*')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('*')))
        t.chop(1);
    edFind->setEditText(t);
}

bool TfrmFindContacts::FieldByFieldMode() const
{
    // isHidden tells whether the area itself was hidden, even while the window is not on screen
    // yet. isVisible would be false until then, and FormShow already needs the mode before the
    // window is shown.
    return !sbAllFind->isHidden();
}

// ---------------------------------------------------------------------------
// The simple search

void TfrmFindContacts::bbSaveClick()
{
    // The button and the Enter key serve both modes. The simple search below goes in steps:
    // prepare the text in three forms, search the contacts, then the pages and linked tables if
    // ticked, and report once at the end if nothing was found anywhere.
    if (FieldByFieldMode()) {
        searchFieldByField();
        return;
    }
    TFindEngine* engine = FindEngine();
    if (!engine)
        return;
    PageControlFind->setCurrentIndex(0);
    const QString typed = edFind->currentText().trimmed();
    // Taken from the typed text before the mask is added. It is compared with cell texts, where an
    // asterisk would be a plain character, so asterisks are removed at any position.
    HighlightText = QString(typed).remove(QLatin1Char('*'));
    QString v = typed;
    // Adds an asterisk at each end where one is missing: ivan and ivan* both become *ivan*. Empty
    // input first becomes *, then ** because it is shorter than two characters, and is reduced to
    // a single * that stands for any value.
    if (cbMask->isChecked()) {
        if (!v.startsWith(QLatin1Char('*')))
            v.prepend(QLatin1Char('*'));
        if (v.size() < 2 || !v.endsWith(QLatin1Char('*')))
            v.append(QLatin1Char('*'));
        if (v == QLatin1String("**"))
            v = QStringLiteral("*");
    }
    // Pages take a LIKE pattern, so the outer asterisks become percent signs: *ivan* gives %ivan%,
    // and a lone * gives %. The size test keeps the end step off a one-character mask. An asterisk
    // inside the text is not converted.
    PageMask = v.trimmed();
    if (PageMask.startsWith(QLatin1Char('*')))
        PageMask[0] = QLatin1Char('%');
    if (PageMask.size() > 1 && PageMask.endsWith(QLatin1Char('*')))
        PageMask[PageMask.size() - 1] = QLatin1Char('%');
    // An empty mask tells PageControlFindChange that the last search did not include pages, so
    // opening a tab runs no query.
    if (!cbPage->isChecked())
        PageMask.clear();

    // The window's search is the last search: "Поиск далее" walks its rows.
    engine->qryFindLinkGrid.close();
    db::ResultPtr rows;
    try {
        if (!cbAllFind->isChecked()) {
            // The combo index is also the index in m_fields, because FormShow fills both in the
            // same order.
            const int i = dbComboFind->currentIndex();
            if (i < 0 || i >= m_fields.size())
                return;
            rows = engine->RunSearch(QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"),
                                     {{QStringLiteral("id_user"), CurrentUserId},
                                      {QStringLiteral("Field"), m_fields[i].field},
                                      {QStringLiteral("Value"), v},
                                      {QStringLiteral("Guide"), m_fields[i].guide ? 1 : 0}});
        } else {
            rows = engine->RunSearch(QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"),
                                     {{QStringLiteral("id_user"), CurrentUserId}, {QStringLiteral("Value"), v}});
        }
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. Other database errors are taken as a value
        // that cannot be searched for, and lead to the message below.
        if (e.connectionLost())
            throw;
        rows.reset();
    }
    // No result and a failure row are handled alike. The lines below, which replace the engine's
    // rows and the grid's, are reached only with a usable result; an empty one counts as usable
    // and just means no hits.
    if (!rows || IsFailureRow(rows)) {
        TDMFunction::ZOTShowMessage(fcTrouble);
        Abort();
    }
    // The engine and the grid's model share the same result object. mainDBGridClick later compares
    // the two pointers to tell whether the engine still holds this search.
    engine->qryFind.rows = rows;
    engine->qryFind.pos = 0;
    findModel->setRows(rows);
    const bool contactHits = rows->rowCount() > 0;
    bool hit = contactHits;
    // Going to the first contact has a swallow of its own, apart from the page searches that
    // follow.
    if (contactHits)
        swallow(lcContacts(), [this] { positionOnFirstHit(); });

    if (cbPage->isChecked()) {
        for (int i = 1; i < PageControlFind->count(); ++i) {
            const QString page = PageControlFind->widget(i)->property("pageName").toString();
            if (page == fcLinkGridPage)
                continue;
            // Each page is a separate query, run now and not when its tab is opened, because the
            // tick on the tab and the final message both need to know whether it has hits.
            const db::ResultPtr pageRows =
                engine->RunSearch(QStringLiteral("exec SELECT_PAGES_FIND :@PageName, :@Mask, :@id_user"),
                                  {{QStringLiteral("PageName"), page},
                                   {QStringLiteral("Mask"), PageMask},
                                   {QStringLiteral("id_user"), CurrentUserId}});
            if (TFindColumnsModel* m = pageModel(page))
                m->setRows(pageRows);
            const bool rowsThere = pageRows && pageRows->rowCount() > 0;
            setTabImage(i, rowsThere ? 0 : -1);
            hit = hit || rowsThere;
        }
    }
    setTabImage(0, contactHits ? 0 : -1);
    if (cbLinkTable->isChecked()) {
        // Linked tables get the text with asterisks, not PageMask. PageMask has percent signs in
        // it, and is empty when the pages box is off, while this search can be on without the
        // pages.
        const db::ResultPtr linkRows =
            engine->RunSearch(QStringLiteral("exec SELECT_PAGES_LINKGRID :@Mask, :@id_user"),
                              {{QStringLiteral("Mask"), v}, {QStringLiteral("id_user"), CurrentUserId}});
        linkModel->setRows(linkRows);
        const bool rowsThere = linkRows && linkRows->rowCount() > 0;
        for (int i = 1; i < PageControlFind->count(); ++i)
            if (PageControlFind->widget(i)->property("pageName").toString() == fcLinkGridPage)
                setTabImage(i, rowsThere ? 0 : -1);
        hit = hit || rowsThere;
    }
    // hit gathers the contacts, the pages and the linked tables, so the message appears only if
    // none of them has a row.
    if (!hit)
        TDMFunction::ZOTShowMessage(fcNoFind);
    // Also reached when nothing was found, but not after a failed search, since Abort() comes
    // earlier.
    SaveAll10(edFind);
}

void TfrmFindContacts::positionOnFirstHit()
{
    // Reads row 0, so the caller must have made sure that the result has rows.
    const qint64 id = findModel->value(0, QStringLiteral("id_contacts")).toLongLong();
    GoToFoundContact(findModel->value(0, QStringLiteral("id_tree")).toInt(), id);
}

void TfrmFindContacts::mainDBGridClick()
{
    const int row = mainDBGrid->currentSourceRow();
    if (row < 0 || !findModel->rows() || row >= findModel->rowCount())
        return;
    // Another search may have replaced the engine's rows while this grid still shows its own. The
    // position is moved only when both hold the same result; otherwise the row number would point
    // into a foreign list. Opening the contact works either way.
    if (TFindEngine* engine = FindEngine(); engine && engine->qryFind.rows == findModel->rows())
        engine->qryFind.pos = row;
    GoToFoundContact(findModel->value(row, QStringLiteral("id_tree")).toInt(),
                     findModel->value(row, QStringLiteral("id_contacts")).toLongLong(),
                     QStringLiteral("tabsheetContactsInfo"));
}

void TfrmFindContacts::FindGridClick(TGridView* grid)
{
    auto* m = qobject_cast<TFindColumnsModel*>(grid->sourceModel());
    const int row = grid->currentSourceRow();
    if (!m || row < 0 || row >= m->rowCount())
        return;
    const qint64 id = m->value(row, QStringLiteral("id_contacts")).toLongLong();
    // A page or linked table row names the contact but not its place in the tree, so the folder is
    // looked up for this user and the first one is taken. With no folder returned the click does
    // nothing.
    db::Query links(fcCn(), QStringLiteral("exec SelectDenTree :@id_user, :@id_contacts"));
    links.setParam(QStringLiteral("id_user"), CurrentUserId);
    links.setParam(QStringLiteral("id_contacts"), id);
    links.open();
    if (links.isEmpty())
        return;
    // The object name gridOrders gives the card tab Orders. A linked table row has no page of its
    // own and opens the general contact tab.
    const QString tab = grid == LinkGrid ? QStringLiteral("tabsheetContactsInfo")
                                         : grid->objectName().mid(4);   // "grid" + page name
    GoToFoundContact(links.fieldByName(QStringLiteral("id_tree")).toInt(), id, tab);
}

void TfrmFindContacts::PageControlFindChange()
{
    QWidget* w = PageControlFind->currentWidget();
    if (!w || PageControlFind->currentIndex() == 0)
        return;
    const QString page = w->property("pageName").toString();
    if (page == fcLinkGridPage || page.isEmpty())
        return;
    // Opening a page tab repeats that page's query with the mask of the last simple search, so the
    // rows are fresh. The text now in the input is not used, and the tab's tick is left as the
    // search set it.
    if (PageMask.isEmpty())
        return;
    TFindEngine* engine = FindEngine();
    TFindColumnsModel* m = pageModel(page);
    if (!engine || !m)
        return;
    m->setRows(engine->RunSearch(QStringLiteral("exec SELECT_PAGES_FIND :@PageName, :@Mask, :@id_user"),
                                 {{QStringLiteral("PageName"), page},
                                  {QStringLiteral("Mask"), PageMask},
                                  {QStringLiteral("id_user"), CurrentUserId}}));
}

// ---------------------------------------------------------------------------
// Field by field

void TfrmFindContacts::tbNameClick()
{
    // A toggle between the two modes. The first branch prepares and shows the inputs, the second
    // returns to the simple panel.
    if (!FieldByFieldMode()) {
        tbStandartField->setVisible(IsAdmin);
        tbClear->show();
        tbType->show();
        // Every field and linked-table column not yet listed is offered.
        fcCn().exec(QStringLiteral(
            "insert into StandartFind (FieldName, Type, intLevel, Visible) "
            "select fn.Field, 0, 0, 1 from Field_Name fn where not exists (select 1 from StandartFind s "
            "where lower(trim(s.FieldName)) = lower(trim(fn.Field)) and s.Type = 0); "
            "insert into StandartFind (FieldName, Type, intLevel, Visible) "
            "select d.Field, 1, lv.l, 1 from Contacts_AdditionalInfoDesign d cross join (values (0), (1)) lv(l) "
            "where not exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(d.Field)) "
            "and s.Type = 1 and coalesce(s.intLevel, 0) = lv.l) "
            "group by d.Field, lv.l"));
        // Has to follow the inserts above: an input is built only for a field with a visible
        // StandartFind row, so a newly added field would be missing until the next switch.
        // Linked-table columns get two rows there, for level 0 and level 1, because the two levels
        // are searched separately.
        BuildStandartInputs();
        pnlClient->hide();
        // Showing the area switches the mode, and LayoutStandartInputs does nothing in the simple
        // mode, so it can only be called after this.
        sbAllFind->show();
        for (int i = 1; i < PageControlFind->count(); ++i)
            PageControlFind->setTabVisible(i, false);
        PageControlFind->setCurrentIndex(0);
        LayoutStandartInputs();
        sbAllFind->setFocus();
    } else {
        tbStandartField->hide();
        tbClear->hide();
        tbType->hide();
        sbAllFind->hide();
        pnlClient->show();
        // Called after the area is hidden, because both handlers ask FieldByFieldMode() before
        // they show any tab. cbPageClick also empties the page tabs if it shows them.
        cbPageClick();
        cbLinkTableClick();
    }
}

void TfrmFindContacts::BuildStandartInputs()
{
    // Only direct children are listed, since deleting a widget deletes its own children too. A
    // recursive list would still hold pointers to those and delete them twice. Walking the list
    // while deleting works because findChildren returns a separate list.
    for (QWidget* w : sbAllFindBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    db::Query q(fcCn(), QStringLiteral(
        "select * from ("
        " select d.CurName::varchar as CurName, d.Field::varchar as Field, coalesce(d.GuideName, '')::varchar as GuideName, "
        " 1 as Type, coalesce(d.intLevel, 0) as intLevel from Contacts_AdditionalInfoDesign d "
        " where exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(d.Field)) "
        " and s.Type = 1 and coalesce(s.intLevel, 0) = coalesce(d.intLevel, 0) and s.Visible = 1) "
        " union all "
        " select fn.Field_Name::varchar, fn.Field::varchar, (case when fn.Guide = 1 then fn.Field else '' end)::varchar, 0, 0 "
        " from Field_Name fn "
        " where exists (select 1 from StandartFind s where lower(trim(s.FieldName)) = lower(trim(fn.Field)) "
        " and s.Type = 0 and coalesce(s.intLevel, 0) = 0 and s.Visible = 1) "
        " and not exists (select 1 from pg_attribute a where a.attrelid = 'contacts'::regclass "
        " and a.attname = lower(trim(fn.Field)) and a.atttypid = 'bytea'::regtype and a.attnum > 0 and not a.attisdropped)"
        ") x order by CurName"));
    // The query joins two sources: linked-table columns as type 1 with their level, and contact
    // fields as type 0, level 0. Fields stored as bytea are left out, since they hold binary data
    // and not text to type. Both kinds are mixed and sorted by caption.
    q.open();
    const QFontMetrics fm(font());
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        // Two digits, type then level: 00 is a contact field, 10 a column of a top-level linked
        // row and 11 one of a nested row. searchFieldByField picks the SQL by this code.
        const QString kind = QString::number(q.fieldByName(QStringLiteral("Type")).toInt())
                             + QString::number(q.fieldByName(QStringLiteral("intLevel")).toInt());
        auto* label = new QLabel(fcFitText(q.fieldByName(QStringLiteral("CurName")).toString(), fm, 125), sbAllFindBox);
        // The label and the input share the ending kind plus field, for example lbl00City and
        // ed00City. LayoutStandartInputs finds the label through it, and the kind keeps apart a
        // contact field and a linked column of the same name.
        label->setObjectName(QStringLiteral("lbl") + kind + field);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, fcLabelColor);
        label->setPalette(pal);
        label->setFixedWidth(125);
        auto* edit = new QLineEdit(sbAllFindBox);
        edit->setObjectName(QStringLiteral("ed") + kind + field);
        edit->setFixedWidth(125);
        edit->setProperty("kind", kind);
        edit->setProperty("field", field);
        // Only contact fields get date treatment; a linked-table column is searched as text
        // whatever it holds. The property set here makes searchFieldByField parse the input as a
        // date.
        if (kind == QLatin1String("00") && fcIsDateType(fcContactColumn(field).second)) {
            edit->setProperty("dateInput", true);
            edit->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
        }
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { swallow(lcContacts(), [this] { bbSaveClick(); }); });
        // Widgets added to a parent that is already on screen stay hidden until shown explicitly,
        // which matters when the inputs are rebuilt.
        label->show();
        edit->show();
    }
}

void TfrmFindContacts::LayoutStandartInputs()
{
    // In the simple mode the area is hidden and its viewport width is of no use, so nothing is
    // placed. This also covers resizeEvent, which calls here in either mode.
    if (!FieldByFieldMode())
        return;
    sbAllFind->horizontalScrollBar()->setValue(0);
    sbAllFind->verticalScrollBar()->setValue(0);
    const int width = qMax(1, sbAllFind->viewport()->width());
    int x = 0, y = 5, right = 0;
    bool first = true;
    for (QLineEdit* edit : sbAllFindBox->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        QLabel* label = sbAllFindBox->findChild<QLabel*>(QStringLiteral("lbl") + edit->objectName().mid(2));
        // A pair of label and input takes 5 + 125 + 5 + 125 = 260 pixels. A viewport of 600 holds
        // two pairs, as a third would need 780, so the third starts a new row 25 pixels lower.
        const int pair = 5 + 125 + 5 + edit->width();
        // The first pair never wraps. In a viewport narrower than one pair it would otherwise
        // leave an empty row at the top; later pairs then go one to a row.
        if (!first && x + pair > width) {
            x = 0;
            y += 25;
        }
        first = false;
        if (label)
            label->move(x + 5, y + 2);
        edit->move(x + 5 + 125 + 5, y);
        x += pair;
        right = qMax(right, x);
    }
    // The box is at least as wide as the viewport and ends 25 pixels below the top of the last
    // row. The scroll area takes its scroll range from this size.
    sbAllFindBox->resize(qMax(right + 5, width), y + 25);
}

void TfrmFindContacts::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutStandartInputs();
}

void TfrmFindContacts::tbClearClick()
{
    for (QLineEdit* edit : sbAllFindBox->findChildren<QLineEdit*>())
        edit->clear();
}

void TfrmFindContacts::tbTypeClick()
{
    // Changes only the operator and the button's text; the new operator takes effect with the next
    // search.
    tbTypeImage = tbTypeImage == 3 ? 4 : 3;
    tbType->setText(tbTypeImage == 3 ? QStringLiteral("И") : QStringLiteral("Или"));
}

void TfrmFindContacts::tbStandartFieldClick()
{
    TfrmStandartFind::Execute();
}

void TfrmFindContacts::searchFieldByField()
{
    // Builds one statement from the filled inputs. Contact fields, top-level linked columns and
    // nested linked columns are collected in separate lists, because each kind needs its own
    // subquery, and are joined at the end with the chosen operator.
    const QList<QLineEdit*> inputs = sbAllFindBox->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    bool any = false;
    for (QLineEdit* edit : inputs)
        any = any || !edit->text().trimmed().isEmpty();
    if (!any) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не введено ни одного значения для поиска."));
        return;
    }
    const QString op = tbTypeImage == 3 ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    QList<QPair<QString, QVariant>> params{{QStringLiteral("id_user"), CurrentUserId}};
    // Stores a value and returns its placeholder. The name comes from the list's size, and id_user
    // already takes the first place, so the values become p1, p2 and so on. Typed text reaches the
    // database through these parameters and is not pasted into the statement.
    auto param = [&](const QVariant& v) {
        const QString name = QStringLiteral("p%1").arg(params.size());
        params << qMakePair(name, v);
        return QStringLiteral(":@") + name;
    };

    // The guide texts of the guide fields.
    QString select = QStringLiteral("SELECT c.*, lt.id_key, lt.id_tree");
    // Starts from the links between tree and contacts, so a contact that sits in two folders gives
    // two rows, each with its own id_tree for going to it.
    QString from = QStringLiteral(" FROM linksTreeContacts lt JOIN Contacts c ON lt.id_contacts = c.id_contacts");
    QHash<QString, QString> guideFields;   // column -> alias of its guide row
    {
        db::Query guides(fcCn(), QStringLiteral(
            "select a.attname::text as n, min(fn.Field) as f from Field_Name fn join pg_attribute a on "
            "a.attrelid = 'contacts'::regclass and a.attname = lower(trim(fn.Field)) and a.attnum > 0 "
            "and not a.attisdropped where fn.Guide = 1 group by a.attname order by a.attname"));
        guides.open();
        int n = 0;
        // Each guide column gets its own join, named mg0, mg1 and so on. Grouping by column in the
        // query gives one row per column even if Field_Name lists the field in several spellings,
        // so no alias column appears twice.
        for (guides.first(); !guides.eof(); guides.next(), ++n) {
            const QString col = guides.fieldByName(QStringLiteral("n")).toString();
            const QString field = guides.fieldByName(QStringLiteral("f")).toString().trimmed();
            const QString alias = QStringLiteral("mg%1").arg(n);
            guideFields.insert(col, alias);
            // The alias has the same leading # that FormShow put into the grid's source names; a
            // different one would leave the column blank.
            select += QStringLiteral(", %1.Value AS %2").arg(alias, db::Connection::quoteIdent(QLatin1Char('#') + field));
            // A left join keeps contacts whose guide field is empty. Both sides are compared as
            // text, so the contact column may hold the id as a number or as a string.
            from += QStringLiteral(" LEFT JOIN MultiGuide %1 ON %1.id::text = trim(c.%2::text)")
                        .arg(alias, db::Connection::quoteIdent(col));
        }
    }

    QStringList top, nested, main;
    for (QLineEdit* edit : inputs) {
        const QString typed = edit->text();
        if (typed.trimmed().isEmpty())
            continue;
        const QString kind = edit->property("kind").toString();
        const QString field = edit->property("field").toString();
        if (kind == QLatin1String("10") || kind == QLatin1String("11")) {
            const QString col = fcAdditionalInfoColumn(field);
            if (col.isEmpty())
                continue;
            // ILIKE with a percent sign on both sides finds the text anywhere in the value and
            // ignores case, so ivan also finds Petrivanov.
            const QString p = param(QLatin1Char('%') + typed + QLatin1Char('%'));
            (kind == QLatin1String("10") ? top : nested)
                << QStringLiteral("ca.%1::text ILIKE %2").arg(db::Connection::quoteIdent(col), p);
            continue;
        }
        const auto [col, type] = fcContactColumn(field);
        if (col.isEmpty())
            continue;   // no longer a contact field
        const QString c = QStringLiteral("c.") + db::Connection::quoteIdent(col);
        if (edit->property("dateInput").toBool()) {
            // The date must be complete and in the form of the placeholder, such as 05.03.2024.
            // Anything else ends the whole search with the "nothing found" message, and the rows
            // already in the grid stay.
            const QDate d = QDate::fromString(typed.trimmed(), QStringLiteral("dd.MM.yyyy"));
            if (!d.isValid()) {
                TDMFunction::ZOTShowMessage(fcNoFind);
                return;
            }
            // Casting the column to date drops the time of day, so a timestamp matches at any hour
            // of the given day.
            main << QStringLiteral("%1::date = %2::date").arg(c, param(d));
        } else if (guideFields.contains(col)) {
            const QString t = typed.trimmed();
            const QString p = param(QLatin1Char('%') + t + QLatin1Char('%'));
            // A guide value can be in two places: the single id in the contact's own column,
            // reached through the join, or several values in Contacts_MGuide. Either one is a
            // match. The field name in the subquery keeps values of other guide fields from
            // matching.
            main << QStringLiteral("(%1.Value ILIKE %2 OR c.id_contacts IN (SELECT cm.id_contacts FROM Contacts_MGuide cm "
                                   "JOIN MultiGuide m ON cm.id_guide = m.id WHERE m.Value ILIKE %2 "
                                   "AND lower(trim(cm.Field)) = lower(%3)))")
                        .arg(guideFields.value(col), p, param(field));
        } else {
            main << QStringLiteral("%1::text ILIKE %2").arg(c, param(QLatin1Char('%') + typed + QLatin1Char('%')));
        }
    }
    QStringList linked;
    // Top-level linked rows are those whose parent is 0 or null. The conditions sit inside one
    // subquery, so with AND two filled columns must match in the same linked row, not in two
    // different rows of the contact.
    if (!top.isEmpty())
        linked << QStringLiteral("c.id_contacts IN (SELECT ca.id_contacts FROM Contacts_AdditionalInfo ca "
                                 "WHERE coalesce(ca.id_parent, 0) = 0 AND (%1))")
                      .arg(top.join(op));
    // Here the conditions test the child row ca, while the contact number is taken from its parent
    // row ca1.
    if (!nested.isEmpty())
        linked << QStringLiteral("c.id_contacts IN (SELECT ca1.id_contacts FROM Contacts_AdditionalInfo ca "
                                 "JOIN Contacts_AdditionalInfo ca1 ON ca.id_parent = ca1.id WHERE ca.id_parent <> 0 AND (%1))")
                      .arg(nested.join(op));
    QStringList parts = linked;
    if (!main.isEmpty())
        parts << QLatin1Char('(') + main.join(op) + QLatin1Char(')');
    // Happens when the columns behind all filled inputs no longer exist. Without this exit the
    // statement would contain an empty pair of parentheses.
    if (parts.isEmpty()) {
        TDMFunction::ZOTShowMessage(fcNoFind);
        return;
    }
    // Leaves out folders where the highest Den among the user's roles is 0, so one role with a
    // higher value keeps a folder in, and so does having no tTreeDen row for it. The parentheses
    // around the joined conditions are needed: with OR, the folder test would otherwise apply only
    // to the first condition.
    const QString sql = select + from
                        + QStringLiteral(" WHERE lt.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN "
                                         "(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = :@id_user) "
                                         "GROUP BY td.id_tree HAVING max(td.Den) = 0) AND (")
                        + parts.join(op) + QStringLiteral(") ORDER BY c.id_contacts, lt.id_tree, lt.id_key");
    TFindEngine* engine = FindEngine();
    if (!engine)
        return;
    db::ResultPtr rows;
    try {
        rows = engine->RunSearch(sql, params);
    } catch (const db::DbError& e) {
        // As in the simple search, a lost connection goes on to the caller. Other errors are
        // logged and end as a null result, which empties the grid and gives the same message as no
        // hits.
        if (e.connectionLost())
            throw;
        qCWarning(lcContacts) << "field-by-field search failed" << e.message();
        rows.reset();
    }
    engine->qryFindLinkGrid.close();
    engine->qryFind.rows = rows;
    engine->qryFind.pos = 0;
    findModel->setRows(rows);
    // The grid's highlight knows a single text, while this search may combine several, so the text
    // left from a simple search is cleared.
    HighlightText.clear();
    PageControlFind->setCurrentIndex(0);
    setTabImage(0, rows && rows->rowCount() > 0 ? 0 : -1);
    if (!rows || rows->rowCount() == 0)
        TDMFunction::ZOTShowMessage(fcNoFind);
}

// ---------------------------------------------------------------------------
// Export and closing

QString TfrmFindContacts::bbExcelClick(bool open, const QString& fileName)
{
    // Returns the path of the written file, or an empty string when nothing was exported. That is
    // the case on the linked tables tab, for a grid without rows, and when the file is to be
    // opened but no spreadsheet program is installed.
    TGridView* grid = nullptr;
    const int index = PageControlFind->currentIndex();
    if (index == 0)
        grid = mainDBGrid;
    else if (PageControlFind->currentWidget()->property("pageName").toString() != fcLinkGridPage)
        grid = static_cast<TGridView*>(PageControlFind->currentWidget());
    if (!grid)
        return QString();
    auto* m = qobject_cast<TFindColumnsModel*>(grid->sourceModel());
    if (!m || !m->rows() || m->rowCount() == 0)
        return QString();
    if (open && !spreadsheet::spreadsheetProgramInstalled())
        return QString();
    const QList<gridexport::Column> columns = gridexport::gridColumns(*grid, QString());
    const QStringList titles{QStringLiteral("Отчет: \"Результаты поиска\""),
                             QStringLiteral("Дата: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                             QStringLiteral("Пользователь: ") + CurrentUserName};
    QString path = fileName;
    // A temporary path is made up only when the caller gave no file name.
    if (path.isEmpty())
        path = spreadsheet::tempExportPath(QStringLiteral("Find contacts"));
    gridexport::exportToXlsx(*m, columns, titles, path);
    if (open)
        spreadsheet::openInSpreadsheetProgram(path);
    return path;
}

void TfrmFindContacts::closeEvent(QCloseEvent* e)
{
    // The window size is saved on its own, before the remaining settings, which are written
    // together under swallow. The names and formats below must match what FormShow and CreatePages
    // read.
    TfrmMain::SaveFormToRegistry(objectName(), width(), height());
    swallow(lcContacts(), [this] {
        Registry reg(objectName());
        reg.writeBool(QStringLiteral("Type"), FieldByFieldMode());
        reg.writeInteger(QStringLiteral("sbAllFindHeight"), splFind->sizes().value(0));
        reg.writeInteger(QStringLiteral("IntFindTypeOp"), tbTypeImage);
        // An unticked box is stored as "0" and not as an empty string, because FormShow takes an
        // empty value for a first opening and would tick the box again.
        reg.writeString(QStringLiteral("CheckFindAllField"), cbAllFind->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckPage"), cbPage->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckMask"), cbMask->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        reg.writeString(QStringLiteral("CheckLinkGrid"), cbLinkTable->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // Stores the field's id and not its position in the list, so the choice survives fields
        // being added or reordered.
        reg.writeString(QStringLiteral("FieldName"), dbComboFind->currentIndex() >= 0
                                                         ? QString::number(dbComboFind->currentData().toInt())
                                                         : QStringLiteral("0"));
        QStringList items;
        for (int i = 0; i < edFind->count(); ++i)
            items << edFind->itemText(i);
        reg.writeString(QStringLiteral("Finding"), items.join(QLatin1Char('\r')));
        mainDBGrid->saveLayout(objectName());
        // The key is the same as the one CreatePages passes to restoreLayout, so each page grid
        // gets its own layout back.
        for (auto it = m_pageGrids.begin(); it != m_pageGrids.end(); ++it)
            it.value()->saveLayout(QStringLiteral("NewPages/") + it.value()->objectName());
        if (LinkGrid)
            LinkGrid->saveLayout(QStringLiteral("NewPages/LinkGrid"));
    });
    QWidget::closeEvent(e);
}
