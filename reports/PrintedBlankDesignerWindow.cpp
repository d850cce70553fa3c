/*
 * Runs a four-step window for editing printed blanks: choose a card page, choose or manage its
 * blanks, choose a template file, then edit the content as cells or as a query. The current rows
 * of gridPage and gridBlank hold the state that the steps share, and the other methods derive the
 * page and blank ids from them. bbNextClick checks the step being left and loads the data for the
 * next one, while setButtons matches the buttons to the step. The chosen template, the query and
 * the cells reach the database only through bbFinishClick; adding, renaming and deleting blanks
 * take effect at once.
 */
#include "reports/PrintedBlankDesignerWindow.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/ActivityReportShared.h"
#include "reports/BlankFieldPickerDialog.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order is the order of the steps: bbNextClick and bbFinishClick work with the page index, so
// a page moved here must be moved there as well.
const char* const prPageNames[] = {"pagePage", "pageNameReport", "pageTemplate", "pageSqlText"};

// The button belongs to the given parent, which deletes it; the caller still has to place it in a
// layout.
QToolButton* prToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

} // namespace

PrintedBlankDesignerWindow::PrintedBlankDesignerWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Set before the grids are built, because restoreLayout below and saveLayout in closeEvent use
    // objectName() as their key.
    setObjectName(QStringLiteral("frmPageReport"));
    setWindowTitle(QStringLiteral("Печатные бланки"));
    // Closing destroys the window together with any unsaved steps; mmPageReportClick then builds a
    // new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(420, 320);
    auto* lay = new QVBoxLayout(this);
    pageControl = new QStackedWidget(this);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    lay->addWidget(pageControl, 1);
    QWidget* pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget(pageControl);
        pages[i]->setObjectName(QString::fromLatin1(prPageNames[i]));
        pageControl->addWidget(pages[i]);
    }
    // Wraps a member function so that it runs through runCommand. The result takes no arguments,
    // which lets the same wrapper serve clicked(bool) and doubleClicked(QModelIndex): Qt drops the
    // arguments a slot does not take.
    auto guarded = [this](void (PrintedBlankDesignerWindow::*handler)()) {
        return [this, handler] { runCommand([&] { (this->*handler)(); }); };
    };

    // The card pages.
    {
        auto* l = new QVBoxLayout(pages[0]);
        m_pages = new actreport::CaptionedModel({{QStringLiteral("NameRus"), QStringLiteral("Наименование закладки")}}, this);
        gridPage = new GridView(pages[0]);
        gridPage->setObjectName(QStringLiteral("gridPage"));
        gridPage->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->addWidget(gridPage);
        // A double click on a card page does the same as "Далее", with the same checks.
        connect(gridPage->view(), &QAbstractItemView::doubleClicked, this, guarded(&PrintedBlankDesignerWindow::bbNextClick));
    }
    // The blanks of the chosen page.
    {
        auto* l = new QVBoxLayout(pages[1]);
        auto* tools = new QHBoxLayout;
        tbAddBlank = prToolButton(pages[1], "tbAddBlank", QStringLiteral("+"), QString());
        tbEditBlank = prToolButton(pages[1], "tbEditBlank", QStringLiteral("✎"), QStringLiteral("Редактировать наименование бланка"));
        tbDeleteBlank = prToolButton(pages[1], "tbDeleteBlank", QStringLiteral("−"), QStringLiteral("Удалить бланк"));
        for (QToolButton* b : {tbAddBlank, tbEditBlank, tbDeleteBlank})
            tools->addWidget(b);
        tools->addStretch(1);
        l->addLayout(tools);
        m_blanks = new actreport::CaptionedModel({{QStringLiteral("Name"), QStringLiteral("Наименование бланка")}}, this);
        gridBlank = new GridView(pages[1]);
        gridBlank->setObjectName(QStringLiteral("gridBlank"));
        gridBlank->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->addWidget(gridBlank, 1);
        connect(tbAddBlank, &QToolButton::clicked, this, guarded(&PrintedBlankDesignerWindow::tbAddBlankClick));
        connect(tbEditBlank, &QToolButton::clicked, this, guarded(&PrintedBlankDesignerWindow::tbEditBlankClick));
        connect(tbDeleteBlank, &QToolButton::clicked, this, guarded(&PrintedBlankDesignerWindow::tbDeleteBlankClick));
        connect(gridBlank->view(), &QAbstractItemView::doubleClicked, this, guarded(&PrintedBlankDesignerWindow::bbNextClick));
    }
    // The template.
    {
        auto* l = new QVBoxLayout(pages[2]);
        lblNewTemplate = new QLabel(QStringLiteral("Новый шаблон отчета"), pages[2]);
        lblNewTemplate->setObjectName(QStringLiteral("lblNewTemplate"));
        // Radio buttons with one parent exclude each other, so this pair on the template page is
        // independent of the wizard and SQL pair on the last page.
        rbCurrentTemplate = new QRadioButton(QStringLiteral("Оставить текущий шаблон"), pages[2]);
        rbCurrentTemplate->setObjectName(QStringLiteral("rbCurrentTemplate"));
        rbNewTemplate = new QRadioButton(QStringLiteral("Новый шаблон отчета"), pages[2]);
        rbNewTemplate->setObjectName(QStringLiteral("rbNewTemplate"));
        rbNewTemplate->setChecked(true);
        auto* fileRow = new QHBoxLayout;
        edFileName = new QLineEdit(pages[2]);
        edFileName->setObjectName(QStringLiteral("edFileName"));
        btnBrowse = prToolButton(pages[2], "btnBrowse", QStringLiteral("..."), QString());
        // The edit follows the window's width, the browse button beside it.
        fileRow->addWidget(edFileName, 1);
        fileRow->addWidget(btnBrowse);
        // The casts give the braced list a single element type; a QLabel pointer and QRadioButton
        // pointers would not deduce to one.
        for (QWidget* w : {static_cast<QWidget*>(lblNewTemplate), static_cast<QWidget*>(rbCurrentTemplate),
                           static_cast<QWidget*>(rbNewTemplate)})
            l->addWidget(w);
        l->addLayout(fileRow);
        l->addStretch(1);
        // The clicked signal comes from the user's clicks and not from setChecked, so code that
        // switches these buttons must call templateStateChanged itself, as prepareTemplatePage
        // does.
        for (QRadioButton* rb : {rbCurrentTemplate, rbNewTemplate})
            connect(rb, &QRadioButton::clicked, this, [this] { templateStateChanged(); });
        // A cancelled file dialog returns an empty string, and the path typed earlier is then
        // kept.
        connect(btnBrowse, &QToolButton::clicked, this, [this] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Шаблон отчета"), QString(),
                                                              QStringLiteral("Книги (*.xlsx *.xltx *.ods *.ots);;Все файлы (*)"));
            if (!file.isEmpty())
                edFileName->setText(file);
        });
    }
    // The content: cells or the query.
    {
        auto* l = new QVBoxLayout(pages[3]);
        auto* kinds = new QHBoxLayout;
        rbWizard = new QRadioButton(QStringLiteral("Мастер бланков"), pages[3]);
        rbWizard->setObjectName(QStringLiteral("rbWizard"));
        rbSql = new QRadioButton(QStringLiteral("SQL-бланк"), pages[3]);
        rbSql->setObjectName(QStringLiteral("rbSql"));
        rbWizard->setChecked(true);
        kinds->addWidget(rbWizard);
        kinds->addWidget(rbSql);
        kinds->addStretch(1);
        l->addLayout(kinds);
        auto* tools = new QHBoxLayout;
        tbAddRow = prToolButton(pages[3], "tbAddRow", QStringLiteral("+"), QStringLiteral("Добавить строку"));
        tbDeleteRow = prToolButton(pages[3], "tbDeleteRow", QStringLiteral("−"), QStringLiteral("Удалить строку"));
        tools->addWidget(tbAddRow);
        tools->addWidget(tbDeleteRow);
        tools->addStretch(1);
        l->addLayout(tools);
        // The grid shows this model, and bbFinishClick reads the cells back from it, so edits must
        // reach the model to be saved.
        cellsModel = new BlankCellsModel(this);
        gridCells = new GridView(pages[3]);
        gridCells->setObjectName(QStringLiteral("gridCells"));
        gridCells->setModel(cellsModel);
        gridCells->setColumnEditor(BlankCellsModel::ColX, GridEditorKind::Integer);
        gridCells->setColumnEditor(BlankCellsModel::ColY, GridEditorKind::Integer);
        // Without a stored layout the field column is wide enough for a
        // page caption and a field caption.
        if (!gridCells->restoreLayout(objectName()))
            gridCells->setColumnWidth(BlankCellsModel::ColField, 260);
        l->addWidget(gridCells, 1);
        memoSql = new QPlainTextEdit(pages[3]);
        memoSql->setObjectName(QStringLiteral("memoSql"));
        // The grid and the query editor have equal stretch, but only one is visible at a time. A
        // hidden widget takes no room in the layout, so the visible one gets all of it.
        l->addWidget(memoSql, 1);
        // The help button at the lower left of the query editor.
        btnHelp = new QPushButton(QStringLiteral("?"), pages[3]);
        btnHelp->setObjectName(QStringLiteral("btnHelp"));
        btnHelp->setFixedSize(24, 24);
        auto* helpRow = new QHBoxLayout;
        helpRow->addWidget(btnHelp);
        helpRow->addStretch(1);
        l->addLayout(helpRow);
        // The edited value goes to the model as an integer: " 12 " becomes 12, while empty or
        // non-numeric text becomes 0.
        connect(gridCells, &GridView::cellEdited, this, [this](int row, int column, const QVariant&, const QVariant& v) {
            cellsModel->setCoordinate(row, column, v.toString().trimmed().toInt());
        });
        // Only the choose column reacts to a click. The row comes from currentSourceRow, the
        // numbering that cellsModel uses, and not from the view's index.
        connect(gridCells->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            if (index.column() == BlankCellsModel::ColChoose)
                runCommand([this] { chooseField(gridCells->currentSourceRow()); });
        });
        connect(tbAddRow, &QToolButton::clicked, this, guarded(&PrintedBlankDesignerWindow::tbAddRowClick));
        connect(tbDeleteRow, &QToolButton::clicked, this, guarded(&PrintedBlankDesignerWindow::tbDeleteRowClick));
        connect(btnHelp, &QPushButton::clicked, this, guarded(&PrintedBlankDesignerWindow::btnHelpClick));
        // Shows either the cell grid with its row buttons or the query editor with its help
        // button. Hiding a part keeps its content, so switching back and forth loses nothing.
        auto kindShown = [this] {
            const bool sql = rbSql->isChecked();
            memoSql->setVisible(sql);
            gridCells->setVisible(!sql);
            tbAddRow->setVisible(!sql);
            tbDeleteRow->setVisible(!sql);
            btnHelp->setVisible(sql);
        };
        // One connection is enough: the two buttons exclude each other, so each switch toggles
        // rbWizard. Unlike clicked, toggled also follows setChecked, which is how loadBlankContent
        // gets the right editor shown.
        connect(rbWizard, &QRadioButton::toggled, this, kindShown);
        // rbWizard was checked before the connection was made, so the first state has to be
        // applied by hand.
        kindShown();
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbBack = actreport::pushButton(this, buttons, "bbBack", QStringLiteral("Назад"));
    bbNext = actreport::pushButton(this, buttons, "bbNext", QStringLiteral("Далее"));
    bbFinish = actreport::pushButton(this, buttons, "bbFinish", QStringLiteral("Готово"));
    bbCancel = actreport::pushButton(this, buttons, "bbCancel", QStringLiteral("Отмена"));
    lay->addLayout(buttons);
    connect(bbBack, &QPushButton::clicked, this, guarded(&PrintedBlankDesignerWindow::bbBackClick));
    connect(bbNext, &QPushButton::clicked, this, guarded(&PrintedBlankDesignerWindow::bbNextClick));
    connect(bbFinish, &QPushButton::clicked, this, guarded(&PrintedBlankDesignerWindow::bbFinishClick));
    connect(bbCancel, &QPushButton::clicked, this, &QWidget::close);

    // The default size comes first, so that a stored window place can replace it.
    resize(560, 420);
    shared::restoreWindowPlace(this);
    pageControl->setCurrentIndex(0);
    // These two calls bring the file edit and the buttons in line with the first page; they need
    // all the widgets created above.
    templateStateChanged();
    setButtons();
}

// Reuses the open window if there is one and refreshes its page list, otherwise creates one. A
// window made just for this call is deleted again when no card page is found, while one that was
// already open stays. The caller sees a message in both cases.
void PrintedBlankDesignerWindow::mmPageReportClick()
{
    PrintedBlankDesignerWindow* w = instance();
    const bool created = !w;
    if (created)
        w = new PrintedBlankDesignerWindow;
    if (!w->openPages()) {
        if (created)
            delete w;
        shared::showMessage(QStringLiteral("В карточке не найдено ни одной закладки."));
        return;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool PrintedBlankDesignerWindow::openPages()
{
    // Read before the query result replaces the rows, since the id comes from the grid's current
    // row.
    const int current = currentPageId();
    db::Query q(session::connection(), QStringLiteral(
        "select id, Name, NameRus from PageName where coalesce(DeletePages, 0) = 0 order by id"));
    q.open();
    actreport::showResult(gridPage, m_pages, q.result(), QStringLiteral("frmPageReport\\gridPage"), &m_pagesRestored);
    // The earlier page is selected again if it is still listed. On the first opening current is 0,
    // the search is skipped and row 0 becomes current.
    if (m_pages->rowCount() > 0 && !(current && setCurrentPage(current)))
        gridPage->setCurrentSourceRow(0);
    return m_pages->rowCount() > 0;
}

// Returns an empty string when no row is current. currentPageId turns that into 0, so 0 means "no
// page" to its callers.
QString PrintedBlankDesignerWindow::currentPageValue(const char* column) const
{
    const int row = gridPage->currentSourceRow();
    return row < 0 || row >= m_pages->rowCount() ? QString() : m_pages->value(row, QLatin1String(column)).toString();
}

// Works like currentPageValue on the blank list: without a current row the text is empty, and
// currentBlankId gives 0.
QString PrintedBlankDesignerWindow::currentBlankValue(const char* column) const
{
    const int row = gridBlank->currentSourceRow();
    return row < 0 || row >= m_blanks->rowCount() ? QString() : m_blanks->value(row, QLatin1String(column)).toString();
}

int PrintedBlankDesignerWindow::currentPageId() const
{
    return currentPageValue("id").toInt();
}

// Moves the selection only when the id is found; on false the grid's current row is left for the
// caller to decide.
bool PrintedBlankDesignerWindow::setCurrentPage(int pageId)
{
    for (int r = 0; r < m_pages->rowCount(); ++r)
        if (m_pages->value(r, QStringLiteral("id")).toInt() == pageId) {
            gridPage->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

qint64 PrintedBlankDesignerWindow::currentBlankId() const
{
    return currentBlankValue("id").toLongLong();
}

// The false result matters to reopenBlanks, which then falls back to the first row.
bool PrintedBlankDesignerWindow::setCurrentBlank(qint64 blankId)
{
    for (int r = 0; r < m_blanks->rowCount(); ++r)
        if (m_blanks->value(r, QStringLiteral("id")).toLongLong() == blankId) {
            gridBlank->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

int PrintedBlankDesignerWindow::blankCount() const
{
    return m_blanks->rowCount();
}

// Rereads the blanks of the current card page and selects the one with the id current. With 0, or
// an id that is no longer listed, the first row is selected; an empty list gets no selection.
// Adding, renaming and deleting all end here so that the grid shows what is stored.
void PrintedBlankDesignerWindow::reopenBlanks(qint64 current)
{
    db::Query q(session::connection(), QStringLiteral(
        "select id, id_page, Name, TemplateName from PageReport where id_page = :@id_page order by Name desc, id"));
    q.bind(QStringLiteral("id_page"), currentPageId()).open();
    actreport::showResult(gridBlank, m_blanks, q.result(), QStringLiteral("frmPageReport\\gridBlank"), &m_blanksRestored);
    if (m_blanks->rowCount() > 0 && !(current && setCurrentBlank(current)))
        gridBlank->setCurrentSourceRow(0);
}

// Moves one step forward. The step being left is checked first, and a failed check returns before
// the page changes; the data for the new page is loaded after the change. The last page, or a
// first page without a selected row, stops the move silently.
void PrintedBlankDesignerWindow::bbNextClick()
{
    const int page = pageControl->currentIndex();
    if (page >= pageControl->count() - 1 || (page == 0 && currentPageId() == 0))
        return;
    if (page == 1) {
        if (blankCount() == 0) {
            shared::showMessage(QStringLiteral("Создайте новый отчет."));
            return;
        }
        // Done while leaving the blank list, because the blank chosen there decides which template
        // choices the next page offers.
        prepareTemplatePage();
    }
    // Keeping the current template needs no file, so the path is checked only for a new one. An
    // empty path passes and leaves the stored template as it is.
    if (page == 2 && rbNewTemplate->isChecked()) {
        QString path;
        if (!checkNewTemplate(&path))
            return;
    }
    pageControl->setCurrentIndex(page + 1);
    // The blank list belongs to the card page chosen a moment ago, so it is read on each entry. It
    // must come before loadBlankContent, which relies on the current blank.
    if (page + 1 == 1)
        reopenBlanks(0);
    // The stored query text is read on each entry to the last page and replaces what the editor
    // held.
    if (page + 1 == 3) {
        db::Query q(session::connection(), QStringLiteral("select SqlText from PageReport where id = :@id"));
        memoSql->setPlainText(q.bind(QStringLiteral("id"), currentBlankId()).run().valueOrNull(QStringLiteral("SqlText")).toString());
    }
    // Runs on every step forward, so the kind and the cells follow the blank that is current at
    // that moment and the last page opens with the stored ones.
    loadBlankContent();
    setButtons();
}

// Going back checks and reloads nothing; on the first page the index stays at 0.
void PrintedBlankDesignerWindow::bbBackClick()
{
    const int page = pageControl->currentIndex();
    if (page > 0)
        pageControl->setCurrentIndex(page - 1);
    setButtons();
}

void PrintedBlankDesignerWindow::prepareTemplatePage()
{
    db::Query q(session::connection(), QStringLiteral("select TemplateName from PageReport where id = :@id"));
    const QString name =
        q.bind(QStringLiteral("id"), currentBlankId()).run().valueOrNull(QStringLiteral("TemplateName")).toString().trimmed();
    // A template name that is empty after trimming counts as no template. Then there is nothing to
    // keep: a plain label takes the place of both radio buttons, and "new template" is chosen
    // while hidden. Otherwise keeping the current one is preselected.
    const bool stored = !name.isEmpty();
    lblNewTemplate->setVisible(!stored);
    rbCurrentTemplate->setVisible(stored);
    rbNewTemplate->setVisible(stored);
    if (stored) {
        rbCurrentTemplate->setText(QStringLiteral("Текущий шаблон <%1>").arg(name));
        rbCurrentTemplate->setChecked(true);
    } else {
        rbNewTemplate->setChecked(true);
    }
    // setChecked emits no clicked signal, so the file edit has to be updated here.
    templateStateChanged();
}

void PrintedBlankDesignerWindow::loadBlankContent()
{
    const qint64 blank = currentBlankId();
    db::Connection& conn = session::connection();
    db::Query kind(conn, QStringLiteral("select coalesce(bitSql, 0) as bitSql from PageReport where id = :@id"));
    // Only a bitSql of 1 selects the query; 0 or NULL means the cell wizard. Checking the button
    // also switches the visible editor through the toggled signal.
    const bool sql = kind.bind(QStringLiteral("id"), blank).run().valueOrNull(QStringLiteral("bitSql")).toInt() == 1;
    (sql ? rbSql : rbWizard)->setChecked(true);
    db::Query q(conn, QStringLiteral("select id, id_pagereport, X, Y, FieldDb, FieldScreen from PageReportWizard "
                                     "where id_pagereport = :@id order by id"));
    // The rows are gathered first and handed over in one call, so the grid is reset once and not
    // for each cell. A blank without cells gives an empty list, which also clears the cells of the
    // blank shown before.
    QList<BlankCellsModel::Cell> cells;
    for (q.bind(QStringLiteral("id"), blank).open(); !q.eof(); q.next()) {
        BlankCellsModel::Cell c;
        c.id = q.fieldByName(QStringLiteral("id")).toLongLong();
        c.idPageReport = q.fieldByName(QStringLiteral("id_pagereport")).toLongLong();
        c.x = q.fieldByName(QStringLiteral("X")).toInt();
        c.y = q.fieldByName(QStringLiteral("Y")).toInt();
        c.fieldDb = q.fieldByName(QStringLiteral("FieldDb")).toString();
        c.fieldScreen = q.fieldByName(QStringLiteral("FieldScreen")).toString();
        cells << c;
    }
    cellsModel->setCells(cells);
}

// With the current template kept, the path edit becomes read-only and takes the button colour to
// look inactive. Both colours come from the window's palette and not from the edit's own, which
// this method has already changed.
void PrintedBlankDesignerWindow::templateStateChanged()
{
    const bool keep = rbCurrentTemplate->isChecked();
    edFileName->setReadOnly(keep);
    QPalette pal = edFileName->palette();
    pal.setColor(QPalette::Base, keep ? palette().color(QPalette::Button) : palette().color(QPalette::Base));
    edFileName->setPalette(pal);
}

// "Далее" and "Готово" are never visible together: the second replaces the first on the last page,
// index 3. "Назад" is hidden on page 0. Each change of the page index must be followed by this
// call.
void PrintedBlankDesignerWindow::setButtons()
{
    const int page = pageControl->currentIndex();
    const bool last = page == pageControl->count() - 1;
    bbBack->setVisible(page > 0);
    bbNext->setVisible(!last);
    bbFinish->setVisible(last);
}

void PrintedBlankDesignerWindow::btnHelpClick()
{
    // The lines are joined into one message. The button behind it is visible only while the query
    // kind is chosen, since the variables and columns listed concern the query.
    shared::showMessage(QStringList{
        QStringLiteral("Переменные:"), QStringLiteral("_id_ - номер строки в закладке"),
        QStringLiteral("_id_page_ - номер закладки"), QStringLiteral("_id_user_ - код пользователя"),
        QStringLiteral("_id_contacts_ - код контакта"), QStringLiteral("Выходные данные: набор данных со столбцами"),
        QStringLiteral("id - номер по порядку"), QStringLiteral("x - положение записи по X в листе Excel или Calc"),
        QStringLiteral("y - положение записи по Y в листе Excel или Calc"), QStringLiteral("Value - само значение"),
        QStringLiteral("New - битовый признак новой строки")}.join(QLatin1Char('\n')));
}

void PrintedBlankDesignerWindow::closeEvent(QCloseEvent* e)
{
    // Saved before the base class handles the event, while the window still has its place on the
    // screen.
    shared::saveWindowPlace(this);
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] { gridCells->saveLayout(objectName()); });
    QWidget::closeEvent(e);
}
