// "Редактирование полей": renaming contact fields and converting string
// fields and guides into one another.
#include "design/EditFieldsWindow.h"

#include "design/DesignWindowKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

// The last step of convert(), kept in an assignable function so that it can be replaced. The
// default only asks the event loop to end and then returns, so code after the call still runs.
std::function<void()> EditFieldsWindow::exitProgram = [] { QCoreApplication::exit(0); };

namespace {

const char* const kEditFieldGridKey = "EditFieldEd";
// The data role of a caption cell that keeps the caption as it was read.
constexpr int kShownCaption = Qt::UserRole + 1;

// The picture of a field type in the "Тип" column: the type's short sign.
QIcon efTypeIcon(int xtype)
{
    // Every type a contact field may have has its sign (a long text, such
    // as a note, a paragraph mark).
    const char* sign = xtype == 62 ? "1,5" : xtype == 167 ? "abc" : xtype == 127 || xtype == 56 ? "123"
                     : xtype == 61 ? "31" : xtype == 999 ? "\u2261" : xtype == 34 ? "\u25A3" : xtype == 35 ? "\u00B6"
                     : xtype == 104 ? "\u2713" : xtype == 60 ? "0,00" : "?";
    // The sign is centred on a transparent picture. The font size is set in pixels, not points, so
    // that the sign keeps its proportion to the 16 pixel height at any screen resolution.
    QPixmap pixmap(24, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(sign));
    return QIcon(pixmap);
}

// Runs a handler: a database failure is shown with the server's message,
// a silent abort dropped.
template <typename F> void efReport(F&& step)
{
    // The abort is caught inside the step, before report() could see it, so an aborted handler
    // just ends. Other exceptions pass through to report().
    designkit::report([&] {
        try {
            step();
        } catch (const EAbort&) {
        }
    });
}

}   // namespace

EditFieldsWindow::EditFieldsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmEditField"));
    // Closing frees the window, so nothing typed here outlives it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Редактирование полей"));
    auto* lay = new QVBoxLayout(this);
    gridField = new GridView(this);
    gridField->setObjectName(QStringLiteral("gridField"));
    model = new QStandardItemModel(0, ColumnCount, this);
    const char* const captions[] = {"field", "Переименовать наменование поля", "Guide", "Тип", "Наименование типа"};
    const char* const names[] = {"field", "field_name", "Guide", "xtype", "nametype"};
    // Each column gets its visible caption under the display role and its data name under the user
    // role. Both arrays must follow the order of the column enum.
    for (int c = 0; c < ColumnCount; ++c) {
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]), Qt::DisplayRole);
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(names[c]), Qt::UserRole);
    }
    gridField->setModel(model);
    gridField->setColumnVisible(ColField, false);
    gridField->setColumnVisible(ColGuide, false);
    gridField->setColumnEditor(ColFieldName, GridEditorKind::Text);
    // An edit is carried into the model by setCaption(), which takes the row as a model row. Edits
    // in other columns are ignored.
    connect(gridField, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& value) {
                if (column == ColFieldName)
                    setCaption(row, value.toString());
            });
    lay->addWidget(gridField, 1);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCreateGuide = new QPushButton(QStringLiteral("Преобразовать в справочник"), this);
    bbCreateGuide->setObjectName(QStringLiteral("bbCreateGuide"));
    btnField = new QPushButton(QStringLiteral("Преобразовать в поле"), this);
    btnField->setObjectName(QStringLiteral("btnField"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    for (QPushButton* b : {bbSave, bbCreateGuide, btnField})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    // The three handlers that use the database run inside efReport(), so an exception from a query
    // ends there and not in Qt's event loop. Closing needs no such wrapper.
    connect(bbSave, &QPushButton::clicked, this, [this] { efReport([this] { bbSaveClick(); }); });
    connect(bbCreateGuide, &QPushButton::clicked, this, [this] { efReport([this] { bbCreateGuideClick(); }); });
    connect(btnField, &QPushButton::clicked, this, [this] { efReport([this] { btnFieldClick(); }); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    // Restored after the columns exist and the hidden ones are set. closeEvent() is the
    // counterpart that stores both.
    shared::restoreWindowPlace(this);
    gridField->restoreLayout(QString::fromLatin1(kEditFieldGridKey));
}

// Cancel and a successful save both end in close(), so the layout and the window's place are kept
// in either case.
void EditFieldsWindow::closeEvent(QCloseEvent* e)
{
    gridField->saveLayout(QString::fromLatin1(kEditFieldGridKey));
    shared::saveWindowPlace(this);
    QWidget::closeEvent(e);
}

// An open window is reused but filled again, so its captions come fresh from the database and
// typed text that was not saved is replaced. The window is not modal: show() returns at once.
void EditFieldsWindow::run()
{
    EditFieldsWindow* w = instance();
    if (!w)
        w = new EditFieldsWindow(mainWindowWidget());
    if (!designkit::filledOrFreed(w, [w] { w->prepareOnShow(); }))
        return;
    // show() alone would leave a minimized window minimized.
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
}

void EditFieldsWindow::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELDANDGUIDE :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    // The query is opened before the old rows are removed, so if it throws, the list stays as it
    // was.
    q.open();
    model->removeRows(0, model->rowCount());
    for (q.first(); !q.eof(); q.next()) {
        QList<QStandardItem*> row;
        // The items must stand in the order of the column enum, because they are later reached by
        // column number. The field name is trimmed, but the caption is kept exactly as read.
        row << new QStandardItem(q.fieldByName(QStringLiteral("Field")).toString().trimmed())
            << new QStandardItem(q.fieldByName(QStringLiteral("Field_name")).toString())
            << new QStandardItem(QString::number(q.fieldByName(QStringLiteral("Guide")).toInt()))
            << new QStandardItem(efTypeIcon(q.fieldByName(QStringLiteral("xtype")).toInt()), QString())
            << new QStandardItem(q.fieldByName(QStringLiteral("nametype")).toString());
        // The items themselves are read only. Captions change through the grid's column editor and
        // setCaption(), which sets the text directly.
        for (QStandardItem* item : row)
            item->setEditable(false);
        // The type cell shows only a picture and has empty text, so the number is stored under the
        // user role, where convertibleRow() reads it.
        row[ColXType]->setData(q.fieldByName(QStringLiteral("xtype")).toInt(), Qt::UserRole);
        // The caption as shown: a save writes a caption only while it is
        // still this one.
        row[ColFieldName]->setData(row[ColFieldName]->text(), kShownCaption);
        // The model takes ownership of the items here.
        model->appendRow(row);
    }
}

int EditFieldsWindow::rowCount() const
{
    return model->rowCount();
}

QString EditFieldsWindow::cell(int row, int column) const
{
    return designkit::itemText(model, row, column);
}

QString EditFieldsWindow::caption(int row) const
{
    return cell(row, ColFieldName);
}

void EditFieldsWindow::setCaption(int row, const QString& caption)
{
    // Only the text changes. The caption stored under kShownCaption stays as read, and this
    // difference is how bbSaveClick() finds the edited rows. A row that does not exist is ignored.
    if (QStandardItem* item = model->item(row, ColFieldName))
        item->setText(caption);
}

void EditFieldsWindow::setCurrentRow(int row)
{
    gridField->setCurrentSourceRow(row);
}

// This is a model row, not a position on screen, so it can be used with cell() and model->item()
// directly. A negative value means no row is current.
int EditFieldsWindow::currentRow() const
{
    return gridField->currentSourceRow();
}

// Gives the first row whose field name matches regardless of case, or -1.
int EditFieldsWindow::rowOfField(const QString& field) const
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (cell(r, ColField).compare(field, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

// Saves in stages: the captions are checked here, then compared for duplicates by the database,
// and only then are the changed ones renamed. A failure in the first two stages leaves the window
// open with the typed captions and renames nothing.
void EditFieldsWindow::bbSaveClick()
{
    if (askUser(QStringLiteral("Вы уверены, что желаете изменить наименования полей?"), MessageKind::Question,
                       MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Изменение наименований"))
        != Answer::Ok)
        return;
    if (model->rowCount() == 0)
        return;
    db::Connection& cn = session::connection();
    // All rows are checked before anything is written, so one bad caption stops the whole save.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString c = caption(r).trimmed();
        // The caption of id_contacts is fixed: only "№" or "#" passes. Any other text, an empty
        // one included, is put back to "№" and the save ends, so the user has to press the button
        // again.
        if (cell(r, ColField).compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0
            && c != QStringLiteral("№") && c != QLatin1String("#")) {
            setCaption(r, QStringLiteral("№"));
            shared::showMessage(QStringLiteral("Поле \"№\" изменять нельзя."));
            return;
        }
        if (c.isEmpty()) {
            shared::showMessage(QStringLiteral("Пустое наименование поля не занесено."));
            return;
        }
    }
    {
        // The user's old list and the new one are exchanged in one transaction, so others do not
        // see a half-filled list. The block ends before CheckField is called, which therefore
        // works on the committed rows. Rows carry id_user so that users saving at the same time do
        // not mix their lists.
        db::Transaction t(cn);
        db::Query clear(cn, QStringLiteral("delete from CheckPromFields where id_user = :@id_user"));
        clear.setParam(QStringLiteral("id_user"), currentUserId);
        clear.execSQL();
        // All captions go in, not just the edited ones, since a new caption may clash with one
        // that was left alone.
        for (int r = 0; r < model->rowCount(); ++r) {
            db::Query add(cn, QStringLiteral("insert into CheckPromFields (Field_name, id_user) values (:@Field_name, "
                                             ":@id_user)"));
            add.setParam(QStringLiteral("Field_name"), caption(r).trimmed());
            add.setParam(QStringLiteral("id_user"), currentUserId);
            add.execSQL();
        }
        t.commit();
    }
    db::Query check(cn, QStringLiteral("exec CheckField :@id_user"));
    check.setParam(QStringLiteral("id_user"), currentUserId);
    check.open();
    if (check.fieldByName(QStringLiteral("Res")).toInt() == 1) {
        shared::showMessage(QStringLiteral("У некоторых полей одинаковые названия. Изменения не внесены."));
        return;
    }
    // Only the captions the user changed, each only while it is still the
    // one shown: a colleague's caption or rename made meanwhile stays.
    QJsonArray changes;
    // Captions are compared without outer spaces: "Город " against "Город" is no change. For a
    // real change "old" is sent exactly as it was read, spaces included, while "new" is trimmed.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString shown = model->item(r, ColFieldName)->data(kShownCaption).toString();
        if (caption(r).trimmed() == shown.trimmed())
            continue;
        changes.append(QJsonObject{{QStringLiteral("field"), cell(r, ColField)},
                                   {QStringLiteral("old"), shown},
                                   {QStringLiteral("new"), caption(r).trimmed()}});
    }
    // Nothing to rename, so the window closes without calling the rename routine or rebuilding the
    // main table.
    if (changes.isEmpty()) {
        close();
        return;
    }
    // All changes travel as one JSON array in a single parameter, and the routine answers with an
    // outcome for each.
    db::Query rename(cn, QStringLiteral("select Field, Outcome, Caption from RenameContactFields(cast(:@changes as jsonb))"));
    rename.setParam(QStringLiteral("changes"),
                    QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)));
    rename.open();
    QStringList refused;
    bool written = false;
    // Result row k is paired with change k purely by position. The routine must therefore return
    // one row per change, in the order of the array; otherwise the messages would name the wrong
    // captions.
    for (int k = 0; !rename.eof(); rename.next(), ++k) {
        const QJsonObject change = changes.at(k).toObject();
        const QString what = QStringLiteral("«") + change.value(QStringLiteral("old")).toString().trimmed()
                             + QStringLiteral("» → «") + change.value(QStringLiteral("new")).toString()
                             + QStringLiteral("»: ");
        // For outcome 1 a null here means that the field is gone. Otherwise it is the caption the
        // field has now, which is quoted to the user.
        const QVariant now = rename.fieldByName(QStringLiteral("Caption"));
        // Outcome 0 means written, 1 means the field was changed or deleted meanwhile, and any
        // other value is reported as a name already in use. A refusal does not stop the loop, so
        // one save may be partly written.
        switch (rename.fieldByName(QStringLiteral("Outcome")).toInt()) {
        case 0:
            written = true;
            break;
        case 1:
            refused << what + (now.isNull() ? QStringLiteral("другой пользователь удалил это поле.")
                                            : QStringLiteral("другой пользователь уже изменил это наименование на «")
                                                  + now.toString().trimmed() + QStringLiteral("»."));
            break;
        default:
            refused << what + QStringLiteral("поле с таким наименованием уже существует.");
            break;
        }
    }
    // One written caption is enough to rebuild the main table, even when others were refused.
    if (written && mainWindow())
        mainWindow()->restructureTable();
    // The window closes only when each change was written. With refusals it stays open and is
    // filled again.
    if (refused.isEmpty()) {
        close();
        return;
    }
    // The window shows the captions as they are now.
    prepareOnShow();
    // The list of refusals was built as text before the refill, so it still names the captions the
    // user typed, which the grid no longer shows. The remark about the other captions is added
    // only if at least one was written.
    shared::showMessage(QStringLiteral("Не сохранены наименования:\n") + refused.join(QLatin1Char('\n'))
                        + (written ? QStringLiteral("\nОстальные наименования сохранены.") : QString())
                        + QStringLiteral("\nВ окне показаны текущие наименования полей."));
}

// Returns the current row if its type code is xtype, otherwise -1. No current row ends silently,
// while a wrong type shows the refusal, so callers only need to stop on a negative result.
int EditFieldsWindow::convertibleRow(int xtype, const QString& refusal) const
{
    const int row = currentRow();
    if (row < 0)
        return -1;
    if (model->item(row, ColXType)->data(Qt::UserRole).toInt() != xtype) {
        shared::showMessage(refusal);
        return -1;
    }
    return row;
}

// Shared end of both conversions: ask, close the other windows, convert, report, leave the
// program. If the statement throws, neither the success message nor the exit is reached, but the
// other windows are already closed.
void EditFieldsWindow::convert(const QString& question, const QString& field, const char* routine, const QString& done)
{
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос")) != Answer::Ok)
        return;
    if (mainWindow())
        mainWindow()->closeOtherWindows();
    // A function name cannot be bound as a parameter, so it is put into the text. It must be a
    // constant from the code, as with both callers; the field name is data and goes in as a
    // parameter.
    db::Query q(session::connection(), QStringLiteral("select %1(:@field)").arg(QLatin1String(routine)));
    q.setParam(QStringLiteral("field"), field);
    q.execSQL();
    shared::showMessage(done);
    exitProgram();
}

void EditFieldsWindow::bbCreateGuideClick()
{
    const int row = convertibleRow(167, QStringLiteral("Преобразовать в справочник можно только строковое поле."));
    if (row < 0)
        return;
    const QString caption = cell(row, ColFieldName);
    // A guide is named after the field's caption, so the name must be free. Case and trailing
    // spaces do not count: "Город " clashes with an existing "город".
    db::Query exists(session::connection(), QStringLiteral("select count(id) as Res from MultiGuide "
                                                           "where lower(rtrim(PageSpravName)) = lower(rtrim(:@rusname))"));
    exists.setParam(QStringLiteral("rusname"), caption);
    exists.open();
    if (exists.fieldByName(QStringLiteral("Res")).toInt() > 0) {
        shared::showMessage(QStringLiteral("Такой справочник уже есть. Переименуйте поле."));
        return;
    }
    // The caption serves only the question. The routine gets the internal field name from
    // ColField.
    convert(QStringLiteral("Вы уверены, что желаете преобразовать поле \"") + caption + QStringLiteral("\" в справочник?"),
            cell(row, ColField), "ConvertFieldToGuide",
            QStringLiteral("Поле успешно преобразовано в справочник. \rПрограмма будет выключена для применения "
                           "изменений."));
}

// The reverse of bbCreateGuideClick(), for rows with type code 999. No name check is needed here,
// as no guide is created.
void EditFieldsWindow::btnFieldClick()
{
    const int row = convertibleRow(999, QStringLiteral("Преобразовать в строковое поле можно только справочник."));
    if (row < 0)
        return;
    convert(QStringLiteral("Вы уверены, что желаете преобразовать справочник \"") + cell(row, ColFieldName)
                + QStringLiteral("\" в текстовое поле?"),
            cell(row, ColField), "ConvertGuideToField",
            QStringLiteral("Поле успешно преобразовано в текстовое поле. \rПрограмма будет выключена для применения "
                           "изменений."));
}
