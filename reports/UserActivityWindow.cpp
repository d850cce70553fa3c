/*
 * Shows one user's activity over a range of dates as a grid with totals above it, and exports that
 * grid to a workbook. On showing, the window fills the user list and runs the report at once;
 * later runs come from the button and read the same boxes, dates and user. The model keeps the
 * codes as the procedure returns them, and both the grid and the export turn them into readable
 * text through one shared lookup. A double click on a row leads to its contact in the main window.
 * The grid's layout is saved on closing.
 */
#include "reports/UserActivityWindow.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/ActivityReportShared.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The run hands this key to showResult and closing saves the layout under it, so both must use the
// same text; a changed key would leave layouts already stored unfound.
const QString actGridKey = QStringLiteral("frmAct\\dxDBResultat");

// One lookup entry: column and code together are the key, since the same code may look different
// in two columns. "Delete String", for one, is bold under NewValue and plain under OldValue.
struct ActCode {
    const char* column;
    const char* code;
    const char* text;
    bool bold;
};

// The texts and marks the grid shows for the report's codes.
const ActCode actCodes[] = {
    {"strtype", "History contacts", "История", false},
    {"strtype", "Contact", "Контакт", false},
    {"strtype", "CSHEMA", "Схема прохождения", false},
    {"strtype", "Page", "Закладка", false},
    {"strtype", "History", "История", false},
    {"strtype", "Task", "Напоминание", false},
    {"strtype", "SumContact", "Итого контактов", true},
    {"strtype", "SumH", "Итого истории", true},
    {"strtype", "SumT", "Итого напоминаний", true},
    {"strtype", "SumCS", "Итого прохождений по схеме", true},
    {"strtype", "SumPg", "Итого закладок", true},
    {"NewValue", "Change big text", "Изменен текст", false},
    {"NewValue", "CREATE CONTACT", "Создан контакт", true},
    {"NewValue", "New String", "Добавлена строка", true},
    {"NewValue", "Delete String", "Удалена строка", true},
    {"NewValue", "Clear Field", "Поле очищено", true},
    {"OldValue", "Change big text", "Изменен текст", false},
    {"OldValue", "Delete String", "Удалена строка", false},
    {"OldValue", "Insert String", "Вставлена строка", false},
    {"operation", "Task unchecked", "не выполнено", false},
    {"operation", "Task checked", "выполнено", false},
};

// The grid's columns, in order: result column and caption.
QList<QPair<QString, QString>> actColumns()
{
    // The first of each pair must match a column name of the report's result. The code lookup, the
    // double click and the export find their columns by these names, so a renamed one has to
    // change there too.
    return {{QStringLiteral("strtype"), QStringLiteral("Тип")},
            {QStringLiteral("id_contacts"), QStringLiteral("№ контакта")},
            {QStringLiteral("VP"), QStringLiteral("Контакт")},
            {QStringLiteral("field_name"), QStringLiteral("Поле")},
            {QStringLiteral("OldValue"), QStringLiteral("Старое значение")},
            {QStringLiteral("NewValue"), QStringLiteral("Новое значение")},
            {QStringLiteral("Date"), QStringLiteral("Дата")},
            {QStringLiteral("operation"), QStringLiteral("Дополнительно")}};
}

} // namespace

// Builds the controls and connects them but runs no query; the dates, the user list and the first
// run are left to prepareOnShow.
UserActivityWindow::UserActivityWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmAct"));
    setWindowTitle(QStringLiteral("Активность пользователей"));
    // Closing destroys the window, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(770, 150);
    auto* lay = new QVBoxLayout(this);
    pnlTopResult = new QLabel(QStringLiteral("Итого"), this);
    pnlTopResult->setObjectName(QStringLiteral("pnlTopResult"));
    lay->addWidget(pnlTopResult);

    m_model = new actreport::CaptionedModel(actColumns(), this);
    // For the three coded columns these are the longest texts in actCodes, so a longer one added
    // there belongs here too.
    m_model->widest = {{QStringLiteral("strtype"), QStringLiteral("Итого прохождений по схеме")},
                       {QStringLiteral("NewValue"), QStringLiteral("Добавлена строка")},
                       {QStringLiteral("OldValue"), QStringLiteral("Вставлена строка")},
                       {QStringLiteral("Date"), actreport::widestDateTime()}};
    activityGrid = new GridView(this);
    activityGrid->setObjectName(QStringLiteral("dxDBResultat"));
    activityGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The rows keep the report's order: kinds, each closed by its total.
    connect(activityGrid->gridModel(), &GridModel::sortingChanged, this, [this] {
        // The queued call lets the grid finish its own sorting change before it is undone. The
        // check for an empty sorting ends the cycle should the reset raise the signal again.
        if (!activityGrid->gridModel()->sorting().isEmpty())
            activityGrid->gridModel()->setSorting({});
    }, Qt::QueuedConnection);
    // Only the painted text changes here; the model still holds the raw code, which is why the
    // export has to translate for itself. A cell that is already bold stays bold.
    activityGrid->setCellStyleHook([this](GridView::CellStyle& cell) {
        const QString column = activityGrid->columnName(cell.column);
        bool bold = false;
        cell.text = shownText(column, cell.text, &bold);
        cell.bold = cell.bold || bold;
    });
    lay->addWidget(activityGrid, 1);

    auto* boxes = new QHBoxLayout;
    // Each box starts ticked, so the first run asks for all four kinds.
    auto box = [&](const char* name, const QString& text) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(true);
        boxes->addWidget(b);
        return b;
    };
    contactsBox = box("cb1", QStringLiteral("Контакты"));
    historyBox = box("cb2", QStringLiteral("Напоминания и история"));
    schemeBox = box("cb4", QStringLiteral("Схема прохождения"));
    pagesBox = box("cb5", QStringLiteral("Закладки"));
    boxes->addStretch(1);
    lay->addLayout(boxes);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Пользователь"), this));
    lcUser = new QComboBox(this);
    lcUser->setObjectName(QStringLiteral("lcUser"));
    lcUser->setMinimumWidth(160);
    bottom->addWidget(lcUser);
    deBegin = actreport::dateBox(this, bottom, "deBegin");
    deEnd = actreport::dateBox(this, bottom, "deEnd");
    bottom->addStretch(1);
    bbShow = actreport::pushButton(this, bottom, "bbShow", QStringLiteral("Показать"));
    bbExcel = actreport::pushButton(this, bottom, "bbExcel", QStringLiteral("Excel"));
    bbClose = actreport::pushButton(this, bottom, "bbClose", QStringLiteral("Выход"));
    lay->addLayout(bottom);

    connect(bbShow, &QPushButton::clicked, this, [this] { runCommand([this] { bbShowClick(); }); });
    connect(bbExcel, &QPushButton::clicked, this, [this] { runCommand([this] { exportReportAct(true); }); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    connect(activityGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { activityGridDoubleClicked(); }); });

    actreport::restoreSize(this, 400, 500);
}

void UserActivityWindow::mmActClick()
{
    actreport::openReportWindow<UserActivityWindow>();
}

// Presets both dates to today and picks the current user, then runs the report.
void UserActivityWindow::prepareOnShow()
{
    deBegin->setDate(QDate::currentDate());
    deEnd->setDate(QDate::currentDate());
    db::Connection& conn = session::connection();
    lcUser->clear();
    db::Query users(conn, QStringLiteral("select id_user, name as UserName from tUser where \"delete\"=0 order by name"));
    for (users.open(); !users.eof(); users.next())
        lcUser->addItem(users.fieldByName(QStringLiteral("UserName")).toString(), users.fieldByName(QStringLiteral("id_user")));
    // A user missing from the list, for example one marked as deleted, gives index -1 and leaves
    // the box without a choice; bbShowClick then falls back to currentUserId.
    lcUser->setCurrentIndex(lcUser->findData(currentUserId));
    // Only administrators look at the activity of others.
    db::Query role(conn, QStringLiteral("select count(id_role) as R from tUserRole where id_user=:@id_user and id_role=1"));
    // The count yields a row even when the user lacks the role, so there is a value to read: 0
    // locks the box on the current user.
    lcUser->setEnabled(role.bind(QStringLiteral("id_user"), currentUserId).run().fieldByName(QStringLiteral("R")).toInt() >= 1);
    // Has to come last, because the run reads the dates and the user set above.
    runCommand([this] { bbShowClick(); });
}

// Runs the report procedure with the current choices, puts its rows in the grid and builds the
// totals line from its output parameters.
void UserActivityWindow::bbShowClick()
{
    // Cleared before the run, so that a failure doesn't leave the totals of the previous report on
    // show.
    pnlTopResult->clear();
    const int user = lcUser->currentIndex() >= 0 ? lcUser->currentData().toInt() : currentUserId;
    db::Query q(session::connection(), QStringLiteral(
        "exec REPORT_CONTACT_USER :@id_user, :@Date1, :@Date2, :@biContact, :@bitHistory, :@bitSP, :@bitPage, "
        ":@FieldVsName, :@SumContact OUTPUT, :@SumCS OUTPUT, :@SumH OUTPUT, :@SumT OUTPUT, :@SumPg OUTPUT"));
    q.setParam(QStringLiteral("id_user"), user);
    q.setParam(QStringLiteral("Date1"), deBegin->date().startOfDay());
    // The upper bound is midnight after the chosen day: with 5 March as the end, 6 March 00:00 is
    // passed, so the whole of the 5th lies before it.
    q.setParam(QStringLiteral("Date2"), deEnd->date().addDays(1).startOfDay());
    q.setParam(QStringLiteral("biContact"), contactsBox->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("bitHistory"), historyBox->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("bitSP"), schemeBox->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("bitPage"), pagesBox->isChecked() ? 1 : 0);
    // A blank titleField, or one of spaces only, falls back to the contact's number column.
    q.setParam(QStringLiteral("FieldVsName"), titleField.trimmed().isEmpty() ? QStringLiteral("id_contacts") : titleField.trimmed());
    try {
        actreport::runWaiting([&q] { q.open(); });
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller; other database errors are reported here.
        if (e.connectionLost())
            throw;
        // The grid keeps nothing of a run that fails.
        actreport::showResult(activityGrid, m_model, nullptr, actGridKey, &m_layoutRestored);
        shared::showMessage(shared::dbErrorText(e));
        // Control must not go on from here, since the lines below read the result and outputs of a
        // query that failed.
        abortSilently();
    }
    actreport::showResult(activityGrid, m_model, q.result(), actGridKey, &m_layoutRestored);

    // A null or negative output counts as 0. The outputs can be read only after the query has run.
    auto sum = [&q](const char* name) { return qMax(0, q.paramValue(QLatin1String(name)).toInt()); };
    // Only ticked kinds get a total. With contacts and pages ticked the line may read "Контактов:
    // 3  Закладок: 1".
    QStringList items;
    if (contactsBox->isChecked())
        items << QStringLiteral("Контактов: %1").arg(sum("SumContact"));
    if (historyBox->isChecked())
        items << QStringLiteral("Напоминаний: %1").arg(sum("SumT")) << QStringLiteral("Истории: %1").arg(sum("SumH"));
    if (schemeBox->isChecked())
        items << QStringLiteral("Прохождений по схеме: %1").arg(sum("SumCS"));
    if (pagesBox->isChecked())
        items << QStringLiteral("Закладок: %1").arg(sum("SumPg"));
    pnlTopResult->setText(items.join(QStringLiteral("  ")));
}

int UserActivityWindow::rowCount() const
{
    return m_model->rowCount();
}

// Looks a code up by column, ignoring case, and by value, which must match exactly. An unknown
// value comes back unchanged and not bold, so ordinary field values pass straight through. The
// bold pointer may be null, as in the export.
QString UserActivityWindow::shownText(const QString& column, const QString& value, bool* bold)
{
    for (const ActCode& c : actCodes)
        if (column.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0 && value == QLatin1String(c.code)) {
            if (bold)
                *bold = c.bold;
            return QString::fromUtf8(c.text);
        }
    if (bold)
        *bold = false;
    return value;
}

// Goes from the row to its contact: finds a tree node that holds the contact, selects that node,
// then the contact within it.
void UserActivityWindow::activityGridDoubleClicked()
{
    const int row = activityGrid->currentSourceRow();
    if (row < 0 || row >= m_model->rowCount() || !mainWindow())
        return;
    const QVariant contact = m_model->value(row, QStringLiteral("id_contacts"));
    if (contact.isNull())
        return;   // a total row
    // A contact may be linked to several tree nodes; the lowest id_tree is taken, so repeated
    // double clicks lead to the same place.
    db::Query q(session::connection(),
                QStringLiteral("select id_tree from linksTreeContacts where id_contacts=:@id_contacts order by id_tree limit 1"));
    const QVariant tree = q.bind(QStringLiteral("id_contacts"), contact.toLongLong()).run().valueOrNull(QStringLiteral("id_tree"));
    // A contact linked to no node can't be reached through the tree, so nothing happens.
    if (tree.isNull())
        return;
    // The node comes before the contact, which is looked for within it.
    mainWindow()->treeFindContact(tree.toInt());
    mainWindow()->treeFindLocalContact(contact.toLongLong());
    // The grid's double click is repeated only while the card is on show; the focus then goes to
    // the contacts grid.
    if (CardLink* card = mainWindow()->cardLink(); card && card->showing()) {
        mainWindow()->mainDBGridDblClick();
        mainWindow()->contactsGrid()->setFocus();
    }
}

// Passes exportWorkbook a callback that writes the current rows to the path it receives. The rows
// come from the last run, even if the dates or boxes have changed since.
QString UserActivityWindow::exportReportAct(bool open, const QString& fileName)
{
    return actreport::exportWorkbook(open, fileName, QStringLiteral("Users Activity"), [this](const QString& path) {
        // Every column of the grid in its order, as the grid shows it.
        QList<int> columns;
        // Follows the grid's present column order, so columns the user has moved are exported as
        // moved. Without a result no column is taken.
        for (int c : activityGrid->columnsInOrder())
            if (m_model->result()
                && std::any_of(m_model->columns().begin(), m_model->columns().end(), [&](const auto& col) {
                       return col.first.compare(activityGrid->columnName(c), Qt::CaseInsensitive) == 0;
                   }))
                columns << c;
        QList<actreport::ExportRow> rows;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            actreport::ExportRow line;
            for (int c : columns) {
                const QVariant v = m_model->value(r, c);
                // Nulls, dates and integers keep their type in the workbook. The rest goes out as
                // the grid's text: "SumH" under strtype becomes "Итого истории", while contact
                // number 17 stays a number.
                if (v.isNull() || v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::Int
                    || v.typeId() == QMetaType::LongLong)
                    line << v;
                else
                    line << actreport::exportText(shownText(activityGrid->columnName(c), v.toString()));
            }
            rows << line;
        }
        actreport::writeReportWorkbook(
            path, QStringLiteral("Users Activity"),
            actreport::exportTitles(QStringLiteral("Отчет: \"Активность пользователей\""), QStringLiteral("Дата"),
                                    QStringLiteral("Пользователь")),
            {}, rows, {40, 25});
    });
}

void UserActivityWindow::closeEvent(QCloseEvent* e)
{
    actreport::saveSize(this);
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] {
        // Until the flag is set the grid has only its starting layout, and saving that would
        // overwrite the stored one.
        if (m_layoutRestored)
            activityGrid->saveLayout(actGridKey);
    });
    QWidget::closeEvent(e);
}
