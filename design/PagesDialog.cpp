// "Закладки" and its palette "Редактор".
#include "design/PagesDialog.h"

#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "design/ChangeFieldTypeDialog.h"
#include "design/PageEditorDialogs.h"
#include "design/NewPageColumnsDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Opens a page-editor window modally and frees it.
template <typename W> void edpRun(W* w)
{
    // With this attribute the window is destroyed once its modal run ends, so w has to come from
    // new and must not be used after exec().
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->exec();
}

}   // namespace

// Builds the window with an empty grid: no query runs here, the rows come later from reopenPages.
// Each row of the model mirrors the entry of m_pages with the same index, and the other methods
// rely on that to turn a grid row into a page.
PagesDialog::PagesDialog(QWidget* parent) : DesignDialog(parent)
{
    setObjectName(QStringLiteral("frmEditPages"));
    setWindowTitle(QStringLiteral("Закладки"));
    auto* lay = new QVBoxLayout(this);
    gridPages = new GridView(this);
    gridPages->setObjectName(QStringLiteral("gridPages"));
    model = new QStandardItemModel(0, 1, this);
    model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Наименование"), Qt::DisplayRole);
    model->setHeaderData(0, Qt::Horizontal, QStringLiteral("NameRus"), Qt::UserRole);
    gridPages->setModel(model);
    lay->addWidget(gridPages, 1);
    const auto b = designkit::addDialogButtons(this, lay, {"bbYes", QStringLiteral("Изменить")},
                                               {"bbNone", QStringLiteral("Выход")}, designkit::ButtonRow::Apart);
    connect(b.ok, &QPushButton::clicked, this, &PagesDialog::bbYesClick);
    // The clicked index is dropped, because bbYesClick works on the grid's current row.
    connect(gridPages->view(), &QAbstractItemView::doubleClicked, this, [this] { bbYesClick(); });
    shared::restoreWindowPlace(this);
}

void PagesDialog::run()
{
    // reopenPages is handed over as the fill step, since a newly made window has no rows of its
    // own.
    designkit::execFilled(designkit::openOnce(PagesDialog::instance(), [] { return new PagesDialog(mainWindowWidget()); }),
                          &PagesDialog::reopenPages);
}

void PagesDialog::reopenPages()
{
    // The id has to be taken before m_pages is cleared, as currentPage() reads from that list. It
    // is 0 when nothing is selected.
    const int keep = currentPage().id;
    db::Query q(session::connection(), QStringLiteral("select id, Name, NameRus, ImageInt, bitAllShow from PageName "
                                                      "where coalesce(DeletePages, 0) = 0 order by NameRus, id"));
    // Opening the query before the old rows are dropped means that an error thrown here leaves the
    // previous list on screen.
    q.open();
    m_pages.clear();
    // The rows are removed one range at a time rather than with clear(), which would also drop the
    // column header set in the constructor.
    model->removeRows(0, model->rowCount());
    // Row 0 is the fallback when the former page is no longer among the live ones, for example
    // after it was retired.
    int focus = 0;
    for (q.first(); !q.eof(); q.next()) {
        EditedPage p;
        p.id = q.fieldByName(QStringLiteral("id")).toInt();
        // Trimmed because the palette passes this name on to the column dialogs. The caption below
        // stays exactly as stored.
        p.name = q.fieldByName(QStringLiteral("Name")).toString().trimmed();
        p.nameRus = q.fieldByName(QStringLiteral("NameRus")).toString();
        p.imageInt = q.fieldByName(QStringLiteral("ImageInt")).toInt();
        // Kept as a variant so that a NULL from the table can still be told from 0 by the code
        // that reads it.
        p.bitAllShow = q.fieldByName(QStringLiteral("bitAllShow"));
        if (p.id == keep)
            focus = int(m_pages.size());
        m_pages << p;
        auto* item = new QStandardItem(p.nameRus);
        // Without this a double click would start editing the cell as well as opening the palette.
        item->setEditable(false);
        // Appended in step with m_pages, so that model row 2 is always m_pages[2].
        model->appendRow(item);
    }
    if (!m_pages.isEmpty())
        gridPages->setCurrentSourceRow(focus);
}

int PagesDialog::rowCount() const
{
    return int(m_pages.size());
}

QStringList PagesDialog::captions() const
{
    QStringList out;
    for (const EditedPage& p : m_pages)
        out << p.nameRus;
    return out;
}

void PagesDialog::setCurrentRow(int row)
{
    gridPages->setCurrentSourceRow(row);
}

// Compares the whole caption, case included. With two pages of the same caption the upper one is
// returned, and -1 means there is none.
int PagesDialog::rowOfCaption(const QString& caption) const
{
    for (int r = 0; r < m_pages.size(); ++r)
        if (m_pages[r].nameRus == caption)
            return r;
    return -1;
}

// Returns a copy, so a later reopenPages does not change it under the caller. With no valid row it
// gives a default EditedPage, whose id of 0 is the sign for "no page" that bbYesClick tests.
EditedPage PagesDialog::currentPage() const
{
    const int row = gridPages->currentSourceRow();
    return row >= 0 && row < m_pages.size() ? m_pages[row] : EditedPage();
}

void PagesDialog::bbYesClick()
{
    if (currentPage().id == 0)
        return;
    // The list is passed twice: as the source of the current page and as the owner of the window.
    edpRun(new PageEditorDialog(this, this));
}

// ---------------------------------------------------------------------------
// "Редактор"

PageEditorDialog::PageEditorDialog(PagesDialog* list, QWidget* parent) : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("frmEditPagesAdvanced"));
    setWindowTitle(QStringLiteral("Редактор"));
    auto* lay = new QGridLayout(this);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // The order of this array fixes both the place of each button and the indexes used in the
    // connects below, so a button added in the middle shifts them all.
    QPushButton* buttons[] = {button("bbDeleteField", QStringLiteral("Удалить поля")),
                              button("BitBtn2", QStringLiteral("Восстановить поля")),
                              button("bbNewPages", QStringLiteral("Новые поля")),
                              button("bbNamePages", QStringLiteral("Наим. закладки")),
                              button("bbPagesImage", QStringLiteral("Рисунок")),
                              button("bbNameField", QStringLiteral("Наим. полей")),
                              bAllShow = button("bAllShow", QString()),
                              button("bChangeType", QStringLiteral("Изменить тип поля")),
                              button("btnJourn", QStringLiteral("Ведение журнала")),
                              button("bbNone", QStringLiteral("Выход"))};
    int i = 0;
    for (QPushButton* b : buttons) {
        // Two buttons to a row: index 6, the bind button, lands in row 3, column 0.
        lay->addWidget(b, i / 2, i % 2);
        ++i;
    }
    // The page is looked up at each click instead of once here, so that after a rename or a rebind
    // the handlers work with the re-read record.
    auto page = [this] { return m_list->currentPage(); };
    using designkit::reported;
    connect(buttons[0], &QPushButton::clicked, this, reported([this, page] { edpRun(new DeletePageColumnsDialog(page().name, this)); }));
    connect(buttons[1], &QPushButton::clicked, this, reported([this, page] { edpRun(new RestorePageColumnsDialog(page().name, this)); }));
    connect(buttons[2], &QPushButton::clicked, this, reported([page] { NewPageColumnsDialog::run(page().name); }));
    connect(buttons[3], &QPushButton::clicked, this, reported([this, page] {
                // Not run through edpRun because the result is needed: the list is read again only
                // after an accepted rename. The window is gone once exec() returns, so nothing but
                // its result is used.
                auto* w = new RenamePageDialog(page().id, page().nameRus, this);
                w->setAttribute(Qt::WA_DeleteOnClose);
                if (w->exec() == QDialog::Accepted)
                    m_list->reopenPages();
            }));
    connect(buttons[4], &QPushButton::clicked, this, reported([this, page] { edpRun(new PagePictureDialog(page().id, this)); }));
    connect(buttons[5], &QPushButton::clicked, this, reported([this, page] { edpRun(new RenamePageColumnsDialog(page().name, this)); }));
    connect(bAllShow, &QPushButton::clicked, this, reported([this] { bAllShowClick(); }));
    connect(buttons[7], &QPushButton::clicked, this, reported([page] { ChangeFieldTypeDialog::run(page().name); }));
    connect(buttons[8], &QPushButton::clicked, this, reported([this, page] {
                auto* w = new PageJournalSwitchDialog(page().id, this);
                // Runs before the window is shown, which is why this button does not simply pass a
                // new window to edpRun.
                w->prepareOnShow();
                edpRun(w);
            }));
    connect(buttons[9], &QPushButton::clicked, this, &QDialog::reject);
    // The binding button holds either of its captions whole: the window's
    // fixed size is taken with the wider one.
    int bindWidth = 0;
    for (const QString& caption : {QStringLiteral("Привязать к контакту"), QStringLiteral("Отвязать от контакта")}) {
        bAllShow->setText(caption);
        bindWidth = qMax(bindWidth, bAllShow->sizeHint().width());
    }
    bAllShow->setMinimumWidth(bindWidth);
    updateBindCaption();
    // Has to follow setMinimumWidth: the size hint taken here is final, and a later change of
    // caption cannot widen the window.
    setFixedSize(sizeHint());
}

// The caption names what a click will do, not the present state. A stored 1 offers binding, while
// 0 and NULL offer unbinding. bAllShowClick repeats the same test, and the two must stay in
// agreement.
void PageEditorDialog::updateBindCaption()
{
    const QVariant v = m_list->currentPage().bitAllShow;
    bAllShow->setText(!v.isNull() && v.toInt() == 1 ? QStringLiteral("Привязать к контакту")
                                                    : QStringLiteral("Отвязать от контакта"));
}

QString PageEditorDialog::bindCaption() const
{
    return bAllShow->text();
}

void PageEditorDialog::bAllShowClick()
{
    // A copy of the record as last read; the direction of the change is worked out from it, not
    // from the button's text.
    const EditedPage page = m_list->currentPage();
    const bool bind = !page.bitAllShow.isNull() && page.bitAllShow.toInt() == 1;
    const QString caption = bind ? QStringLiteral("Привязать к контакту") : QStringLiteral("Отвязать от контакта");
    const QString question = bind ? QStringLiteral("Вы уверены, что желаете привязать закладку к контакту?")
                                  : QStringLiteral("Вы уверены, что желаете отвязать закладку от контакта?");
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, caption) != Answer::Ok)
        return;
    // A refusal ends the command with its reason; the list keeps what is stored.
    db::Query q(session::connection(), QStringLiteral("update PageName set bitAllShow = :@bitAllShow where id = :@id"));
    // Binding stores 0 and unbinding stores 1. A page with 1 is therefore offered for binding,
    // gets 0, and its button then offers unbinding.
    q.setParam(QStringLiteral("bitAllShow"), bind ? 0 : 1);
    q.setParam(QStringLiteral("id"), page.id);
    q.execSQL();
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
    // The list is re-read before the caption is refreshed, since updateBindCaption takes the flag
    // from the list's current page. reopenPages returns to the same id, so the palette keeps its
    // page.
    m_list->reopenPages();
    updateBindCaption();
}
