#pragma once

#include "shell/Swallow.h"
#include "tasks/Log.h"

#include <QObject>
#include <QString>
#include <QStyle>
#include <initializer_list>

class QBoxLayout;
class QCloseEvent;
class QDate;
class QDateEdit;
class QDialog;
class QHBoxLayout;
class QLayout;
class QPushButton;
class QToolButton;
class QWidget;
class GridView;
class TaskGridModel;

namespace db {
class Query;
}

// The pieces the task windows are built of: their buttons, the read-only grid
// over a result, and the window sizes kept in the settings.
namespace taskforms {

// A row for push buttons at the bottom right of `lay`.
QHBoxLayout* buttonRow(QBoxLayout* lay);
// A push button of that object name and text, added to `row`.
QPushButton* pushButton(QWidget* parent, QBoxLayout* row, const char* name, const QString& text);
// A tool button of that object name, hint and icon (flat unless `autoRaise`
// is false), added to `lay` unless it is null.
QToolButton* toolButton(QWidget* parent, QLayout* lay, const char* name, const QString& hint,
                        QStyle::StandardPixmap icon, bool autoRaise = true);
// "c [deBegin] по [deEnd]" added to `row`: the two date boxes of a period.
void periodBoxes(QWidget* parent, QBoxLayout* row, QDateEdit*& begin, QDateEdit*& end);

// A read-only grid of that object name showing `model`, a new task grid
// model owned by `modelOwner` (by default the grid's parent).
GridView* readOnlyGrid(QWidget* parent, const char* name, TaskGridModel*& model, QObject* modelOwner = nullptr);
// The query's result shown in the grid; the named columns are hidden.
void showResult(GridView* grid, TaskGridModel* model, db::Query& q, std::initializer_list<const char*> hidden = {});
void hideColumns(GridView* grid, const TaskGridModel* model, std::initializer_list<const char*> hidden);
// The grid's layout stored under `key`, restored the first time only
// (`restored` remembers it).
void restoreLayoutOnce(GridView* grid, const QString& key, bool& restored);
// The window's size (WidthForm, HeightForm) and, once a result has been
// shown, the grid's layout stored under `key`.
void saveSizeAndLayout(const QString& key, const QWidget* window, GridView* grid, const TaskGridModel* model);

// A size stored under `key`, written with its default when missing, not a
// number or not positive.
int storedSize(const QString& key, const QString& name, int fallback);
// A date stored under `key` as dd.MM.yyyy, written with its default when
// missing or not a date.
QDate storedDate(const QString& key, const QString& name, const QDate& fallback);
// The window sized as stored under `key` (WidthForm, HeightForm), at least
// `minimum` each way; a missing value is written with its default first.
void restoreSize(QWidget* window, const QString& key, int width, int height, int minimum);
// The period's dates stored under `key` (deBeginText, deEndText).
void savePeriod(const QString& key, const QDateEdit* begin, const QDateEdit* end);
// The window's size stored under `key` as WidthForm and HeightForm.
void saveSize(const QString& key, const QWidget* window);
// Closing a dialog whose geometry the shared module keeps (saveWindowPlace).
void closeKeptDialog(QDialog* dialog, QCloseEvent* e);

// Runs `handler` on the signal; its errors are logged and dropped.
template <typename Sender, typename Signal, typename Handler>
void onSignal(Sender* sender, Signal signal, QObject* context, Handler handler)
{
    QObject::connect(sender, signal, context, [handler] { runCommand(handler); });
}

} // namespace taskforms
