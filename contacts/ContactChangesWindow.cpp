/*
 * Shows the journal of changes made to contacts, filtered by a contact number and a range of days.
 * bbShowClick runs the stored procedure and hands its result to ContactChangesModel, which turns
 * stored names, marks and numbers into what the user reads. The query runs when the program shows
 * the window, on the button, and on Enter in one of the three filter fields; Enter in the number
 * field first goes through leNumberExit. Window size and grid layout are stored under the window's
 * object name.
 */
#include "contacts/ContactChangesWindow.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The journal's columns with their captions, in their order.
const std::pair<const char*, const char*> kColumns[] = {
    {"field_name", "Поле"}, {"NewValue", "Значение"}, {"id_contacts", "№ контакта"}, {"Date", "Дата"},
    {"name", "Пользователь"},
};

// Changes only what is displayed: captions and texts are translated on the way out, and the result
// itself is left alone.
class ContactChangesModel : public db::ResultModel {
public:
    using db::ResultModel::ResultModel;
    // Column names are matched without regard to case; a column outside kColumns keeps the base
    // header. Before the first query there is no result to take a name from, so the base class
    // answers.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && result()) {
            const QString name = result()->columnName(section);
            for (const auto& [column, caption] : kColumns)
                if (name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
                    return QString::fromUtf8(caption);
        }
        return db::ResultModel::headerData(section, orientation, role);
    }
    // A changed date or number is kept as the server wrote it ("1234.75");
    // it shows in the program's format ("1 234,75"), a number only where
    // the field is a number field (a text field keeps its "1.5" as typed).
    // The journal's own marks (a contact made or deleted, a text changed)
    // read in Russian; what is stored stays as other readers expect it.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display strings are rewritten. Other roles, and values that arrive as real numbers
        // or dates, pass through as they are.
        const QVariant v = db::ResultModel::data(index, role);
        if (role != Qt::DisplayRole || v.typeId() != QMetaType::QString)
            return v;
        // A mark has to match in full and in case, apart from spaces around it: "Clear Field  "
        // becomes "Поле очищено", while "clear field" does not match.
        static const std::pair<const char*, const char*> kMarks[] = {
            {"CREATE CONTACT", "Создан контакт"}, {"DELETE CONTACT", "Удалён контакт"},
            {"Change big text", "Изменен текст"}, {"Clear Field", "Поле очищено"},
        };
        const QString text = v.toString();
        for (const auto& [mark, shown] : kMarks)
            if (text.trimmed() == QLatin1String(mark))
                return QString::fromUtf8(shown);
        static const QStringList kNumberTypes = {QStringLiteral("float"), QStringLiteral("real"),
                                                 QStringLiteral("money"), QStringLiteral("smallmoney"),
                                                 QStringLiteral("numeric"), QStringLiteral("decimal")};
        // The type is read from the row's field_type, a column the grid hides. In NewValue,
        // "1234.75" goes to decimalText when the type is "Money ", which is trimmed and lowered to
        // "money"; with "nvarchar", or with no field_type column in the result, it goes to
        // storedDateText.
        if (const int typeColumn = columnIndex(QStringLiteral("field_type"));
            typeColumn >= 0 && index.column() == columnIndex(QStringLiteral("NewValue"))
            && kNumberTypes.contains(value(index.row(), typeColumn).toString().trimmed().toLower()))
            return datecodec::decimalText(text);
        return datecodec::storedDateText(text);
    }
};

} // namespace

ContactChangesWindow::ContactChangesWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmJournContact"));
    setWindowTitle(QStringLiteral("Изменения в контактах "));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    changesGrid = new GridView(this);
    changesGrid->setObjectName(QStringLiteral("dxJournGrid"));
    changesGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows = new ContactChangesModel(this);
    changesGrid->setModel(rows);
    lay->addWidget(changesGrid, 1);
    auto* bottom = new QHBoxLayout;
    leNumber = new QLineEdit(QStringLiteral("0"), this);
    leNumber->setObjectName(QStringLiteral("leNumber"));
    fromDateEdit = new QDateEdit(QDate::currentDate(), this);
    fromDateEdit->setObjectName(QStringLiteral("DateEdit1"));
    fromDateEdit->setCalendarPopup(true);
    toDateEdit = new QDateEdit(QDate::currentDate(), this);
    toDateEdit->setObjectName(QStringLiteral("DateEdit2"));
    toDateEdit->setCalendarPopup(true);
    bbShow = new QPushButton(QStringLiteral("Показать"), this);
    bbShow->setObjectName(QStringLiteral("bbShow"));
    bottom->addWidget(new QLabel(QStringLiteral("№ контакта"), this));
    bottom->addWidget(leNumber);
    bottom->addWidget(fromDateEdit);
    bottom->addWidget(toDateEdit);
    bottom->addStretch(1);
    bottom->addWidget(bbShow);
    lay->addLayout(bottom);
    connect(bbShow, &QPushButton::clicked, this, [this] { runCommand([this] { bbShowClick(); }); });
    for (QWidget* w : std::initializer_list<QWidget*>{leNumber, fromDateEdit, toDateEdit})
        w->installEventFilter(this);

    // The object name is the registry key, so it must be set before this. Each side falls back on
    // its own: a width of 0 with a height of 600 gives 770 by 600.
    int w = 770, h = 400;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w > 0 ? w : 770, h > 0 ? h : 400);
    changesGrid->restoreLayout(objectName());
}

// Reuses the open window. show() on a window that is already visible sends no new show event, so
// the journal is not read again and the user's filter stays.
void ContactChangesWindow::run()
{
    ContactChangesWindow* window = ContactChangesWindow::instance();
    if (!window)
        window = new ContactChangesWindow(mainWindowWidget());
    // raise() alone would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
}

void ContactChangesWindow::bbShowClick()
{
    const QString text = leNumber->text().trimmed();
    // Empty text gives 0, and so does text that is not a number, because toLongLong returns 0 on
    // failure. The procedure decides what 0 selects.
    const qint64 number = text.isEmpty() ? 0 : text.toLongLong();
    db::Query q(mainWindow()->connection(), QStringLiteral("exec SELECT_CONTACT_JOURNALE :@id_contacts, :@Date1, :@Date2"));
    q.setParam(QStringLiteral("id_contacts"), number);
    // The range runs from midnight to midnight: 1 to 3 May is sent as 1 May 00:00 and 4 May 00:00.
    q.setParam(QStringLiteral("Date1"), QDateTime(fromDateEdit->date(), QTime(0, 0)));
    // The day after the last one: the whole last day is included.
    q.setParam(QStringLiteral("Date2"), QDateTime(toDateEdit->date().addDays(1), QTime(0, 0)));
    q.open();
    changesGrid->gridModel()->beginUpdate();
    rows->setResult(q.result());
    changesGrid->gridModel()->endUpdate();
    // Hiding is repeated after each query, as the column positions are known only from the result.
    // field_type must stay in the result although hidden, since the model reads it to format
    // numbers.
    for (const QString& hidden : {QStringLiteral("id"), QStringLiteral("field_type")})
        if (const int c = rows->columnIndex(hidden); c >= 0)
            changesGrid->setColumnVisible(c, false);
    int place = 0;
    for (const auto& [column, caption] : kColumns) {
        // The place advances only for columns that were found, so a missing one leaves no gap:
        // without id_contacts, Date takes place 2 instead of 3.
        const int c = rows->columnIndex(QString::fromLatin1(column));
        if (c >= 0)
            changesGrid->moveColumn(c, place++);
    }
}

// Accepts empty text or a whole number that fits 64 bits; "12a" and a longer number are both
// refused. The trimmed text is written back to the field.
bool ContactChangesWindow::leNumberExit()
{
    leNumber->setText(leNumber->text().trimmed());
    const QString text = leNumber->text();
    bool ok = text.isEmpty();
    if (!ok)
        text.toLongLong(&ok);
    if (ok)
        return true;
    // Focus returns to the field before the message opens. The message then takes it as a change
    // of active window, which eventFilter ignores, so the check does not run a second time.
    leNumber->setFocus(Qt::OtherFocusReason);
    shared::showMessage(QStringLiteral("Введите целое число."));
    return false;
}

void ContactChangesWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous show event comes from the window system, for example when a minimized window
    // is restored; it must not repeat the query. The first load uses the starting values, number 0
    // and today for both dates.
    if (!e->spontaneous())
        runCommand([this] { bbShowClick(); });
}

void ContactChangesWindow::closeEvent(QCloseEvent* e)
{
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    changesGrid->saveLayout(objectName());
    QWidget::closeEvent(e);
}

bool ContactChangesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The date fields need no check and go straight to the query. Enter is consumed in
            // either case, also when the number was refused.
            if (watched != leNumber || leNumberExit())
                runCommand([this] { bbShowClick(); });
            return true;
        }
    }
    // Switching to another window or opening a popup, such as the field's context menu, does not
    // count as leaving the field. The event still goes on to the base class, so the line edit
    // handles its loss of focus as usual.
    if (watched == leNumber && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
        && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        leNumberExit();
    return QWidget::eventFilter(watched, event);
}
