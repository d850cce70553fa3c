/*
 * Shared building blocks for the task windows: one group creates buttons, date boxes and read-only
 * grids, the other carries sizes, dates and grid layouts to and from the registry. Object names
 * are set on the widgets created here so that they can be found by name. Values are stored as text
 * under a key the window chooses, and the reading and writing helpers must agree on value names
 * and on the dd.MM.yyyy format.
 */
#include "tasks/TaskForms.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/WindowSettings.h"
#include "tasks/TaskGrid.h"

#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

namespace taskforms {

QHBoxLayout* buttonRow(QBoxLayout* lay)
{
    auto* row = new QHBoxLayout;
    // The stretch goes in first, so buttons added later gather at the right edge.
    row->addStretch(1);
    lay->addLayout(row);
    return row;
}

QPushButton* pushButton(QWidget* parent, QBoxLayout* row, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

QToolButton* toolButton(QWidget* parent, QLayout* lay, const char* name, const QString& hint,
                        QStyle::StandardPixmap icon, bool autoRaise)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // The icon comes from the parent's style, so the parent must not be null here.
    b->setIcon(parent->style()->standardIcon(icon));
    if (autoRaise)
        b->setAutoRaise(true);
    if (lay)
        lay->addWidget(b);
    return b;
}

namespace {
QDateEdit* periodDateBox(QWidget* parent, const char* name)
{
    auto* box = new QDateEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return box;
}
} // namespace

// Hands the new boxes back through begin and end. They hold QDateEdit's own initial date until the
// caller sets one.
void periodBoxes(QWidget* parent, QBoxLayout* row, QDateEdit*& begin, QDateEdit*& end)
{
    row->addWidget(new QLabel(QStringLiteral("с"), parent));
    begin = periodDateBox(parent, "deBegin");
    row->addWidget(begin);
    row->addWidget(new QLabel(QStringLiteral("по"), parent));
    end = periodDateBox(parent, "deEnd");
    row->addWidget(end);
}

GridView* readOnlyGrid(QWidget* parent, const char* name, TaskGridModel*& model, QObject* modelOwner)
{
    auto* grid = new GridView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The caller's pointer is overwritten without deleting what it held, so call this once for
    // each grid.
    model = new TaskGridModel(modelOwner ? modelOwner : parent);
    grid->setModel(model);
    return grid;
}

// The query must already be open. Columns are hidden last because their names are looked up in the
// new result.
void showResult(GridView* grid, TaskGridModel* model, db::Query& q, std::initializer_list<const char*> hidden)
{
    grid->gridModel()->beginUpdate();
    model->setResult(q.result());
    grid->gridModel()->endUpdate();
    hideColumns(grid, model, hidden);
}

void hideColumns(GridView* grid, const TaskGridModel* model, std::initializer_list<const char*> hidden)
{
    for (const char* name : hidden)
        if (const int c = model->columnIndex(QString::fromLatin1(name)); c >= 0)
            grid->setColumnVisible(c, false);
}

void restoreLayoutOnce(GridView* grid, const QString& key, bool& restored)
{
    if (restored)
        return;
    // Set before the restore, so a restore that fails with an exception is not tried again.
    restored = true;
    grid->restoreLayout(key);
}

void saveSizeAndLayout(const QString& key, const QWidget* window, GridView* grid, const TaskGridModel* model)
{
    saveSize(key, window);
    // Before the first result there are no columns, and saving then would replace the stored
    // layout with an empty one.
    if (model->columnCount() > 0)
        grid->saveLayout(key);
}

// Unusable text is repaired in the registry as well: with fallback 200, a stored "0" or "abc"
// returns 200 and is rewritten as "200".
int storedSize(const QString& key, const QString& name, int fallback)
{
    Registry reg(key);
    bool ok = false;
    const int v = reg.readString(name).toInt(&ok);
    if (ok && v > 0)
        return v;
    reg.writeString(name, QString::number(fallback));
    return fallback;
}

// Unlike storedSize, this rewrites only missing values. Text that is not a number reads as 0 and
// is raised to the minimum: with minimum 150, a stored "90" or "abc" gives 150 and the registry
// keeps its text.
void restoreSize(QWidget* window, const QString& key, int width, int height, int minimum)
{
    Registry reg(key);
    for (const auto& [name, value] : {std::pair{"WidthForm", width}, std::pair{"HeightForm", height}})
        if (!reg.valueExists(QString::fromLatin1(name)))
            reg.writeString(QString::fromLatin1(name), QString::number(value));
    window->resize(qMax(minimum, reg.readString(QStringLiteral("WidthForm")).toInt()),
                   qMax(minimum, reg.readString(QStringLiteral("HeightForm")).toInt()));
}

QDate storedDate(const QString& key, const QString& name, const QDate& fallback)
{
    Registry reg(key);
    // Impossible dates count as missing too: "31.02.2024" does not parse, so the fallback is
    // written and returned.
    const QDate d = QDate::fromString(reg.readString(name), QStringLiteral("dd.MM.yyyy"));
    if (d.isValid())
        return d;
    reg.writeString(name, fallback.toString(QStringLiteral("dd.MM.yyyy")));
    return fallback;
}

void savePeriod(const QString& key, const QDateEdit* begin, const QDateEdit* end)
{
    Registry reg(key);
    reg.writeString(QStringLiteral("deBeginText"), begin->date().toString(QStringLiteral("dd.MM.yyyy")));
    reg.writeString(QStringLiteral("deEndText"), end->date().toString(QStringLiteral("dd.MM.yyyy")));
}

// width() and height() leave out the window frame, as resize() does in restoreSize, so the size
// does not grow with each closing.
void saveSize(const QString& key, const QWidget* window)
{
    Registry reg(key);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(window->width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(window->height()));
}

void closeKeptDialog(QDialog* dialog, QCloseEvent* e)
{
    // The place is saved while the dialog is still up, since done() hides it. done() also ends a
    // running exec() with Rejected, and accepting the event lets Qt finish the close, including
    // any WA_DeleteOnClose.
    shared::saveWindowPlace(dialog);
    dialog->QDialog::done(QDialog::Rejected);
    e->accept();
}

} // namespace taskforms
