/*
 * Edits which contact fields a user sees, under which captions and widths, and the two row
 * colours. prepareOnShow() loads the fields into a ColumnListModel and the colours from the
 * registry. Clicks and typing then change only the rows in memory and the colour lines, until
 * saveColumnsClicked() writes the columns in one transaction, then the colours, and has the main
 * window apply them. Cancelling closes the window without writing any of these. The window's place
 * and the list's own layout are handled apart from this, in closeEvent().
 */
#include "contacts/GridColumnsWindow.h"

#include "contacts/GridRefreshSettingsDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/Swallow.h"
#include "contacts/Log.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

// ---------------------------------------------------------------- model

void ColumnListModel::setRows(const QList<Row>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Code that edits a row through rows() must call this afterwards, since writing to the list sends
// no signal. The whole row is announced, whichever cell changed.
void ColumnListModel::changed(int row)
{
    emit dataChanged(index(row, 0), index(row, colCount - 1));
}

int ColumnListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ColumnListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant ColumnListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    // The visibility column has a check state and no text: its display role falls to the default
    // case below.
    if (index.column() == colVisible && role == Qt::CheckStateRole)
        return r.visible ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case colField: return r.field;
    case colFieldName: return r.fieldName;
    case colWidth: return r.width;
    case colIndex: return r.index;
    default: return {};
    }
}

QVariant ColumnListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Both arrays follow the order of the Column enum, and colCount bounds the access, so a new
    // column needs an entry in each.
    static const char* const names[] = {"field", "field_name", "ColumnWidth", "ColumnIndex", "ColumnVisible"};
    static const char* const captions[] = {"field", "Поле", "Ширина", "ColumnIndex", "Видимость"};
    if (section < 0 || section >= colCount)
        return {};
    if (role == Qt::UserRole)
        return QString::fromLatin1(names[section]);
    // The captions hold Cyrillic text in UTF-8, which fromLatin1() would garble; the names above
    // are plain ASCII.
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(captions[section]);
    return {};
}

// ---------------------------------------------------------------- window

GridColumnsWindow::GridColumnsWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmEditFields"));
    setWindowTitle(QStringLiteral("Показ полей таблицы"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 460);

    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setGroupPanelVisible(false);
    listGrid->setFooterVisible(false);
    rxMemoryData = new ColumnListModel(this);
    listGrid->setModel(rxMemoryData);
    lay->addWidget(listGrid, 1);
    // The model declares neither flags() nor setData(), so its check box doesn't flip by itself;
    // this handler does it, for a click anywhere in the cell. The index belongs to the grid's own
    // model and has to be mapped to a row of rxMemoryData.
    connect(listGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        if (idx.column() == ColumnListModel::colVisible)
            toggleVisible(listGrid->gridModel()->sourceRow(idx));
    });
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& idx) {
        if (idx.column() == ColumnListModel::colFieldName)
            editCaption(listGrid->gridModel()->sourceRow(idx));
    });
    // The width column, hidden until the user shows it, is typed in place.
    listGrid->setColumnEditor(ColumnListModel::colWidth, GridEditorKind::Integer);
    // The model has no setData(), so a typed width gets into its row through editWidth().
    connect(listGrid, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& typed) {
                if (column == ColumnListModel::colWidth)
                    editWidth(row, typed);
            });

    auto* rows = new QGroupBox(QStringLiteral("Строки таблицы"), this);
    auto* grid = new QVBoxLayout(rows);
    // Builds a label, a read-only field and its button, and returns the field. The button is named
    // after it: "beBegin" gets "beBeginButton". The click handler copies the edit pointer, because
    // it runs long after this lambda's locals are gone.
    auto colourLine = [&](const QString& label, const QString& name) {
        grid->addWidget(new QLabel(label, rows));
        auto* line = new QHBoxLayout;
        auto* edit = new QLineEdit(rows);
        edit->setObjectName(name);
        edit->setReadOnly(true);   // chosen with "...", shown by its Russian name
        auto* button = new QPushButton(QStringLiteral("..."), rows);
        button->setObjectName(name + QStringLiteral("Button"));
        button->setFixedWidth(30);
        line->addWidget(edit, 1);
        line->addWidget(button);
        grid->addLayout(line);
        connect(button, &QPushButton::clicked, this, [this, edit] { pickColor(edit); });
        return edit;
    };
    beBegin = colourLine(QStringLiteral("Фон нечетных строк"), QStringLiteral("beBegin"));
    beEnd = colourLine(QStringLiteral("Фон четных строк"), QStringLiteral("beEnd"));
    bbStandart = new QPushButton(QStringLiteral("Стандарт"), rows);
    bbStandart->setObjectName(QStringLiteral("bbStandart"));
    grid->addWidget(bbStandart);
    lay->addWidget(rows);

    auto* buttons = new QHBoxLayout;
    btAcc = new QPushButton(QStringLiteral("Настройка обновления таблицы"), this);
    btAcc->setObjectName(QStringLiteral("btAcc"));
    saveButton = new QPushButton(QStringLiteral("Сохранить"), this);
    saveButton->setObjectName(QStringLiteral("Button2"));
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(btAcc);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    lay->addLayout(buttons);

    connect(bbStandart, &QPushButton::clicked, this, &GridColumnsWindow::bbStandartClick);
    connect(saveButton, &QPushButton::clicked, this, [this] { runCommand([this] { saveColumnsClicked(); }); });
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(btAcc, &QPushButton::clicked, this, [] { GridRefreshSettingsDialog::run(); });
    shared::restoreWindowPlace(this);
}

QString GridColumnsWindow::validColorText(const QString& text)
{
    // Used on loading as well as on saving, so an unreadable colour in the registry already shows
    // as white and isn't written back.
    bool ok = false;
    colorcodec::fromName(text, &ok);
    return ok ? text.trimmed() : QStringLiteral("clWhite");
}

void GridColumnsWindow::prepareOnShow()
{
    Registry reg(QStringLiteral("frmEditFields"));
    showColor(beBegin, validColorText(reg.readString(QStringLiteral("beBegin"))));
    showColor(beEnd, validColorText(reg.readString(QStringLiteral("beEnd"))));

    db::Connection& conn = session::connection();
    // saveColumnsClicked() only updates IdContactsWidth, so the user's row has to exist by then;
    // without one the update would change nothing. The new row starts with width 0, index 0 and
    // visible.
    try {
        db::Query count(conn, QStringLiteral("select count(*) as KOL from IdContactsWidth where id_user=:@id_user"));
        count.setParam(QStringLiteral("id_user"), currentUserId);
        count.open();
        if (count.fieldByName(QStringLiteral("KOL")).toInt() == 0) {
            db::Query ins(conn, QStringLiteral("insert into IdContactsWidth (id_user, W, ColIndex, Visible) "
                                               "values (:@id_user, 0, 0, 1)"));
            ins.setParam(QStringLiteral("id_user"), currentUserId);
            ins.execSQL();
        }
    } catch (const db::DbError& e) {
        // Without its row the number column keeps its default look; the
        // other columns are shown and stored all the same.
        logDbError(lcContacts(), e, Q_FUNC_INFO);
    }

    // Outside the try block: a failure here leaves the method with m_loaded still false.
    db::Query fields(conn, QStringLiteral("exec SELECT_FIELDS_USER  :@id_user"));
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    QList<ColumnListModel::Row> rows;
    for (fields.first(); !fields.eof(); fields.next()) {
        // widthTyped stays false, so a loaded width isn't taken for one the user typed.
        ColumnListModel::Row r;
        r.field = fields.fieldByName(QStringLiteral("field")).toString();
        r.fieldName = fields.fieldByName(QStringLiteral("field_name")).toString();
        r.width = fields.fieldByName(QStringLiteral("ColumnWidth")).toInt();
        r.index = fields.fieldByName(QStringLiteral("ColumnIndex")).toInt();
        r.visible = fields.fieldByName(QStringLiteral("ColumnVisible")).toInt() != 0;
        rows << r;
    }
    rxMemoryData->setRows(rows);
    // Hidden by default first and the saved layout restored after, so that a column the user chose
    // to show comes back. The other way round, these calls would hide it again.
    listGrid->setColumnVisible(ColumnListModel::colField, false);
    listGrid->setColumnVisible(ColumnListModel::colWidth, false);
    listGrid->setColumnVisible(ColumnListModel::colIndex, false);
    listGrid->restoreLayout(QStringLiteral("EditField"));
    // Set last: closeEvent() saves the list layout only when loading got this far, so a failed
    // load can't overwrite the stored layout.
    m_loaded = true;
}

void GridColumnsWindow::toggleVisible(int row)
{
    // Guards against a click that maps to no row of the model.
    if (row < 0 || row >= rxMemoryData->rows().size())
        return;
    rxMemoryData->rows()[row].visible = !rxMemoryData->rows()[row].visible;
    rxMemoryData->changed(row);
}

void GridColumnsWindow::editCaption(int row)
{
    if (row < 0 || row >= rxMemoryData->rows().size())
        return;
    // A copy, which showInputQuery() edits in place; if the user cancels, the row keeps its old
    // caption.
    QString caption = rxMemoryData->rows()[row].fieldName;
    if (!showInputQuery(QStringLiteral("Поле"), QStringLiteral("Поле"), caption))
        return;
    rxMemoryData->rows()[row].fieldName = caption;
    rxMemoryData->changed(row);
}

void GridColumnsWindow::editWidth(int row, const QVariant& typed)
{
    // An empty edit is ignored without a message and the old width stays.
    if (row < 0 || row >= rxMemoryData->rows().size() || typed.isNull())
        return;
    bool ok = false;
    // " 120 " gives 120, while "12.5", "abc" and "0" are turned down with the message and leave
    // the row as it was.
    const int width = typed.toString().trimmed().toInt(&ok);
    if (!ok || width <= 0) {
        shared::showMessage(QStringLiteral("Ширина колонки — целое число пикселей больше нуля."));
        return;
    }
    ColumnListModel::Row& r = rxMemoryData->rows()[row];
    r.width = width;
    // Lets saveColumnsClicked() tell a width the user chose from one that was merely loaded, even
    // if both are the same number.
    r.widthTyped = true;
    rxMemoryData->changed(row);
}

void GridColumnsWindow::saveColumnsClicked()
{
    // A copy, so the sorting below doesn't reorder the list on screen. When no rows were loaded
    // nothing is stored, the colours included, and the window stays open.
    QList<ColumnListModel::Row> rows = rxMemoryData->rows();
    if (rows.isEmpty())
        return;
    // Stable, so fields with equal indexes keep their loaded order. Together with number++ below
    // this closes gaps and splits ties: A=5, B=0, C=0 are stored as B=0, C=1, A=2.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ColumnListModel::Row& a, const ColumnListModel::Row& b) { return a.index < b.index; });
    db::Connection& conn = session::connection();
    // The columns are stored together or not at all; a refusal is told and
    // the window stays open with what was chosen.
    db::Transaction tr(conn);
    db::Query upd(conn, QStringLiteral("exec UPDATE_COLUMN_PROPERTY :@ColumnWidth, :@ColumnIndex, :@ColumnVisible, "
                                       ":@id_user, :@field, :@field_new_name"));
    int number = 0;
    bool numberVisible = false;
    QVariant numberWidth;   // typed for the number column, else left as stored
    QStringList typedWidths;
    for (const ColumnListModel::Row& r : rows) {
        upd.setParam(QStringLiteral("ColumnWidth"), r.width);
        upd.setParam(QStringLiteral("ColumnIndex"), number++);
        upd.setParam(QStringLiteral("ColumnVisible"), r.visible ? 1 : 0);
        upd.setParam(QStringLiteral("id_user"), currentUserId);
        upd.setParam(QStringLiteral("field"), r.field);
        upd.setParam(QStringLiteral("field_new_name"), r.fieldName);
        upd.execSQL();
        // The id_contacts row is the number column. Its settings go through the procedure like the
        // others and are also kept for the IdContactsWidth update after the loop.
        const bool isNumber = r.field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0;
        if (isNumber)
            numberVisible = r.visible;
        if (r.widthTyped) {
            typedWidths << r.field;
            if (isNumber)
                numberWidth = r.width;
        }
    }
    // An unset numberWidth is passed as null, and coalesce then keeps the stored W. A typed 80
    // sets W to 80.
    db::Query vis(conn, QStringLiteral(" update IdContactsWidth set Visible=:@Visible, W=coalesce(:@W, W) "
                                       "where id_user=:@id_user"));
    vis.setParam(QStringLiteral("Visible"), numberVisible ? 1 : 0);
    vis.setParam(QStringLiteral("W"), numberWidth);
    vis.setParam(QStringLiteral("id_user"), currentUserId);
    vis.execSQL();
    tr.commit();
    // The registry takes no part in the transaction, so the colours are written only once the
    // commit has succeeded.
    Registry reg(QStringLiteral("frmEditFields"));
    reg.writeString(QStringLiteral("beBegin"), validColorText(storedColor(beBegin)));
    reg.writeString(QStringLiteral("beEnd"), validColorText(storedColor(beEnd)));
    // The colours and the typed widths are handed over before restructureTable(), so both are in
    // place when it runs.
    if (mainWindow()) {
        mainWindow()->readEditFieldColors();
        mainWindow()->markGridUserWidths(typedWidths);
        mainWindow()->restructureTable();
    }
    // Leads to closeEvent(), and WA_DeleteOnClose then disposes of the window.
    close();
}

// Changes only what the two lines hold; the registry keeps the old colours until the user saves.
void GridColumnsWindow::bbStandartClick()
{
    showColor(beBegin, QStringLiteral("clWhite"));
    showColor(beEnd, QStringLiteral("clWhite"));
}

void GridColumnsWindow::showColor(QLineEdit* edit, const QString& stored)
{
    // The property is the real value and the text is for display. pickColor() and saving read the
    // property, so a new way of setting a colour must go through here to keep the two in step.
    edit->setProperty("storedColor", stored);
    edit->setText(colorcodec::russianName(stored));
}

QString GridColumnsWindow::storedColor(const QLineEdit* edit)
{
    return edit->property("storedColor").toString();
}

void GridColumnsWindow::pickColor(QLineEdit* edit)
{
    bool ok = false;
    const QColor current = colorcodec::fromName(storedColor(edit), &ok);
    // Opens on the line's present colour, or on white if that can't be read. A cancelled dialog
    // returns an invalid colour, and the line then stays as it was.
    const QColor chosen = QColorDialog::getColor(ok ? current : QColor(Qt::white), this);
    if (chosen.isValid())
        showColor(edit, colorcodec::toName(chosen));
}

void GridColumnsWindow::closeEvent(QCloseEvent* e)
{
    // Saving and cancelling both end in close(), so the window's place and the list layout are
    // kept either way.
    shared::saveWindowPlace(this);
    if (m_loaded)
        listGrid->saveLayout(QStringLiteral("EditField"));
    QWidget::closeEvent(e);
}
