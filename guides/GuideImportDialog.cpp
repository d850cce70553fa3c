/*
 * Lets the user pick a workbook and loads its first sheet into a guide or into the warehouse list.
 * The entry functions at the end set the target and the reload callback on a new dialog and then
 * run it. A chosen file goes through loadFile, which turns it into rows of text with
 * readGuideWorkbook and hands them to importGuideRows. That one checks the values, writes them in
 * one transaction and fills a summary for the user. A refusal or a caught error leaves the dialog
 * open, so another file can be tried.
 */
#include "guides/GuideImportDialog.h"

#include "guides/Log.h"
#include "guides/MultiGuide.h"
#include "guides/SqlScriptEditorDialog.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"
#include "platform/db/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Gives a cell as text in a form that does not depend on the locale for whole numbers and dates. A
// numeric 12.0 becomes "12", while 12.5 falls through to QVariant's own conversion; the date 5
// March 2024 becomes "05.03.2024". Empty and null cells give an empty string, which the callers
// treat as blank.
QString loadGuideCellText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return v.toString();
}

bool loadGuideIsWorkbookName(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String("xls")) || lower.endsWith(QLatin1String("xlsx"));
}

// Folders, and files whose extension is ".xls" or ".xlsx" in any letter case.
class LoadGuideFileFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        auto* fs = static_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex i = fs->index(row, 0, parent);
        // Folders have to pass for more than browsing: the proxy can map the home folder to an
        // index only if every folder above it is accepted too.
        if (fs->isDir(i))
            return true;
        const QString suffix = fs->fileInfo(i).suffix().toLower();
        return suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx");
    }
};

} // namespace

GuideImportDialog::GuideImportDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLoadGuide"));
    setWindowTitle(QStringLiteral("Загрузка справочника"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The dialog frees itself once closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, 520);
    auto* root = new QVBoxLayout(this);
    lblFile = new QLabel(QStringLiteral("Файл со справочником:"), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    root->addWidget(lblFile);

    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    m_files->setRootPath(home);
    auto* filter = new LoadGuideFileFilter(this);
    filter->setSourceModel(m_files);
    shellTreeView = new QTreeView(this);
    shellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    shellTreeView->setModel(filter);
    // The view works on the proxy, so the root needs a proxy index; an index of the file model
    // itself would not be valid in it.
    shellTreeView->setRootIndex(filter->mapFromSource(m_files->index(home)));
    // Leaves only the name column of the file model. It has to follow setModel, as the view has no
    // columns before that.
    for (int c = 1; c < m_files->columnCount(); ++c)
        shellTreeView->setColumnHidden(c, true);
    shellTreeView->header()->hide();
    root->addWidget(shellTreeView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbYes = new QPushButton(QStringLiteral("Загрузить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    root->addLayout(buttons);

    connect(bbYes, &QPushButton::clicked, this, &GuideImportDialog::bbYesClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    // The index belongs to the proxy and is mapped back before the file model is asked about it. A
    // double click on a folder loads nothing and leaves the view to open or close it.
    connect(shellTreeView, &QTreeView::doubleClicked, this, [this, filter](const QModelIndex& index) {
        const QModelIndex source = filter->mapToSource(index);
        if (!m_files->isDir(source))
            loadFile(m_files->filePath(source));
    });
}

void GuideImportDialog::bbYesClick()
{
    const QModelIndex index = shellTreeView->currentIndex();
    if (!index.isValid())
        return;
    auto* filter = static_cast<QSortFilterProxyModel*>(shellTreeView->model());
    const QModelIndex source = filter->mapToSource(index);
    if (m_files->isDir(source))
        return;
    loadFile(m_files->filePath(source));
}

// Returns true only when the import went through and the dialog was accepted. Quotation marks are
// removed first, so a path given in quotes works as well.
bool GuideImportDialog::loadFile(const QString& selected)
{
    QString path = selected.trimmed();
    path.remove(QLatin1Char('"'));
    if (path.isEmpty() || QFileInfo(path).isDir() || !loadGuideIsWorkbookName(path))
        return false;
    try {
        const QList<QStringList> rows = guides::readGuideWorkbook(path);
        guides::GuideImportSummary summary;
        // A refusal is a message for the user and means that nothing was written. An empty result
        // also covers a sheet with no usable values: the summary then reports 0 loaded and the
        // dialog still closes.
        const QString refusal = guides::importGuideRows(session::connection(), importTarget, rows, &summary);
        if (!refusal.isEmpty()) {
            shared::showMessage(refusal);
            return false;
        }
        shared::showMessage(summary.text());
    } catch (const sheet::SpreadsheetError& e) {
        shared::showMessage(shared::errorText(e));
        return false;
    } catch (const db::DbError& e) {
        logDbError(lcGuides(), e, "loading a guide from a workbook");
        // 22001: a value longer than the guide's column holds.
        shared::showMessage(e.sqlState() == QLatin1String("22001")
                                        ? QStringLiteral("В файле есть значение длиннее, чем вмещает справочник. "
                                                         "Справочник не загружен.")
                                        : shared::dbErrorText(e));
        return false;
    }
    if (onLoaded)
        onLoaded();
    accept();
    return true;
}

namespace guides {

QList<QStringList> readGuideWorkbook(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw sheet::SpreadsheetError(QStringLiteral("Файл не найден: ") + path);
    // .xlsx, .ods and old .xls alike.
    const sheet::Workbook book = sheet::readWorkbook(path);
    QList<QStringList> rows;
    if (book.sheets.isEmpty())
        return rows;
    const sheet::Sheet& sh = book.sheets.first();
    // Only the first two columns are read: the value and, for the warehouse list, its comment. A
    // sheet with one column gives rows of one text, and the import reads the absent comment as
    // empty.
    const int columns = qMin(2, sh.columnCount());
    int last = sh.rowCount() - 1;
    auto empty = [&](int r) {
        for (int c = 0; c < columns; ++c)
            if (!loadGuideCellText(sh.value(c, r)).isEmpty())
                return false;
        return true;
    };
    // Cuts blank rows off the end only. With 10 rows of which the last 3 are blank, last goes from
    // 9 to 6 and 7 rows remain. Blank rows in between are kept, so that an index in the list still
    // tells the row of the sheet. Text beyond the second column does not save a row from being
    // cut.
    while (last >= 0 && empty(last))
        --last;
    for (int r = 0; r <= last; ++r) {
        QStringList row;
        for (int c = 0; c < qMax(columns, 1); ++c)
            row << loadGuideCellText(sh.value(c, r));
        rows << row;
    }
    return rows;
}

QString GuideImportSummary::text() const
{
    const QLocale ru;
    // The number of loaded values is always given, even 0; the other counts appear only when above
    // zero, followed by one line for each refused row.
    QString out = QStringLiteral("Загружено значений: %1.").arg(ru.toString(added));
    if (empties > 0)
        out += QStringLiteral("\r\nПропущено пустых значений: %1.").arg(ru.toString(empties));
    if (duplicates > 0)
        out += QStringLiteral("\r\nПропущено повторяющихся значений: %1.").arg(ru.toString(duplicates));
    for (const QString& line : refusedRows)
        out += QStringLiteral("\r\n") + line;
    return out;
}

namespace {

// The longest value, in characters, the guide table's value column holds
// (0: no limit known).
int guideValueLimit(db::Connection& conn)
{
    // An aggregate without grouping always returns one row, so the result is read without a check
    // for an empty set. A column type without a length has a null there, which coalesce turns into
    // 0.
    db::Query q(conn, QStringLiteral("select coalesce(max(character_maximum_length), 0) as n from information_schema.columns "
                                     "where table_schema = current_schema() and lower(table_name) = 'multiguide' "
                                     "and lower(column_name) = 'value'"));
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt();
}

} // namespace

QString importGuideRows(db::Connection& conn, const GuideImportTarget& target, const QList<QStringList>& rows,
                        GuideImportSummary* summary)
{
    GuideImportSummary local;
    // Lets the code below count without null checks when the caller wants no summary. The reset
    // after it drops counts left from an earlier load.
    GuideImportSummary& done = summary ? *summary : local;
    done = GuideImportSummary();
    if (rows.isEmpty())
        return QString();
    QJsonArray names, comments;
    // The warehouse list takes every row below the heading as it stands: no trimming, no skipping
    // of blanks or duplicates and no length check, unlike the guides further down.
    if (target.kind == GuideImportTarget::Kind::Warehouse) {
        // The first row is the heading.
        for (qsizetype r = 1; r < rows.size(); ++r) {
            // value() gives an empty string for a missing cell, so both arrays get one entry per
            // row. The query pairs them by position, and a shorter array would lose rows in the
            // join.
            names.append(rows[r].value(0));
            comments.append(rows[r].value(1));
        }
        if (names.isEmpty())
            return QString();
        db::Transaction tx(conn);
        // Both columns travel as one JSON parameter each, so a single statement inserts any number
        // of rows. Names ["a","b"] with comments ["x",""] give the pairs (a, x) and (b, empty), in
        // sheet order.
        db::Query q(conn, QStringLiteral(
                              "insert into nGuide (NamePos, Comment, id_parent) "
                              "select n.v, c.v, 0 from json_array_elements_text(cast(:@Names as json)) with ordinality n(v, i) "
                              "join json_array_elements_text(cast(:@Comments as json)) with ordinality c(v, i) on c.i = n.i "
                              "order by n.i"));
        q.setParam(QStringLiteral("Names"), QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
        q.setParam(QStringLiteral("Comments"), QString::fromUtf8(QJsonDocument(comments).toJson(QJsonDocument::Compact)));
        q.execSQL();
        tx.commit();
        done.added = int(names.size());
        return QString();
    }

    // Guides: the first row is the heading. Values are trimmed; empty ones
    // and ones the guide already holds are skipped, too long ones refused
    // by their row; the first value must fit the guide's type.
    QString type = target.typeName.trimmed();
    if (type.isEmpty() || type == QLatin1String("-1"))
        type = QStringLiteral("varchar");
    const int limit = guideValueLimit(conn);
    QSet<QString> held;
    {
        // Only top-level values that are not deleted count as held. The same text deeper in the
        // tree, or in a deleted record, does not stop a value from being loaded.
        db::Query q(conn, QStringLiteral("select Value from MultiGuide where lower(btrim(FieldName)) = lower(btrim(:@Field)) "
                                         "and coalesce(id_parent, 0) = 0 and coalesce(FlagDelete, 0) = 0"));
        q.setParam(QStringLiteral("Field"), target.key);
        q.open();
        for (q.first(); !q.eof(); q.next())
            held.insert(q.fieldByName(QStringLiteral("Value")).toString().trimmed().toLower());
    }
    bool first = true;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QString value = rows[r].value(0).trimmed();
        if (value.isEmpty()) {
            ++done.empties;
            continue;
        }
        // Only the first value that is not blank is checked against the type, and its refusal
        // stops the whole import. Nothing has been written by then, and the summary is cleared so
        // that blanks already counted are not reported.
        if (first) {
            const QString refusal = checkGuideValue(type, value);
            if (!refusal.isEmpty()) {
                done = GuideImportSummary();
                return refusal;
            }
            first = false;
        }
        // The column limit is in characters, while QString::size() counts UTF-16 units. An emoji
        // outside the basic plane would count as 2 there but is 1 here, so a text that just fits
        // is not refused.
        const qsizetype length = value.toUcs4().size();
        if (limit > 0 && length > limit) {
            // The list index starts at 0 and the sheet at 1, so r + 1 is the row the user sees:
            // the first value below the heading, at index 1, is reported as row 2.
            done.refusedRows << QStringLiteral("Строка %1: значение длиннее %2 символов (%3), не загружено.")
                                    .arg(QLocale().toString(qlonglong(r + 1)), QLocale().toString(limit),
                                         QLocale().toString(qlonglong(length)));
            continue;
        }
        // Comparison ignores letter case, and accepted values join the set at once, so repeats
        // within the file are caught too: after "Red", a later "red " is counted as a duplicate.
        // Too long values never get this far and do not block others.
        const QString key = value.toLower();
        if (held.contains(key)) {
            ++done.duplicates;
            continue;
        }
        held.insert(key);
        names.append(value);
    }
    // Nothing new to write, so no transaction is started; the counts of blanks, duplicates and
    // refused rows still reach the caller.
    if (names.isEmpty())
        return QString();
    // This fragment becomes part of the SQL text below. It holds only fixed text and parameter
    // names; the values themselves are always bound as parameters.
    const QString insert = target.kind == GuideImportTarget::Kind::PageGuide
                               ? QStringLiteral("InsertMultiGuidePage(:@Field, v.v, :@Type, 0, :@Caption)")
                               : QStringLiteral("InsertMultiGuide(:@Field, v.v, :@Type, 0)");
    db::Transaction tx(conn);
    // The count serves to call the insert function for each value within one statement; its result
    // is not read. The inner select puts the values in sheet order.
    db::Query q(conn, QStringLiteral("select count(%1) as n from (select v from json_array_elements_text(cast(:@Values as json)) "
                                      "with ordinality v(v, i) order by i) v")
                          .arg(insert));
    q.setParam(QStringLiteral("Field"), target.key);
    q.setParam(QStringLiteral("Type"), type);
    // Bound only for a page guide, because the other form of the call has no such parameter.
    if (target.kind == GuideImportTarget::Kind::PageGuide)
        q.setParam(QStringLiteral("Caption"), target.caption);
    q.setParam(QStringLiteral("Values"), QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
    q.open();
    tx.commit();
    // Set after the commit, so values are reported as loaded only once they are stored. The number
    // is that of the values sent, not one returned by the database.
    done.added = int(names.size());
    return QString();
}

void openLoadGuide(QWidget* owner, const GuideImportTarget& target, std::function<void()> reload)
{
    // Removes a dialog still open from an earlier call, together with its target and callback;
    // with none open, deleting a null pointer does nothing.
    delete GuideImportDialog::instance();
    auto* w = new GuideImportDialog(owner);
    // Target and callback must be in place before the dialog runs, as loadFile reads both. The
    // pointer is not used after runModal because the dialog deletes itself on closing.
    w->importTarget = target;
    w->onLoaded = std::move(reload);
    guidewindows::runModal(w);
}

void openLoadWarehouseItems(QWidget* owner, std::function<void()> reload)
{
    // The key and type stay at their defaults: the warehouse branch of importGuideRows returns
    // before either is read.
    GuideImportTarget target;
    target.kind = GuideImportTarget::Kind::Warehouse;
    openLoadGuide(owner, target, std::move(reload));
}

QPushButton* makeLoadGuideButton(QWidget* parent)
{
    // The button comes without a connected action; the caller has to connect its click to one of
    // the functions that open the dialog.
    auto* b = new QPushButton(QStringLiteral("Загрузить справочник из Excel"), parent);
    b->setObjectName(QStringLiteral("sbLoadGuide"));
    return b;
}

} // namespace guides
