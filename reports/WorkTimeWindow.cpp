/*
 * Lists the work periods of the ticked users within the chosen days, with their total length, and
 * exports the list. prepareOnShow fills the user list and the dates and runs the first report.
 * bbReportClick sends two queries over one shared condition, one for the total and one for the
 * rows, and the export later reads the model that the second filled. cbDest and userIds run in
 * parallel, so they must be filled and cleared together.
 */
#include "reports/WorkTimeWindow.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/ActivityReportShared.h"
#include "shell/Session.h"
#include "shell/Swallow.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString auTotalLabel = QStringLiteral("Итого (час:мин)");

// The periods that lie in the days asked for (begun on or after the first,
// ended before the end of the last) of the users in the id list; a
// period's length is its whole difference in minutes.
const QString auFrom = QStringLiteral(
    " from tUserStat us join tUser t on t.id_user = us.id_user"
    " cross join lateral (select floor(extract(epoch from (us.DateEnd - us.DateBegin)) / 60)::bigint as m) len"
    " where us.DateBegin >= :@Date1 and us.DateEnd <= :@Date2 and us.id_user = any(:@ids::integer[])");

// The keys name fields of the rows query. Its id and id_user have no pair here, and the export
// leaves out columns without one.
QList<QPair<QString, QString>> auColumns()
{
    return {{QStringLiteral("Date"), QStringLiteral("Дата")},
            {QStringLiteral("DateBegin"), QStringLiteral("Начало работы")},
            {QStringLiteral("DateEnd"), QStringLiteral("Конец работы")},
            {QStringLiteral("Res"), auTotalLabel},
            {QStringLiteral("UserName"), QStringLiteral("Пользователь")}};
}

} // namespace

WorkTimeWindow::WorkTimeWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // The object name is also the key for the registry values and the grid layout, so changing it
    // loses what users have saved.
    setObjectName(QStringLiteral("frmActUser"));
    setWindowTitle(QStringLiteral("Время работы в программе"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(566, 200);
    auto* lay = new QVBoxLayout(this);
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    m_model = new actreport::CaptionedModel(auColumns(), this);
    m_model->widest = {{QStringLiteral("DateBegin"), actreport::widestDateTime()},
                       {QStringLiteral("DateEnd"), actreport::widestDateTime()}};
    gridBlanc = new GridView(splitter);
    gridBlanc->setObjectName(QStringLiteral("gridBlanc"));
    gridBlanc->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* lower = new QWidget(splitter);
    auto* lowerLay = new QVBoxLayout(lower);
    lowerLay->setContentsMargins(0, 0, 0, 0);
    cbDest = new QListWidget(lower);
    cbDest->setObjectName(QStringLiteral("CBDest"));
    lowerLay->addWidget(cbDest, 1);
    pnlFullTime = new QLabel(lower);
    pnlFullTime->setObjectName(QStringLiteral("pnlFullTime"));
    QFont bold = pnlFullTime->font();
    bold.setBold(true);
    pnlFullTime->setFont(bold);
    lowerLay->addWidget(pnlFullTime);
    lay->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    deBegin = actreport::dateBox(this, bottom, "deBegin");
    deEnd = actreport::dateBox(this, bottom, "deEnd");
    bottom->addStretch(1);
    bbReport = actreport::pushButton(this, bottom, "bbReport", QStringLiteral("Обновить"));
    bbExcel = actreport::pushButton(this, bottom, "bbExcel", QStringLiteral("Excel"));
    bbNone = actreport::pushButton(this, bottom, "bbNone", QStringLiteral("Отмена"));
    lay->addLayout(bottom);

    connect(bbReport, &QPushButton::clicked, this, [this] { runCommand([this] { bbReportClick(); }); });
    connect(bbExcel, &QPushButton::clicked, this, [this] { runCommand([this] { exportReportAct(true); }); });
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
}

void WorkTimeWindow::mmActUserClick()
{
    actreport::openReportWindow<WorkTimeWindow>();
}

void WorkTimeWindow::prepareOnShow()
{
    pnlFullTime->clear();
    userIds.clear();
    actreport::restoreSize(this, 400, 500);
    Registry reg(objectName());
    bool ok = false;
    // When the stored text is no whole number, the grid gets 100 and that height is written back.
    int gridHeight = reg.readString(QStringLiteral("gridBlancHeight")).toInt(&ok);
    if (!ok) {
        gridHeight = 100;
        reg.writeString(QStringLiteral("gridBlancHeight"), QString::number(gridHeight));
    }
    // The lower pane takes what the grid leaves: of 460 with a grid of 100 it gets 360. The floor
    // of 1 matters because a splitter hides a pane of size 0.
    splitter->setSizes({gridHeight, qMax(1, splitter->height() - gridHeight)});

    db::Connection& conn = session::connection();
    db::Query me(conn, QStringLiteral("select Name from tUser where id_user=:@id_user"));
    const QString myName = me.bind(QStringLiteral("id_user"), currentUserId).run().valueOrNull(QStringLiteral("Name")).toString();
    cbDest->clear();
    db::Query users(conn, QStringLiteral("select id_user, name from tUser where \"delete\"=0 order by name, id_user"));
    for (users.open(); !users.eof(); users.next()) {
        const QString name = users.fieldByName(QStringLiteral("name")).toString();
        // Giving cbDest as the parent appends the item, and the id is appended in the same pass,
        // so row i belongs to userIds[i]. Sorting the list widget afterwards would break that
        // match.
        auto* item = new QListWidgetItem(name, cbDest);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(name == myName ? Qt::Checked : Qt::Unchecked);
        userIds << users.fieldByName(QStringLiteral("id_user")).toInt();
    }
    deBegin->setDate(QDate::currentDate());
    deEnd->setDate(QDate::currentDate());
    // Comes last because the report reads the ticks and dates set above.
    bbReportClick();
}

// Hours do not wrap at a day: 1500 minutes give "25:0", and 125 give "2:5". The rows query builds
// Res in the same form, so a change of format has to be made in both places.
QString WorkTimeWindow::hoursMinutes(qint64 minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60);
}

void WorkTimeWindow::bbReportClick()
{
    QStringList ids;
    for (int i = 0; i < cbDest->count() && i < userIds.size(); ++i)
        if (cbDest->item(i)->checkState() == Qt::Checked)
            ids << QString::number(userIds.at(i));
    // Leaves before anything is cleared, so with no user ticked the previous rows and total stay
    // on show.
    if (ids.isEmpty())
        return;
    // Emptied first, so that an older total does not stand beside new rows if the command below
    // ends before setText.
    pnlFullTime->clear();
    // A PostgreSQL array literal: users 3 and 7 give {3,7}. The shared condition casts it to
    // integer[], so one parameter serves any number of users.
    const QString idArray = QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
    auto bindAll = [&](db::Query& q) {
        q.setParam(QStringLiteral("Date1"), deBegin->date().startOfDay());
        // The end is the midnight after the last day. For 1 to 3 March the bounds are 1 March
        // 00:00 and 4 March 00:00; a period from 23:50 on the 3rd to 00:10 on the 4th drops out
        // whole, and so does one without an end.
        q.setParam(QStringLiteral("Date2"), deEnd->date().addDays(1).startOfDay());
        q.setParam(QStringLiteral("ids"), idArray);
    };
    db::Connection& conn = session::connection();
    runCommand([&] {
        // Each period is cut to whole minutes before summing, so the total agrees with the rows:
        // two periods of 90 seconds give 0:2, not 0:3. The coalesce turns a sum over no rows into
        // 0.
        db::Query total(conn, QStringLiteral("select coalesce(sum(len.m), 0)::bigint as RES") + auFrom);
        bindAll(total);
        const qint64 minutes = total.run().fieldByName(QStringLiteral("RES")).toLongLong();
        pnlFullTime->setText(auTotalLabel + QLatin1Char(' ') + hoursMinutes(minutes));
    });
    runCommand([&] {
        db::Query rows(conn, QStringLiteral("select us.date, us.DateBegin, us.DateEnd,"
                                            " (len.m / 60)::text || ':' || (len.m % 60)::text as Res,"
                                            " t.name as UserName, us.id, us.id_user")
                                 + auFrom + QStringLiteral(" order by us.date, us.id"));
        bindAll(rows);
        rows.open();
        // Takes the address of the flag that closeEvent checks before it saves the grid's layout.
        actreport::showResult(gridBlanc, m_model, rows.result(), objectName(), &m_layoutRestored);
    });
}

int WorkTimeWindow::rowCount() const
{
    return m_model->rowCount();
}

QString WorkTimeWindow::exportReportAct(bool open, const QString& fileName)
{
    // There is no result until a report has run; then, as with zero rows, no file is written and
    // the returned name is empty.
    if (!m_model->result() || m_model->rowCount() == 0)
        return QString();
    return actreport::exportWorkbook(open, fileName, QStringLiteral("Program Usage Time"), [this](const QString& path) {
        QList<int> columns;
        QStringList captions;
        // Follows the grid's own column order and captions, keeping only columns the model names.
        // Case is ignored because PostgreSQL folds unquoted names to lower case, so DateBegin can
        // come back as datebegin.
        for (int c : gridBlanc->columnsInOrder())
            for (const auto& [name, caption] : m_model->columns())
                if (name.compare(gridBlanc->columnName(c), Qt::CaseInsensitive) == 0) {
                    columns << c;
                    captions << gridBlanc->columnCaption(c);
                }
        QList<actreport::ExportRow> rows;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            actreport::ExportRow line;
            for (int c : columns) {
                // The grid's column number is used directly as the model's, so the two must keep
                // the same numbering.
                const QVariant v = m_model->value(r, c);
                // Nulls and date-times keep their type; other values, such as the length "2:5", go
                // through exportText as strings.
                line << (v.isNull() || v.typeId() == QMetaType::QDateTime ? v : QVariant(actreport::exportText(v.toString())));
            }
            rows << line;
        }
        // The five widths answer to the five entries of auColumns; a new column there needs a
        // width here.
        actreport::writeReportWorkbook(path, QStringLiteral("Program Usage Time"),
                                       actreport::exportTitles(QStringLiteral("Отчет: \"Время работы в программе\""),
                                                               QStringLiteral("Дата"), QStringLiteral("Пользователь")),
                                       captions, rows, {25, 25, 25, 25, 25});
    });
}

void WorkTimeWindow::closeEvent(QCloseEvent* e)
{
    actreport::saveSize(this);
    // Stores the height that prepareOnShow reads back to split the window.
    Registry(objectName()).writeString(QStringLiteral("gridBlancHeight"), QString::number(gridBlanc->height()));
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] {
        // If no report was shown, the flag is still false and the stored layout is left alone.
        if (m_layoutRestored)
            gridBlanc->saveLayout(objectName());
    });
    QWidget::closeEvent(e);
}
