#pragma once

#include "platform/db/ResultModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QBoxLayout;
class QDateEdit;
class QPushButton;
class QWidget;
class GridView;

// What the activity, work-time and contacts-tasks reports share: a result
// model whose columns carry captions, the size kept in the settings store,
// the contact title column and the workbook of an export.
namespace actreport {

// A result with the captions of the columns a grid shows; the grid knows a
// column by its result name (Qt::UserRole of the header).
class CaptionedModel : public db::ResultModel {
public:
    // Columns in grid order: result name and caption.
    CaptionedModel(QList<QPair<QString, QString>> columns, QObject* parent);
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    const QList<QPair<QString, QString>>& columns() const { return m_columns; }
    // The grid's column layout of the last result, put back on the next one.
    QByteArray headerState;
    // The widest text a column shows beyond its rows (a bold total, a date
    // with its time), by result name: with no stored layout the columns are
    // first made wide enough for it, their caption and their rows.
    QHash<QString, QString> widest;

private:
    QList<QPair<QString, QString>> m_columns;
};

// The widest date with its time a grid shows.
inline QString widestDateTime() { return QStringLiteral("00.00.0000 00:00:00"); }

// Puts the model's result on the grid: the captioned columns in their order,
// every other column hidden; the stored layout is restored once (`restored`),
// or without one the columns are fitted to their texts; the columns as the
// user left them are kept from result to result.
void showResult(GridView* grid, CaptionedModel* model, db::ResultPtr result, const QString& layoutKey,
                bool* restored);

// The window's size from "WidthForm" and "HeightForm" of its key (the
// defaults written when missing); the window is centred on the screen.
void restoreSize(QWidget* w, int width, int height);
void saveSize(const QWidget* w);

// The select-list expression that names the contact of the Contacts row
// `alias` as every window does (the server's ContactTitleSql): the value of
// the user's naming field, else his title field, else the first text field,
// a guide field as its text; "№" and the number where the contact has none.
// Read once per statement, so a grid names all its rows in its one read.
QString titleExpression(const QString& alias);

// One line of an export: its cells in order.
using ExportRow = QList<QVariant>;

// A workbook of one sheet: the title lines in A1..A3 (red), an empty line,
// then `captions` (bold, when given) and the rows; column widths in
// characters from A on.
void writeReportWorkbook(const QString& path, const QString& sheetName, const QStringList& titles,
                         const QStringList& captions, const QList<ExportRow>& rows, const QList<int>& widthsChars);

// The three title lines of a report export.
QStringList exportTitles(const QString& reportTitle, const QString& dateLabel, const QString& userLabel);

// A new export file in the user's data folder "Reports": "<stem> <time>.xlsx".
QString exportPath(const QString& stem);

// The text of an exported cell: trimmed, tabs and line breaks as spaces.
QString exportText(const QString& text);

// Runs `work` off the GUI thread under the wait window.
void runWaiting(const std::function<void()>& work);

// A date box (today, dd.MM.yyyy, calendar) and a push button, named and
// added to the row.
QDateEdit* dateBox(QWidget* parent, QBoxLayout* row, const char* name);
QPushButton* pushButton(QWidget* parent, QBoxLayout* row, const char* name, const QString& text);

// An export under the hourglass: `write` fills the file (`fileName`, or a new
// one named after `stem` in the user's data folder "Reports"), which then
// opens in the spreadsheet program when `open`; without one the user is told
// where the file is. The file.
QString exportWorkbook(bool open, const QString& fileName, const QString& stem,
                       const std::function<void(const QString& path)>& write);

// The menu command of a report window: creates it when there is none (shown,
// then its prepareOnShow), otherwise brings it back.
template <class Window>
void openReportWindow()
{
    Window* w = Window::instance();
    if (!w) {
        w = new Window;
        w->show();
        w->prepareOnShow();
    } else {
        w->showNormal();
    }
    w->raise();
    w->activateWindow();
}

} // namespace actreport
