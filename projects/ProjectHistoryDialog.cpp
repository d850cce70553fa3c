// The right-click menu of the project grids (pmHistory) with the currency
// history, the double clicks that open the pickers and the buttons of the
// auto-calculation dialog.
#include "projects/ProjectHistoryDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridMenus.h"
#include "projects/Log.h"
#include "projects/ProjectWindows.h"
#include "projects/ProjectsWindow.h"
#include "projects/ProjectAutoCalcDialog.h"
#include "projects/ProjectCurrencyDialog.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Right clicks on the rows, the header and the footer of a project grid
// reach the window's handler; the grid's own menus do not open by themselves.
class PrjGridMenuFilter : public QObject {
public:
    // The window owns the filter. The grid is held by reference, so it must stay valid for as long
    // as events can arrive.
    PrjGridMenuFilter(ProjectsWindow* w, ProjectGrid& g) : QObject(w), m_w(w), m_g(g) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::ContextMenu)
            return false;
        auto* menu = static_cast<QContextMenuEvent*>(e);
        if (m_w->isAdministrator())
            runCommand([&] { m_w->gridMouseUp(m_g, menu->globalPos(), menu->modifiers()); });
        // The event is consumed for users who are not administrators too, so a right click opens
        // nothing for them.
        return true;
    }

private:
    ProjectsWindow* m_w;
    ProjectGrid& m_g;
};

} // namespace

// Builds the one menu the three grids share and hooks up their clicks. The grids and the
// auto-calculation buttons must already exist, as their pointers are used here without a check.
void ProjectsWindow::connectMenus()
{
    resetCurrencyEntry();
    pmHistory = new QMenu(this);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    pmPStage = pmHistory->addAction(QStringLiteral("История"), this, [this] { showingDbError([this] { pmPStageClick(); }); });
    pmCopy = pmHistory->addAction(QStringLiteral("Копировать"), this, [this] { runCommand([this] { pmCopyClick(); }); });
    pmObject = pmHistory->addAction(QStringLiteral("Объект"), this, [this] { pmObjectClick(); });
    pmClear = pmHistory->addAction(QStringLiteral("Очистить"), this, [this] { showingDbError([this] { pmClearClick(); }); });
    pmPStage->setObjectName(QStringLiteral("pmPStage"));
    pmCopy->setObjectName(QStringLiteral("pmCopy"));
    pmObject->setObjectName(QStringLiteral("pmObject"));
    pmClear->setObjectName(QStringLiteral("pmClear"));

    const QList<QPair<ProjectGrid*, QToolButton*>> grids{
        {&projects, tbAutoCalcProjects}, {&stages, tbAutoCalcStage}, {&payments, tbAutoCalcPayment}};
    for (const auto& [g, autoCalc] : grids) {
        auto* filter = new PrjGridMenuFilter(this, *g);
        // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not
        // on the view or header itself. The footer is optional and is looked up by object name.
        g->grid->view()->viewport()->installEventFilter(filter);
        g->grid->header()->viewport()->installEventFilter(filter);
        if (QWidget* footer = g->grid->findChild<QWidget*>(QStringLiteral("footer")))
            footer->installEventFilter(filter);
        connect(g->grid->view(), &QTreeView::doubleClicked, this,
                [this, g] { showingDbError([this, g] { gridDblClick(*g); }); });
        connect(autoCalc, &QToolButton::clicked, this, [this, g] { showingDbError([this, g] { tbAutoCalcClick(*g); }); });
    }
}

// Decides which menus a right click opens. The projects grid can show the shared grid menu first
// and pmHistory after it; the other two show the shared menu on the header and pmHistory
// elsewhere. The grid is remembered in m_menuGrid for the entries that run later.
void ProjectsWindow::gridMouseUp(ProjectGrid& g, const QPoint& globalPos, Qt::KeyboardModifiers modifiers)
{
    pmClear->setVisible(false);
    m_menuGrid = &g;
    QMenu* shared = nullptr;
    if (&g == &projects) {
        GridPopupMenuManager* manager = GridPopupMenuManager::instance();
        const GridPopupMenuManager::Area area = GridPopupMenuManager::hitTest(g.grid, globalPos).area;
        // When no shared menu opens, shared stays null and the window's own menu appears at once,
        // even for a click on the footer.
        if (manager->showGridPopupAt(g.grid, globalPos)) {
            // A click on the footer asks for the footer's menu alone.
            if (area == GridPopupMenuManager::Area::Footer || area == GridPopupMenuManager::Area::GroupFooter)
                return;
            shared = manager->lastMenu();
        }
    } else {
        const GridPopupMenuManager::Hit hit = GridPopupMenuManager::hitTest(g.grid, globalPos);
        // A header click ends here whether or not a menu was shown: the "Ext" column and the space
        // beyond the last column open nothing.
        if (hit.area == GridPopupMenuManager::Area::Header) {
            if (hit.column >= 0 && hit.column < g.cols.size() && g.cols.at(hit.column).field != QLatin1String("Ext"))
                GridPopupMenuManager::instance()->showGridPopupAt(g.grid, globalPos);
            return;
        }
    }
    // The focused column, not the one under the pointer, decides which entries are offered.
    // Without a focused column pmHistory does not open.
    const int column = g.grid->focusedColumn();
    if (column < 0 || column >= g.cols.size())
        return;
    const ProjectColumn& c = g.cols.at(column);
    pmPStage->setVisible(false);
    // The list holds the grid's kind and the field name joined into one string. Table, field and
    // record are noted now because pmPStageClick reads them only after the menu entry is chosen;
    // for other columns the old values stay, but the entry is hidden.
    if (currencyFields.contains(g.kind + c.field, Qt::CaseInsensitive)) {
        historyTable = g.kind;
        historyField = c.field;
        historyRecordId = g.focusedId();
        pmPStage->setVisible(true);
    }
    if (&g == &stages && c.tag == -1 && tbEditTableStage->isChecked())
        pmClear->setVisible(true);
    // Has to come before either popup below, since it sets the last entry's visibility.
    pmHistoryPopup(modifiers);
    // After the shared menu has closed, the window's own.
    if (shared && shared->isVisible()) {
        // The hide signal comes while the shared menu is still closing, so the popup waits for the
        // next event loop pass. The single-shot connection keeps a reused shared menu from opening
        // pmHistory again on later closings.
        connect(shared, &QMenu::aboutToHide, this, [this, globalPos] {
            QTimer::singleShot(0, this, [this, globalPos] { pmHistory->popup(globalPos); });
        }, Qt::SingleShotConnection);
        return;
    }
    pmHistory->popup(globalPos);
}

// The table and field names are technical details, so their entry appears only when Ctrl was held
// during the right click.
void ProjectsWindow::pmHistoryPopup(Qt::KeyboardModifiers modifiers)
{
    pmObject->setVisible(modifiers.testFlag(Qt::ControlModifier));
}

// Lists the logged currency conversions of the cell noted by gridMouseUp, in order of log id. The
// inner join drops log records whose user is not in tUser. With no records no window opens.
void ProjectsWindow::pmPStageClick()
{
    db::Query q(session::connection(), QStringLiteral(
        "select p.DateRecord, p.CurrencyName, p.Currency, p.CountCurrency, p.SumF, t.Name "
        "from ProjectsCurrencyLog p join tUser t on t.id_user = p.id_user "
        "where p.sTable = :@Table and p.id_table = :@id and p.Field = :@Field order by p.id"));
    q.setParam(QStringLiteral("Table"), historyTable);
    q.setParam(QStringLiteral("id"), historyRecordId);
    q.setParam(QStringLiteral("Field"), historyField);
    q.open();
    if (q.isEmpty())
        return;
    ProjectHistoryDialog* w = ProjectHistoryDialog::instance();
    if (!w)
        w = new ProjectHistoryDialog(this);
    QStringList lines;
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    for (q.first(); !q.eof(); q.next()) {
        auto text = [&](const char* column) { return q.fieldByName(QString::fromLatin1(column)).toString(); };
        // The record of a conversion keeps every decimal it computed.
        auto number = [&](const char* column) {
            const QVariant v = q.fieldByName(QString::fromLatin1(column));
            // A null amount leaves its place empty instead of showing 0: with a null SumF the line
            // reads "После перевода= Пользователь" and the name.
            return v.isNull() ? QString() : datecodec::numberText(v.toDouble());
        };
        lines << ru.toString(q.fieldByName(QStringLiteral("DateRecord")).toDateTime(), QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                     + QLatin1Char(' ') + text("CurrencyName") + QStringLiteral(" Курс ") + text("Currency")
                     + QStringLiteral(" Кол. (валюта)=") + number("CountCurrency") + QStringLiteral(" После перевода=")
                     + number("SumF") + QStringLiteral(" Пользователь ") + text("Name");
    }
    w->reHist->setPlainText(lines.join(QLatin1Char('\n')));
    // A window already on screen has just received the new text and only needs to come to the
    // front; it must not be run modally a second time.
    if (w->isVisible()) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        return;
    }
    projectsRunModal(w);
}

void ProjectsWindow::pmCopyClick()
{
    ProjectGrid* g = m_menuGrid;
    if (!g || g->grid->focusedColumn() < 0 || g->grid->focusedColumn() >= g->cols.size())
        return;
    // With a line editor open in the cell, only the text selected in it is copied. Otherwise the
    // cell's whole value goes to the clipboard, and a null is copied as an empty string.
    if (auto* editor = qobject_cast<QLineEdit*>(g->grid->cellEditor())) {
        editor->copy();
        return;
    }
    const QVariant v = g->focusedValue(g->cols.at(g->grid->focusedColumn()).field);
    shared::copyTextToClipboard(v.isNull() ? QString() : v.toString());
}

void ProjectsWindow::pmObjectClick()
{
    ProjectGrid* g = m_menuGrid;
    if (!g)
        return;
    // Any grid other than projects and stages is taken to be payments. Without a focused column
    // the message names the table alone.
    const QString table = g == &projects ? QStringLiteral("PROJECTS") : g == &stages ? QStringLiteral("PROJECTS_STAGE")
                                                                                      : QStringLiteral("PROJECTS_PAYMENT");
    QString text = QStringLiteral("Таблица: ") + table + QLatin1Char('\r');
    const int column = g->grid->focusedColumn();
    if (column >= 0 && column < g->cols.size())
        text += QStringLiteral("поле: [") + g->cols.at(column).field + QStringLiteral("] (в интерфейсе \"")
                + g->cols.at(column).caption + QStringLiteral("\")");
    shared::showMessage(text);
}

// Sets the focused stage cell to null in the database and then in the grid. The conditions that
// made the entry visible are tested again, because focus or edit mode may have changed since the
// menu opened.
void ProjectsWindow::pmClearClick()
{
    const int column = stages.grid->focusedColumn();
    if (column < 0 || column >= stages.cols.size() || stages.cols.at(column).tag != -1 || !tbEditTableStage->isChecked())
        return;
    const qint64 id = stages.focusedId();
    if (id < 0)
        return;
    const QString field = stages.cols.at(column).field;
    // A column name cannot be bound as a parameter, so it is quoted as an identifier and put into
    // the text; the id is bound as usual.
    db::Query u(session::connection(), QStringLiteral("update PROJECTS_STAGE set %1 = null where id = :@id").arg(db::Connection::quoteIdent(field)));
    u.setParam(QStringLiteral("id"), id);
    u.execSQL();
    // Mirrors the stored null into the loaded data, so the grid needs no reload. If the row or
    // column is not found, only the database changes.
    const int row = stages.grid->currentSourceRow();
    const int c = stages.data->columnIndex(field);
    if (row >= 0 && c >= 0)
        stages.data->setValue(row, c, QVariant());
}

void ProjectsWindow::tbAutoCalcClick(ProjectGrid& g)
{
    if (mainWindow() && mainWindow()->cardLink() && mainWindow()->cardLink()->showing())
        mainWindow()->cardLink()->close();
    ProjectAutoCalcDialog* w = ProjectAutoCalcDialog::instance();
    if (!w)
        w = new ProjectAutoCalcDialog(this);
    // Set on each opening, because the dialog may be an existing instance last used for another
    // grid.
    w->gridName = g.name;
    projectsRunModal(w);
}

// ---------------------------------------------------------------------------
// The history window

ProjectHistoryDialog::ProjectHistoryDialog(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsHistory"));
    setWindowTitle(QStringLiteral("История проекта"));
    // Closing destroys the window, so pmPStageClick asks for the instance anew each time and keeps
    // no pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(557, 372);
    auto* col = new QVBoxLayout(this);
    reHist = new QTextEdit(this);
    reHist->setObjectName(QStringLiteral("reHist"));
    reHist->setReadOnly(true);
    col->addWidget(reHist, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    row->addWidget(bbClose);
    col->addLayout(row);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

// The place is saved while the window is still open. The instance is forgotten before the base
// call closes the window, so that the next history request creates a new one instead of reaching
// one about to be deleted.
void ProjectHistoryDialog::done(int result)
{
    shared::saveWindowPlace(this);
    forgetInstance();
    QDialog::done(result);
}
