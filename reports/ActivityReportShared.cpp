/*
 * Puts query results on report grids under readable captions and writes reports as .xlsx
 * workbooks. On the grid side a CaptionedModel holds the result and its captions, and showResult
 * carries the column layout from one result to the next through the model's headerState and the
 * caller's `restored` flag. On the export side exportWorkbook settles the path, has a callback
 * write the file and may then open it; writeReportWorkbook lays out the sheet itself. The
 * remaining helpers build controls, keep window sizes under the widget's object name and run work
 * under a wait window.
 */
#include "reports/ActivityReportShared.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/TarvixApplication.h"
#include "shell/Environment.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>
#include <QPushButton>
#include <QStandardPaths>
#include <QWidget>

namespace actreport {

CaptionedModel::CaptionedModel(QList<QPair<QString, QString>> columns, QObject* parent)
    : db::ResultModel(parent), m_columns(std::move(columns))
{
}

// Qt::UserRole gives the raw result name, by which the grid finds a column; Qt::DisplayRole gives
// the caption, or the raw name where there is none. Names are compared without regard to case, so
// a caption for "DateCreate" also fits a result column "datecreate". Without a result the base
// class answers.
QVariant CaptionedModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && result() && (role == Qt::DisplayRole || role == Qt::UserRole)) {
        const QString name = result()->columnName(section);
        if (role == Qt::UserRole)
            return name;
        for (const auto& [column, caption] : m_columns)
            if (column.compare(name, Qt::CaseInsensitive) == 0)
                return caption;
        return name;
    }
    return db::ResultModel::headerData(section, o, role);
}

namespace {

// Each captioned column as wide as its caption, its widest known text (bold)
// and the rows in view, within reason.
void fitColumns(GridView* grid, const CaptionedModel* model)
{
    QFont bold = grid->view()->font();
    bold.setBold(true);
    const QFontMetrics header(grid->header()->font()), strong(bold);
    for (const auto& [column, caption] : model->columns()) {
        const int c = grid->columnByName(column);
        // A captioned column that this result does not contain is passed over.
        if (c < 0)
            continue;
        // sizeHintForColumn() is protected in QTreeView but public in QAbstractItemView, hence the
        // cast to the base class.
        const auto* view = static_cast<const QAbstractItemView*>(grid->view());
        // The widest need wins. A caption of 60 pixels and rows of 90 give max(84, 98) = 98; a
        // bold sample of 110 raises that to 126. The cap below turns 400 into 320, so that one
        // long text cannot push the other columns out of view.
        int width = qMax(header.horizontalAdvance(caption) + 24, view->sizeHintForColumn(c) + 8);
        const QString sample = model->widest.value(column);
        if (!sample.isEmpty())
            width = qMax(width, strong.horizontalAdvance(sample) + 16);
        grid->setColumnWidth(c, qMin(width, 320));
    }
}

} // namespace

void showResult(GridView* grid, CaptionedModel* model, db::ResultPtr result, const QString& layoutKey, bool* restored)
{
    // The layout is taken before setResult(), while the header still has the columns of the old
    // result. After a run without columns there is nothing to take, and the state saved earlier
    // stays.
    if (*restored && model->columnCount() > 0)
        model->headerState = grid->header()->saveState();
    model->setResult(std::move(result));
    grid->setModel(model);
    if (*restored) {
        // A result without columns leaves headerState untouched, so the layout returns with the
        // next result that has some.
        if (model->columnCount() > 0 && !model->headerState.isEmpty())
            grid->header()->restoreState(model->headerState);
        return;
    }
    // First result: the columns in their order, then the stored layout.
    QList<int> shown;
    // Collects result positions in caption order: for a result a, b, c with captions for c and
    // then a, `shown` is {2, 0}.
    for (const auto& column : model->columns()) {
        const int c = grid->columnByName(column.first);
        if (c >= 0)
            shown << c;
    }
    for (int c = 0; c < model->columnCount(); ++c)
        grid->setColumnVisible(c, shown.contains(c));
    // Filling the places from left to right means that a later move does not disturb a place
    // already filled.
    for (int i = 0; i < shown.size(); ++i)
        grid->moveColumn(shown.at(i), i);
    // `restored` is still false here, so the next result goes through this first-time path again.
    if (model->columnCount() == 0)
        return;   // a failed run: the columns come with the next result
    if (!grid->restoreLayout(layoutKey))
        fitColumns(grid, model);
    *restored = true;
}

// The object name is the settings key, so it must be set before this call and be the same in
// saveSize. Sizes are kept as text: a missing value or one that is no number, such as "abc", is
// overwritten with the default, and the resize below can then read both back as numbers.
void restoreSize(QWidget* w, int width, int height)
{
    Registry reg(w->objectName());
    for (const auto& [name, fallback] : {std::pair{QStringLiteral("WidthForm"), width},
                                         std::pair{QStringLiteral("HeightForm"), height}}) {
        bool ok = false;
        reg.readString(name).toInt(&ok);
        if (!ok)
            reg.writeString(name, QString::number(fallback));
    }
    w->resize(reg.readString(QStringLiteral("WidthForm")).toInt(), reg.readString(QStringLiteral("HeightForm")).toInt());
    TarvixApplication::centreWhenShown(w);
}

void saveSize(const QWidget* w)
{
    Registry reg(w->objectName());
    reg.writeString(QStringLiteral("WidthForm"), QString::number(w->width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(w->height()));
}

QString titleExpression(const QString& alias)
{
    // The server returns SQL text, not a title; the caller builds it into its own select, where
    // `alias` must name the Contacts row.
    db::Query q(session::connection(), QStringLiteral("select ContactTitleSql(:@alias, :@id_user) as e"));
    q.bind(QStringLiteral("alias"), alias).bind(QStringLiteral("id_user"), currentUserId).open();
    return q.fieldByName(QStringLiteral("e")).toString();
}

void writeReportWorkbook(const QString& path, const QString& sheetName, const QStringList& titles,
                         const QStringList& captions, const QList<ExportRow>& rows, const QList<int>& widthsChars)
{
    sheet::Workbook book;
    book.sheets << sheet::Sheet();
    // `s` refers into the book's list, so no sheet may be added to it while `s` is in use.
    sheet::Sheet& s = book.sheets.first();
    s.name = sheetName;
    sheet::CellFormat red;
    red.fontColor = QColor(255, 0, 0);
    // A cell holds the index of a format registered in the book, not the format itself.
    const int redFormat = book.formatIndex(red);
    sheet::CellFormat bold;
    bold.bold = true;
    const int boldFormat = book.formatIndex(bold);
    for (int i = 0; i < titles.size(); ++i) {
        sheet::Cell& c = s.cellRef(0, i);
        c.value = titles.at(i);
        c.format = redFormat;
    }
    // Rows count from 0. Three titles fill rows 0 to 2, row 3 stays empty and `row` starts at 4;
    // the data begins at 5 with captions and at 4 without.
    int row = titles.size() + 1;
    if (!captions.isEmpty()) {
        for (int i = 0; i < captions.size(); ++i) {
            sheet::Cell& c = s.cellRef(i, row);
            c.value = captions.at(i);
            c.format = boldFormat;
        }
        ++row;
    }
    for (const ExportRow& r : rows) {
        // A null value leaves its cell unwritten but still takes up its column, so the values
        // after it stay under their captions.
        for (int i = 0; i < r.size(); ++i)
            if (!r.at(i).isNull())
                s.setValue(i, row, r.at(i));
        ++row;
    }
    for (int i = 0; i < widthsChars.size(); ++i)
        s.setColumnWidth(i, sheet::charsToWidth(widthsChars.at(i)));
    sheet::writeXlsx(book, path);
}

QStringList exportTitles(const QString& reportTitle, const QString& dateLabel, const QString& userLabel)
{
    return {reportTitle, dateLabel + QStringLiteral(": ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
            userLabel + QStringLiteral(": ") + currentUserName};
}

QString exportPath(const QString& stem)
{
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Reports"));
    // mkpath() also succeeds when the folder already exists. A real failure is raised here, before
    // anything is written.
    if (!folder.mkpath(QStringLiteral(".")))
        throw sheet::SpreadsheetError(QStringLiteral("Не удалось создать папку: %1").arg(folder.path()));
    // The milliseconds keep apart two exports started within the same second. `stem` becomes part
    // of the file name, so it must hold only characters allowed there.
    return folder.filePath(QStringLiteral("%1 %2.xlsx")
                               .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
}

QString exportText(const QString& text)
{
    // Trimming first removes line breaks at the ends instead of turning them into spaces. Inside
    // the text each character is replaced singly, so a CR LF pair becomes two spaces.
    QString t = text.trimmed();
    for (QChar c : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')})
        t.replace(c, QLatin1Char(' '));
    return t;
}

// `work` runs outside the GUI thread and must not touch widgets; whatever it needs from them has
// to be read beforehand.
void runWaiting(const std::function<void()>& work)
{
    WaitWindowThread wait;
    wait.setInterval(400);
    wait.setEnabled(false);   // a statement under way is not broken off
    wait.execute([&](WaitControl&) { work(); });
}

QDateEdit* dateBox(QWidget* parent, QBoxLayout* row, const char* name)
{
    auto* d = new QDateEdit(QDate::currentDate(), parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    row->addWidget(d);
    return d;
}

QPushButton* pushButton(QWidget* parent, QBoxLayout* row, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

QString exportWorkbook(bool open, const QString& fileName, const QString& stem,
                       const std::function<void(const QString& path)>& write)
{
    // The path is settled once, so the file written, the one opened and the one returned are the
    // same. An exception while writing skips the opening.
    const QString path = fileName.isEmpty() ? exportPath(stem) : fileName;
    spreadsheet::writeWaiting(path, write);
    if (open)
        shared::openWrittenWorkbook(path);
    return path;
}

} // namespace actreport
