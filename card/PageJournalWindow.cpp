// The page journal: one page's rows over all contacts in a period of record
// dates, with the row commands, the cell actions and the in-place edits.
#include "card/PageJournalWindow.h"

#include "card/ColumnMapModel.h"
#include "card/Log.h"
#include "card/PageFiles.h"
#include "card/ContactCardWindow.h"
#include "card/PageCommands.h"
#include "card/PageGridColleagues.h"
#include "card/ContactPickerDialog.h"
#include "guides/LongTextEditorDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

QString strsPJCaption = QStringLiteral("Журнал для закладки");
QString strsPJPage = QStringLiteral("Закладка: ");
QString strsPJWrongPeriod = QStringLiteral("Дата начала должна быть меньше даты окончания. ");
QString strsPJNoContactForRow = QStringLiteral("Вы не установили контакт для данной записи.");
QString strsPJFieldNotFound = QStringLiteral("Field not found");
QString strsPJDeleteRecord = QStringLiteral("Вы уверены, что желаете удалить запись?");
QString strsPJDeleteCaption = QStringLiteral("Удаление");

// The date, long text, guide and contact dialogs are run through this static function, so
// replacing it changes how all four are run. By default it is a plain exec().
std::function<int(QDialog*)> PageJournalWindow::runDialog = [](QDialog* d) { return d->exec(); };

namespace {

// The number is the same colour with blue in the highest byte: 237 * 65536 + 233 * 256 + 233 =
// 15591913.
const QColor kJournAutoCalcColour(233, 233, 237);   // 15591913
const QString kJournKey = QStringLiteral("frmPageJourn");
const QString kJournDateForm = QStringLiteral("dd.MM.yyyy");

// A date edit's text as a date; invalid for a text that is none.
QDate journDateText(const QString& text)
{
    // An edit left blank under its input mask gives "..", which parses to an invalid date, just as
    // 31.02.2024 does.
    return QDate::fromString(text.trimmed(), kJournDateForm);
}

// An image field has two columns with the same `field`: the file itself, and its name with "files"
// added to dataField. The last test keeps a field whose own name ends in "files" from passing as a
// name column: field Docs with data field Docsfiles gives true, field Docsfiles with data field
// Docsfiles gives false.
bool journIsFileNameColumn(const PageColumn& c)
{
    return c.tag == 0 && c.dataField.endsWith(QLatin1String("files"), Qt::CaseInsensitive)
        && c.dataField.compare(c.field, Qt::CaseInsensitive) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Building

PageJournalWindow::PageJournalWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_cn(session::connection())
{
    setObjectName(QStringLiteral("frmPageJourn"));
    setWindowTitle(strsPJCaption);
    // A closed journal deletes itself, so no pointer to it may be kept past closing; openWindow()
    // asks instance() each time.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTopPanel"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(top);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setIconSize(QSize(16, 16));
    // Each entry names the member that receives the button and the method it calls; a further
    // button needs only a further entry.
    const struct {
        QToolButton** button;
        const char* name;
        QStyle::StandardPixmap icon;
        const char* hint;
        void (PageJournalWindow::*click)();
    } buttons[] = {
        {&tbAddHistory, "tbAddHistory", QStyle::SP_FileIcon, "Добавить строку", &PageJournalWindow::tbAddHistoryClick},
        {&tbDeleteHistory, "tbDeleteHistory", QStyle::SP_TrashIcon, "Удалить сообщение",
         &PageJournalWindow::tbDeleteHistoryClick},
        {&tbClear, "tbClear", QStyle::SP_DialogResetButton, "Очистить ячейку", &PageJournalWindow::tbClearClick},
        {&tbCard, "tbCard", QStyle::SP_DirHomeIcon, "Перейти к карточке", &PageJournalWindow::tbCardClick},
    };
    for (const auto& b : buttons) {
        auto* tb = new QToolButton(bar);
        tb->setObjectName(QLatin1String(b.name));
        tb->setIcon(style()->standardIcon(b.icon));
        tb->setToolTip(QString::fromUtf8(b.hint));
        tb->setAutoRaise(true);
        bar->addWidget(tb);
        *b.button = tb;
        // The method pointer is copied into the lambda, because the table is local to the
        // constructor and is gone by the time of a click.
        connect(tb, &QToolButton::clicked, this, [this, click = b.click] { runCommand([&] { (this->*click)(); }); });
    }
    topLayout->addWidget(bar);
    pnlTop = new QLabel(top);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    QFont bold = pnlTop->font();
    bold.setBold(true);
    pnlTop->setFont(bold);
    topLayout->addWidget(pnlTop, 1);
    root->addWidget(top);

    cdsSelectPages = new db::ResultModel(this);
    // The grid reads the result through this column map, so a grid column number is an index into
    // m_columns and not a column of the result.
    m_shown = new ColumnMapModel(cdsSelectPages, this);
    curDbGrid = new GridView(this);
    curDbGrid->setObjectName(QStringLiteral("curDbGrid"));
    curDbGrid->setModel(m_shown);
    root->addWidget(curDbGrid, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(5, 3, 10, 3);
    bl->addWidget(new QLabel(QStringLiteral("с"), bottom));
    // The loop goes over the addresses of the two members, so that it can both create the edits
    // and tell which one it is at.
    for (QLineEdit** edit : {&jvDeBegin, &jvDeEnd}) {
        if (edit == &jvDeEnd)
            bl->addWidget(new QLabel(QStringLiteral("по"), bottom));
        *edit = new QLineEdit(bottom);
        (*edit)->setObjectName(edit == &jvDeBegin ? QStringLiteral("jvDeBegin") : QStringLiteral("jvDeEnd"));
        (*edit)->setInputMask(QStringLiteral("00.00.0000;_"));
        (*edit)->setFixedWidth(95);
        bl->addWidget(*edit);
    }
    bbSave = new QPushButton(QStringLiteral("Применить"), bottom);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bl->addWidget(bbSave);
    bl->addStretch(1);
    bbNone = new QPushButton(QStringLiteral("Выход"), bottom);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bl->addWidget(bbNone);
    root->addWidget(bottom);
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, [this] { bbNoneClick(); });

    connect(curDbGrid, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& value) {
                runCommand([&] { gridCellEdited(row, column, value); });
            });
    connect(curDbGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { curDbGridDblClick(); }); });
    connect(curDbGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex&) {
        runCommand([this] {
            // The column is looked up at the time of the click, as showPage() may have replaced
            // the columns since.
            const PageColumn* c = columnAt(curDbGrid->focusedColumn());
            // While the card is open read-only, only a long-text cell keeps
            // its double click, until a click elsewhere.
            if (cardsReadOnly)
                m_dblClickBound = c && c->stringType == QLatin1String("text");
            if (c && c->stringType == QLatin1String("link"))
                startClickHyperColumn(c->gridColumn);
        });
    });
    // Auto-calculated columns are coloured; file columns say whether a file is kept.
    curDbGrid->setCellStyleHook([this](GridView::CellStyle& cell) {
        const PageColumn* c = columnAt(cell.column);
        if (!c)
            return;
        if (c->autoCalc)
            cell.background = kJournAutoCalcColour;
        // Equal dataField and field pick the file column and not the name column beside it. Only
        // the painted text is replaced; the value in the model stays.
        if (c->stringType == QLatin1String("image") && c->dataField == c->field)
            cell.text = cell.text.isEmpty() ? QStringLiteral("Файла нет") : QStringLiteral("загружен");
    });
    // The callbacks read the window's members when called, so this one registration also serves
    // the pages that showPage() loads later.
    pagegrid::Shown shown;
    shown.conn = &m_cn;
    shown.grid = curDbGrid;
    shown.table = [this] { return pageTable; };
    shown.caption = [this] { return pageTabCaption; };
    shown.contactOf = [this](int sourceRow) { return qint64(rowContact(sourceRow)); };
    shown.rowIdOf = [this](int sourceRow) { return cellValue(sourceRow, QStringLiteral("id")).toLongLong(); };
    shown.columnAt = [this](int gridColumn) { return columnAt(gridColumn); };
    shown.dropField = [this](const QString& field) { dropField(field); };
    pagegrid::followColleagues(this, shown);
    pagegrid::keepTypedOnLoss(this, shown);
    shared::restoreWindowPlace(this);
}

void PageJournalWindow::dropField(const QString& field)
{
    // The column stays in m_columns, marked and hidden, so the gridColumn numbers of the others
    // remain valid.
    pagegrid::dropFieldColumns(curDbGrid, m_columns, field);
}

PageJournalWindow::~PageJournalWindow()
{
    // The grid goes while this window's members still exist. Left to the base class destructor, it
    // would outlive m_columns, which its style hook and the callbacks read.
    delete curDbGrid;
    curDbGrid = nullptr;
}

PageJournalWindow* PageJournalWindow::openWindow(int pageId)
{
    // One window serves all pages: a second call moves the existing journal to the other page
    // instead of opening another.
    PageJournalWindow* journal = PageJournalWindow::instance();
    if (!journal) {
        journal = new PageJournalWindow(mainWindowWidget());
        journal->showPage(pageId);
    } else if (journal->journalPageId != pageId) {
        // Another page's journal: the one shown keeps its period and layout.
        journal->savePeriodAndLayout();
        journal->showPage(pageId);
    }
    // A journal that already shows this page is only brought to the front; its rows aren't read
    // again here.
    journal->show();
    journal->raise();
    journal->activateWindow();
    return journal;
}

void installPageJournal()
{
    IMainWindow::registerItemWindow(QStringLiteral("PageJournalWindow"), [](int pageId) {
        return PageJournalWindow::openWindow(pageId) != nullptr;
    });
}

// The order matters: pageTable must be known before the columns, the layout key and the rows can
// be worked out, and the period must be in the edits before openRows() reads it from them.
void PageJournalWindow::showPage(int pageId)
{
    journalPageId = pageId;
    // An editor still open refers to a row and column of the page being left, so it is closed
    // before these are replaced.
    curDbGrid->cancelCellEditor();
    {
        // The maximum over the user's roles is taken, so one read-only role is enough: flags 0 and
        // 1 give 1. With no matching role row the outer coalesce gives 0, and the page can be
        // edited.
        db::Query q(m_cn, QStringLiteral(
            "select coalesce(max(coalesce(up.OnlyRead, 0)::int), 0) as OnlyRead "
            "from tUserPage up join PageName pn on pn.id = up.id_page "
            "where coalesce(pn.deletepages, 0) = 0 and pn.id = :@id_page "
            "and up.id_role in (select id_role from tUserRole where id_user = :@id_user)"));
        q.setParam(QStringLiteral("id_page"), pageId);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        readOnlyPage = q.fieldByName(QStringLiteral("OnlyRead")).toInt() != 0;
    }
    {
        db::Query q(m_cn, QStringLiteral("select Name, NameRus from pagename where id = :@id"));
        q.setParam(QStringLiteral("id"), pageId);
        q.open();
        pageTable = q.valueOrNull(QStringLiteral("Name")).toString().trimmed();
        pageTabCaption = q.valueOrNull(QStringLiteral("NameRus")).toString();
    }
    pnlTop->setText(strsPJPage + pageTabCaption);
    buildColumns();
    loadPeriod();
    // Must follow buildColumns(), which sets every width to 100 and would overwrite the widths of
    // a restored layout.
    curDbGrid->restoreLayout(layoutKey());
    openRows();
    curDbGrid->setFocus();
}

void PageJournalWindow::buildColumns()
{
    m_columns.clear();
    // Page names are compared without regard to case or outer spaces, fields marked as deleted are
    // left out, and the id order fixes the columns' initial order.
    db::Query q(m_cn, QStringLiteral("select * from pagefield where lower(btrim(pagename)) = lower(btrim(:@PageName)) "
                                     "and coalesce(DeletePages, 0) = 0 order by id"));
    q.setParam(QStringLiteral("PageName"), pageTable);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString type = q.fieldByName(QStringLiteral("StringType")).toString().trimmed().toLower();
        PageColumn c;
        c.field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        c.dataField = c.field;
        c.caption = q.fieldByName(QStringLiteral("FieldRus")).toString();
        // Field "3" gets the component name _3_, and the file name column of an image field "5"
        // gets _5files_.
        c.componentName = QLatin1Char('_') + c.field + QLatin1Char('_');
        c.stringType = type;
        c.guideName = q.fieldByName(QStringLiteral("GuideName")).toString().trimmed();
        c.guide = !c.guideName.isEmpty();
        // The column may be absent from pagefield; the field then counts as not calculated.
        c.autoCalc = q.fieldExists(QStringLiteral("AutoCalculateField"))
                  && q.fieldByName(QStringLiteral("AutoCalculateField")).toInt() != 0;
        const bool known = type == QLatin1String("link") || type == QLatin1String("int") || type == QLatin1String("float")
                        || type == QLatin1String("varchar(250)") || type == QLatin1String("datetime")
                        || type == QLatin1String("text") || type == QLatin1String("image");
        if (!known)
            continue;   // nomenclature items and the like have no journal column
        // For these types the flag is ignored, so they aren't coloured as calculated, and a link
        // can still be typed on a page that isn't read-only.
        if (type == QLatin1String("link") || type == QLatin1String("text") || type == QLatin1String("image"))
            c.autoCalc = false;
        // Locked means that there is no in-place editor. Guide values, dates, long texts and files
        // are changed through their own dialogs, which curDbGridDblClick() opens.
        c.locked = readOnlyPage || c.autoCalc || c.guide || type == QLatin1String("datetime")
                || type == QLatin1String("text") || type == QLatin1String("image");
        m_columns << c;
        // The copy keeps `field` and the type, so both columns lead to the same stored cell; only
        // the data field, caption and component name differ.
        if (type == QLatin1String("image")) {
            PageColumn n = c;
            n.dataField = c.field + QStringLiteral("files");
            n.caption = QStringLiteral("Имя файла");
            n.componentName = QLatin1Char('_') + n.dataField + QLatin1Char('_');
            n.locked = true;
            m_columns << n;
        }
    }
    // The contact column has no page field of its own. Its tag 999 is what the double click and
    // the clear command recognise it by.
    PageColumn ppz;
    ppz.dataField = QStringLiteral("PPZ");
    ppz.caption = QStringLiteral("Контакт");
    ppz.componentName = QStringLiteral("_PPZ_");
    ppz.tag = 999;
    ppz.locked = true;
    m_columns << ppz;

    QList<ColumnMapModel::Column> shown;
    // The index in m_columns becomes the grid column number, so the map must receive the columns
    // in exactly this order.
    for (int i = 0; i < m_columns.size(); ++i) {
        m_columns[i].gridColumn = i;
        shown << ColumnMapModel::Column{m_columns[i].dataField, m_columns[i].caption, m_columns[i].componentName};
    }
    m_shown->setColumns(shown);
    for (const PageColumn& c : m_columns)
        curDbGrid->setColumnWidth(c.gridColumn, 100);
    applyEditors();
}

void PageJournalWindow::applyEditors()
{
    for (const PageColumn& c : m_columns) {
        // A locked column is set to None explicitly, so that it doesn't keep an editor which the
        // previous page had at the same number.
        GridEditorKind kind = GridEditorKind::None;
        if (!c.locked) {
            const pagecell::CellKind k = pagecell::cellKind(c.stringType);
            kind = k == pagecell::CellKind::Integer ? GridEditorKind::Integer
                 : k == pagecell::CellKind::Float   ? GridEditorKind::Float
                                                    : GridEditorKind::Text;
        }
        curDbGrid->setColumnEditor(c.gridColumn, kind);
    }
}

// The pointer leads into m_columns and is stale once buildColumns() refills the list. Code that
// runs a dialog should copy the column, or the field it needs, beforehand.
const PageColumn* PageJournalWindow::columnAt(int gridColumn) const
{
    for (const PageColumn& c : m_columns)
        if (c.gridColumn == gridColumn)
            return &c;
    return nullptr;
}

const PageColumn* PageJournalWindow::column(const QString& dataField) const
{
    for (const PageColumn& c : m_columns)
        if (c.dataField.compare(dataField, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The period and the rows

QString PageJournalWindow::layoutKey() const
{
    // The key ends in the page table's name, so each page keeps a layout of its own, while the
    // period in loadPeriod() is common to all.
    return kJournKey + QStringLiteral("\\frmPageJourn\\") + pageTable;
}

// Dates are stored in ISO form and shown in the edits' form: 2024-03-05 appears as 05.03.2024.
// Each bound falls back to its default on its own when missing or unreadable.
void PageJournalWindow::loadPeriod()
{
    Registry reg(kJournKey);
    QDate begin = QDate::fromString(reg.readString(QStringLiteral("DateBegin")), Qt::ISODate);
    QDate end = QDate::fromString(reg.readString(QStringLiteral("DateEnd")), Qt::ISODate);
    if (!begin.isValid())
        begin = defaultBegin();
    if (!end.isValid())
        end = defaultEnd();
    jvDeBegin->setText(begin.toString(kJournDateForm));
    jvDeEnd->setText(end.toString(kJournDateForm));
}

// Text that is no date is replaced by the default in the edit as well, so the user sees the date
// that is really used. periodEnd() does the same for the other bound.
QDate PageJournalWindow::periodBegin()
{
    QDate d = journDateText(jvDeBegin->text());
    if (!d.isValid()) {
        d = defaultBegin();
        jvDeBegin->setText(d.toString(kJournDateForm));
    }
    return d;
}

QDate PageJournalWindow::periodEnd()
{
    QDate d = journDateText(jvDeEnd->text());
    if (!d.isValid()) {
        d = defaultEnd();
        jvDeEnd->setText(d.toString(kJournDateForm));
    }
    return d;
}

void PageJournalWindow::savePeriodAndLayout()
{
    const QDate begin = periodBegin(), end = periodEnd();
    // A reversed period isn't stored, so the last good one stays in the registry; the layout is
    // saved all the same.
    if (begin <= end) {
        Registry reg(kJournKey);
        reg.writeString(QStringLiteral("DateBegin"), begin.toString(Qt::ISODate));
        reg.writeString(QStringLiteral("DateEnd"), end.toString(Qt::ISODate));
    }
    // Without a table name the layout key would name no page.
    if (!pageTable.isEmpty())
        curDbGrid->saveLayout(layoutKey());
}

bool PageJournalWindow::openRows()
{
    const QDate begin = periodBegin(), end = periodEnd();
    try {
        db::Query q(m_cn, QStringLiteral("exec SELECT_PAGES2 :@PageName, 0, :@FieldTop, :@DateBegin, :@DateEnd"));
        q.setParam(QStringLiteral("PageName"), pageTable);
        // The routine names the contacts by the one title rule; the field is
        // passed for its contract only.
        q.setParam(QStringLiteral("FieldTop"), QStringLiteral("id_contacts"));
        // Both bounds are passed as the start of their day: 01.03.2024 to 31.03.2024 asks from 1
        // March 00:00 to 31 March 00:00.
        q.setParam(QStringLiteral("DateBegin"), begin.startOfDay());
        q.setParam(QStringLiteral("DateEnd"), end.startOfDay());   // the end day is excluded
        q.open();
        cdsSelectPages->setResult(q.result());
    } catch (const db::DbError& e) {
        // A lost connection leaves the rows on screen. After another database error they are
        // removed, so that old rows don't stand under a new page or period. Either way the caller
        // gets the error.
        if (e.connectionLost())
            throw;
        cdsSelectPages->setResult(nullptr);
        throw;
    }
    return true;
}

// With swallowErrors the reading goes through runCommand(); without it an error leaves this method
// before a row is selected. An id of 0 asks for no selection.
void PageJournalWindow::reopenAt(qint64 id, bool swallowErrors)
{
    if (swallowErrors)
        runCommand([this] { openRows(); });
    else
        openRows();
    if (id > 0)
        setCurrentRowId(id);
}

void PageJournalWindow::bbSaveClick()
{
    const QDate begin = periodBegin(), end = periodEnd();
    // Equal dates pass this test; only a start later than the end is refused, and the rows shown
    // then stay.
    if (begin > end) {
        shared::showMessage(strsPJWrongPeriod);
        return;
    }
    // The rows are read first and errors are let through, so a period whose reading failed isn't
    // saved. The current row's id is taken before the result is replaced.
    reopenAt(currentRowId(), false);
    savePeriodAndLayout();
}

void PageJournalWindow::bbNoneClick()
{
    close();
}

void PageJournalWindow::closeEvent(QCloseEvent* e)
{
    // The flag lets the saving run once, even if the close event arrives again.
    if (!m_closing) {
        m_closing = true;
        // Committing can end in gridCellEdited() and a new reading of the rows, so it comes before
        // the layout is saved and while the grid still exists.
        curDbGrid->commitCellEditor();
        // The period and layout kept on closing: they open at their defaults.
        logOnly(lcCard(), [this] { savePeriodAndLayout(); });
        shared::saveWindowPlace(this);
    }
    QWidget::closeEvent(e);
}

// An unknown column or a row out of range gives an invalid value. Converted to a number it is 0,
// which the callers' checks for a positive id then catch.
QVariant PageJournalWindow::cellValue(int sourceRow, const QString& dataField) const
{
    const int c = cdsSelectPages->columnIndex(dataField);
    if (c < 0 || sourceRow < 0 || sourceRow >= cdsSelectPages->rowCount())
        return QVariant();
    return cdsSelectPages->value(sourceRow, c);
}

qint64 PageJournalWindow::currentRowId() const
{
    return cellValue(curDbGrid->currentSourceRow(), QStringLiteral("id")).toLongLong();
}

// Searches the source rows from the top. When the id isn't among them the result is false and the
// current row isn't changed.
bool PageJournalWindow::setCurrentRowId(qint64 id)
{
    const int c = cdsSelectPages->columnIndex(QStringLiteral("id"));
    if (c < 0)
        return false;
    for (int r = 0; r < cdsSelectPages->rowCount(); ++r)
        if (cdsSelectPages->value(r, c).toLongLong() == id) {
            curDbGrid->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

int PageJournalWindow::rowContact(int sourceRow) const
{
    const QVariant pic = cellValue(sourceRow, QStringLiteral("PIC"));
    return pic.isNull() ? 0 : pic.toInt();
}

// Gathers what the cell functions need to know about a row. A row that doesn't exist gets rowId 0,
// which callers test before they write. The result points at m_cn and must not outlive the window.
pagecell::PageRow PageJournalWindow::pageRow(int sourceRow) const
{
    pagecell::PageRow r;
    r.conn = &m_cn;
    r.table = pageTable;
    r.rowId = cellValue(sourceRow, QStringLiteral("id")).toLongLong();
    r.contactId = rowContact(sourceRow);
    r.userId = currentUserId;
    return r;
}

// ---------------------------------------------------------------------------
// In-place edits

void PageJournalWindow::gridCellEdited(int sourceRow, int gridColumn, const QVariant& newValue)
{
    const PageColumn* c = columnAt(gridColumn);
    if (!c || c->locked || c->fixedColumn())
        return;
    const pagecell::PageRow row = pageRow(sourceRow);
    // A row without an id can't be addressed in the table, so its edit is dropped without a
    // message.
    if (row.rowId <= 0)
        return;
    const pagecell::CellKind kind = pagecell::cellKind(c->stringType);
    QVariant value = newValue;
    // Only text is trimmed; a value the editor delivers as a number goes on unchanged.
    if (value.typeId() == QMetaType::QString)
        value = value.toString().trimmed();
    pagecell::SaveSteps steps;
    steps.journalRow = false;
    steps.caption = c->caption.isEmpty() ? c->field : c->caption;
    const pagecell::SaveResult r = pagecell::saveCell(row, c->field, kind, value, steps);
    if (r.status == pagecell::SaveResult::Stored) {
        reopenAt(row.rowId, true);
    } else if (r.status == pagecell::SaveResult::Failed || r.status == pagecell::SaveResult::Gone) {
        shared::showMessage(r.error);
    } else if (r.status == pagecell::SaveResult::ColumnGone) {
        // The name is copied first, since c leads into m_columns and the message lets the user
        // wait at this point. The column is then dropped before the rows are read again.
        const QString field = c->field;
        shared::showMessage(r.error);
        dropField(field);
        reopenAt(row.rowId, true);
    }
}

// ---------------------------------------------------------------------------
// Cell actions

void PageJournalWindow::curDbGridDblClick()
{
    // The flag is set by the single click handler: with the cards read-only, it stays true only
    // after a click on a long-text cell.
    if (!m_dblClickBound)
        return;
    const int sourceRow = curDbGrid->currentSourceRow();
    const PageColumn* c = columnAt(curDbGrid->focusedColumn());
    if (!c || sourceRow < 0)
        return;
    // A copy, because the handlers run dialogs, and the list behind the pointer may be rebuilt
    // meanwhile.
    const PageColumn col = *c;
    // Both columns of an image field have the type "image", so the name column is excluded here
    // and gets the next branch: a double click on the file attaches one, on the name opens it.
    if (col.stringType == QLatin1String("image") && !journIsFileNameColumn(col))
        attachFile(col, sourceRow);
    else if (journIsFileNameColumn(col))
        openFile(col, sourceRow);
    else if (col.stringType == QLatin1String("text"))
        memoCell(col, sourceRow);
    else if (col.tag == 0 && col.guide)
        guideCell(col, sourceRow);
    else if (col.tag == 999)
        contactCell(sourceRow);
    else if (col.stringType == QLatin1String("datetime"))
        runCommand([&] { dateCell(col, sourceRow); });
}

void PageJournalWindow::dateCell(const PageColumn& c, int sourceRow)
{
    const pagecell::PageRow row = pageRow(sourceRow);
    if (row.rowId <= 0)
        return;
    // The dialog answers through this member: "-1" left in place means nothing was picked, an
    // empty text means the date is to be cleared, and anything else is a date as yyyyMMdd.
    pickedDateSql = QStringLiteral("-1");
    pickedDateText.clear();
    rowContactId = row.contactId;
    // The old date is read through the connection, not from the grid, and serves both as the
    // dialog's starting text and as the journal's old value.
    const QVariant stored = pagecell::storedValue(m_cn, pageTable, c.field, row.rowId);
    const QString old = stored.isNull() ? QString() : stored.toDate().toString(kJournDateForm);
    DateDialogOpener opener;
    opener.kind = DateDialogOpener::Kind::Journal;
    opener.conn = &m_cn;
    opener.pickedSql = &pickedDateSql;
    opener.pickedText = &pickedDateText;
    opener.userId = currentUserId;
    DateEntryDialog dialog(opener, this);
    if (!old.isEmpty())
        dialog.dateEdit()->setText(old);
    runDialog(&dialog);
    if (pickedDateSql == QLatin1String("-1"))
        return;
    // For example, 20240305 becomes 5 March 2024 at the start of the day, and an empty text
    // becomes a null that clears the cell.
    const QVariant value = pickedDateSql.isEmpty()
        ? QVariant()
        : QVariant(QDate::fromString(pickedDateSql, QStringLiteral("yyyyMMdd")).startOfDay());
    {
        // The update and its journal entry share one transaction, so that they are committed
        // together.
        db::Transaction tx(m_cn);
        // Table and column names can't be bound as parameters, so they are put into the text as
        // identifiers; the value and the id are bound.
        db::Query upd(m_cn, QStringLiteral("update %1 set %2 = :@value where id = :@id")
                                .arg(pagecell::tableIdent(pageTable), db::Connection::quoteIdent(c.field.toLower())));
        upd.setParam(QStringLiteral("value"), value);
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // Picking the same date again still runs the update but adds no journal entry.
        if (old != pickedDateText)
            pagecell::journal(row, c.field, old, pickedDateText);
        tx.commit();
    }
    reopenAt(row.rowId, false);
}

// This method writes nothing itself: the dialog gets the row, the stored text and a callback that
// reads the rows again. The callback keeps the id by value, as the current row may be another by
// then.
void PageJournalWindow::memoCell(const PageColumn& c, int sourceRow)
{
    const pagecell::PageRow row = pageRow(sourceRow);
    if (row.rowId <= 0)
        return;
    LongTextEditorOpener opener;
    opener.conn = &m_cn;
    opener.table = pageTable;
    opener.rowId = row.rowId;
    opener.contactId = row.contactId;
    opener.userId = currentUserId;
    opener.reload = [this, id = row.rowId] { reopenAt(id, true); };
    LongTextEditorDialog memo(opener, this);
    memo.columnName = c.field;
    memo.setText(pagecell::storedValue(m_cn, pageTable, c.field, row.rowId).toString());
    memo.setReadOnly(readOnlyPage);
    runDialog(&memo);
}

void PageJournalWindow::guideCell(const PageColumn& c, int sourceRow)
{
    // A guide value needs a row with a contact, so a row whose contact is 0 ends here with a
    // message.
    const int pic = rowContact(sourceRow);
    if (cdsSelectPages->rowCount() == 0 || sourceRow < 0 || pic <= 0) {
        shared::showMessage(strsPJNoContactForRow);
        return;
    }
    rowContactId = pic;
    const pagecell::PageRow row = pageRow(sourceRow);
    QString guideName, guideField;
    if (!PageGuidePickerDialog::findColumnGuide(m_cn, pageTable, c.field, &guideName, &guideField)) {
        shared::showMessage(strsPJFieldNotFound);
        return;
    }
    const QVariant stored = pagecell::storedValue(m_cn, pageTable, c.field, row.rowId);
    bool ok = false;
    // The stored value should be a whole number; a null or other text fails to convert and is
    // passed on as -1.
    const qint64 current = stored.toString().trimmed().toLongLong(&ok);
    // The text shown in the grid is kept as the old value, while currentValueId above all needs
    // the stored number.
    oldCellValue = cellValue(sourceRow, c.dataField).toString();
    PageGuidePickerDialog guide(m_cn, true, this);
    guide.columnName = pageTable + QLatin1Char('_') + c.field;
    guide.pageField = c.field;
    guide.columnGuideName = guideName;
    guide.guideCaption = guideName;
    guide.guideKeyField = guideField;
    guide.currentValueId = ok ? current : -1;
    guide.pageTable = pageTable;
    guide.targetContactId = rowContactId;
    guide.writtenRowId = row.rowId;
    guide.oldCellValue = oldCellValue;
    // The picker can have the rows read again while it is open; they are read once more after it
    // closes, whatever its result.
    guide.reloadPage = [this, id = row.rowId] { reopenAt(id, true); };
    runDialog(&guide);
    reopenAt(row.rowId, true);
}

void PageJournalWindow::contactCell(int sourceRow)
{
    const qint64 id = cellValue(sourceRow, QStringLiteral("id")).toLongLong();
    if (id <= 0)
        return;
    // The picker is shared and not made for this call, so the chosen contact is read from it right
    // after it has run.
    ContactPickerDialog* picker = ContactPickerDialog::shared();
    if (runDialog(picker) != QDialog::Accepted || picker->targetContactId <= 0)
        return;
    const int n = picker->targetContactId;
    db::Query upd(m_cn, QStringLiteral("update %1 set id_contacts = :@id_contacts where id = :@id")
                            .arg(pagecell::tableIdent(pageTable)));
    upd.setParam(QStringLiteral("id_contacts"), n);
    upd.setParam(QStringLiteral("id"), id);
    upd.execSQL();
    // Shown in the window's copy of the row only.
    const int ppz = cdsSelectPages->columnIndex(QStringLiteral("PPZ"));
    // PIC is changed together with PPZ: rowContact() reads it, so the card button and later edits
    // would otherwise go on using the previous contact.
    const int pic = cdsSelectPages->columnIndex(QStringLiteral("PIC"));
    if (ppz >= 0)
        cdsSelectPages->setValue(sourceRow, ppz, picker->contactName);
    if (pic >= 0)
        cdsSelectPages->setValue(sourceRow, pic, n);
}

void PageJournalWindow::attachFile(const PageColumn& c, int sourceRow)
{
    const pagecell::PageRow row = pageRow(sourceRow);
    if (row.rowId <= 0)
        return;
    const QString path = pagefiles::fileChooser(this, pagefiles::strrsSaveFileToDB);
    if (path.isEmpty())
        return;
    // Another outcome than Stored leaves the rows as they are, since there is nothing new to show.
    if (pagefiles::storeFile(row, c.field, path) == pagefiles::StoreResult::Stored)
        reopenAt(row.rowId, true);
}

void PageJournalWindow::openFile(const PageColumn& c, int sourceRow)
{
    // The name cell only tells whether a file is kept; the file itself is asked for under `field`,
    // not under the data field ending in "files".
    const qint64 id = cellValue(sourceRow, QStringLiteral("id")).toLongLong();
    if (id > 0 && !cellValue(sourceRow, c.dataField).toString().isEmpty())
        pagefiles::openFile(m_cn, pageTable, c.field, id);
}

void PageJournalWindow::startClickHyperColumn(int gridColumn)
{
    const PageColumn* c = columnAt(gridColumn);
    if (!c)
        return;
    PageCommands::openLinkText(cellValue(curDbGrid->currentSourceRow(), c->dataField).toString());
}

// ---------------------------------------------------------------------------
// The tool bar

void PageJournalWindow::tbAddHistoryClick()
{
    qint64 newId = 0;
    {
        // The insert, the routine run for the new row and the journal entry are committed
        // together. The id returned by the insert feeds the other two, so it has to come first.
        db::Transaction tx(m_cn);
        db::Query ins(m_cn, QStringLiteral("insert into %1 (id_contacts, id_user, daterecord) "
                                           "values (0, :@id_user, getdate()) returning id")
                                .arg(pagecell::tableIdent(pageTable)));
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.open();
        newId = ins.fieldByName(QStringLiteral("id")).toLongLong();
        db::Query shb(m_cn, QStringLiteral("exec Insert_Contacts_SHBTable :@id, :@TableName, :@id_user"));
        shb.setParam(QStringLiteral("id"), newId);
        shb.setParam(QStringLiteral("TableName"), pageTable);
        shb.setParam(QStringLiteral("id_user"), currentUserId);
        shb.execSQL();
        pagecell::PageRow row{&m_cn, pageTable, newId, 0, currentUserId};
        // Entries about a whole row use "0" in place of a field name, here and in
        // tbDeleteHistoryClick().
        pagecell::journal(row, QStringLiteral("0"), QVariant(), QStringLiteral("New String"));
        tx.commit();
    }
    // The new row has contact 0 until one is chosen in the contact column. If the chosen period
    // leaves it out, it isn't found and no row is selected.
    reopenAt(newId, true);
}

void PageJournalWindow::tbDeleteHistoryClick()
{
    const int sourceRow = curDbGrid->currentSourceRow();
    if (cdsSelectPages->rowCount() == 0 || sourceRow < 0)
        return;
    if (askUser(strsPJDeleteRecord, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsPJDeleteCaption) != Answer::Yes)
        return;
    // The ids are collected before the delete, because the journal entry written after it still
    // needs them.
    const pagecell::PageRow row = pageRow(sourceRow);
    {
        db::Transaction tx(m_cn);
        db::Query del(m_cn, QStringLiteral("delete from %1 where id = :@id").arg(pagecell::tableIdent(pageTable)));
        del.setParam(QStringLiteral("id"), row.rowId);
        del.execSQL();
        pagecell::journal(row, QStringLiteral("0"), QVariant(), QStringLiteral("Delete String"));
        tx.commit();
    }
    // The deleted row can't be found again, so 0 is passed and no row is selected.
    reopenAt(0, true);
}

void PageJournalWindow::tbClearClick()
{
    // Committed first, so that text still in the editor isn't stored after the cell was cleared.
    // This may read the rows again, so row and column are looked up only afterwards.
    curDbGrid->commitCellEditor();
    const int sourceRow = curDbGrid->currentSourceRow();
    const PageColumn* c = columnAt(curDbGrid->focusedColumn());
    if (!c || sourceRow < 0)
        return;
    const pagecell::PageRow row = pageRow(sourceRow);
    if (row.rowId <= 0)
        return;
    QString field = c->fixedColumn() ? c->dataField : c->field;
    const bool fileColumn = c->stringType == QLatin1String("image");
    QString old;
    // For an image field the old value is the stored file name. Both of its columns have the same
    // `field`, so clearing either one clears the same cell.
    if (fileColumn)
        old = pagefiles::storedName(m_cn, pageTable, field, row.rowId);
    else
        old = pagecell::cellText(cellValue(sourceRow, c->dataField));
    // Clearing the contact column means setting id_contacts to null, as the data field PPZ isn't
    // what is written.
    if (c->tag == 999)
        field = QStringLiteral("id_contacts");
    else if (c->fixedColumn())
        return;   // the creator and the like are no page cells
    {
        db::Transaction tx(m_cn);
        db::Query upd(m_cn, QStringLiteral("update %1 set %2 = null where id = :@id")
                                .arg(pagecell::tableIdent(pageTable), db::Connection::quoteIdent(field.toLower())));
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // The file's entry in filesattr goes in the same transaction as the cell, so that no entry
        // is left for a cell that holds no file.
        if (fileColumn) {
            db::Query del(m_cn, QStringLiteral("delete from filesattr where tablefield = :@cell and id_page = :@id"));
            del.setParam(QStringLiteral("cell"), pagefiles::cellKey(pageTable, field));
            del.setParam(QStringLiteral("id"), row.rowId);
            del.execSQL();
        }
        // A cell that was already empty gets no journal entry, though the update still runs.
        if (!old.isEmpty())
            pagecell::journal(row, field, old, QString());
        tx.commit();
    }
    reopenAt(row.rowId, true);
}

void PageJournalWindow::tbCardClick()
{
    const int pic = rowContact(curDbGrid->currentSourceRow());
    // A row without a contact has no card to go to, and without the main window there is no tree
    // to search.
    if (pic <= 0 || !mainWindow())
        return;
    // A contact can hang in several places of the tree; the one with the smallest id_tree is used,
    // and a contact in none ends the command.
    db::Query q(m_cn, QStringLiteral("select id_tree from linkstreecontacts where id_contacts = :@id_contacts "
                                     "order by id_tree"));
    q.setParam(QStringLiteral("id_contacts"), pic);
    q.open();
    if (q.isEmpty())
        return;
    // The tree place is selected before the contact, which is then looked for by its own id.
    mainWindow()->treeFindContact(q.fieldByName(QStringLiteral("id_tree")).toInt());
    mainWindow()->treeFindLocalContact(pic);
    // Only a card that is already visible follows to the contact, by the same path as a double
    // click in the main grid; otherwise the command stops at the selection.
    if (ContactCardWindow* card = ContactCardWindow::instance(); card && card->isVisible()) {
        mainWindow()->mainDBGridDblClick();
        // The double click may have made the card anew.
        card = ContactCardWindow::instance();
        if (card && card->pageControl() && card->pageControl()->count() > 0)
            card->pageControl()->setCurrentIndex(0);
    }
}
