// "Закладки" and its palette "Редактор".
#include "design/untEditPages.h"

#include "card/untContacts.h"
#include "design/Log.h"
#include "design/untChangeType.h"
#include "design/untEditPagesWindows.h"
#include "design/untNewField.h"
#include "platform/db/Query.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/untDialogs.h"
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
    // Both steps need a window made with new: the dialog deletes itself once exec returns, so
    // neither this function nor its caller may use w afterwards.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->exec();
}

}   // namespace

// Builds an empty window: the model gets one column and no rows, and no page is read here. The
// list stays empty until ReopenPages runs.
TfrmEditPages::TfrmEditPages(QWidget* parent) : TDesignDialog(parent)
{
    setObjectName(QStringLiteral("frmEditPages"));
    setWindowTitle(QStringLiteral("Закладки"));
    auto* lay = new QVBoxLayout(this);
    gridPages = new TGridView(this);
    gridPages->setObjectName(QStringLiteral("gridPages"));
    model = new QStandardItemModel(0, 1, this);
    model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Наименование"), Qt::DisplayRole);
    // The same header section carries two texts: the visible title under DisplayRole and the field
    // name under UserRole.
    model->setHeaderData(0, Qt::Horizontal, QStringLiteral("NameRus"), Qt::UserRole);
    gridPages->setModel(model);
    lay->addWidget(gridPages, 1);
    const auto b = designkit::addDialogButtons(this, lay, {"bbYes", QStringLiteral("Изменить")},
                                               {"bbNone", QStringLiteral("Выход")}, designkit::TButtonRow::Apart);
    connect(b.ok, &QPushButton::clicked, this, &TfrmEditPages::bbYesClick);
    connect(gridPages->view(), &QAbstractItemView::doubleClicked, this, [this] { bbYesClick(); });
    TDMFunction::wRegFormLoad(this);
}

// Passes openOnce a factory to use with the current instance, and hands ReopenPages to execFilled
// as the step that loads the pages.
void TfrmEditPages::Execute()
{
    designkit::execFilled(designkit::openOnce(TfrmEditPages::instance(), [] { return new TfrmEditPages(mainWindowWidget()); }),
                          &TfrmEditPages::ReopenPages);
}

void TfrmEditPages::ReopenPages()
{
    // Must be read before m_pages is cleared, because currentPage looks the row up there. With no
    // current page it is 0.
    const int keep = currentPage().id;
    // A null DeletePages counts as a live page. The id as second sort key keeps pages with equal
    // captions in a stable order.
    db::Query q(session::connection(), QStringLiteral("select id, Name, NameRus, ImageInt, bitAllShow from PageName "
                                                      "where coalesce(DeletePages, 0) = 0 order by NameRus, id"));
    q.open();
    m_pages.clear();
    model->removeRows(0, model->rowCount());
    // Row 0 is the fallback when the kept page is no longer in the result.
    int focus = 0;
    for (q.first(); !q.eof(); q.next()) {
        TEditedPage p;
        p.id = q.fieldByName(QStringLiteral("id")).toInt();
        p.name = q.fieldByName(QStringLiteral("Name")).toString().trimmed();
        p.nameRus = q.fieldByName(QStringLiteral("NameRus")).toString();
        p.imageInt = q.fieldByName(QStringLiteral("ImageInt")).toInt();
        // Kept as a QVariant so that a null stays distinct from a number; the bind code tests for
        // null before it converts.
        p.bitAllShow = q.fieldByName(QStringLiteral("bitAllShow"));
        // The test runs before the append, so the size so far is this page's row. With keep = 7
        // and ids 3, 7, 9, the size is 1 when 7 is read, and focus becomes 1.
        if (p.id == keep)
            focus = int(m_pages.size());
        // The list and the model grow by one entry together, so model row r is m_pages[r].
        // currentPage and rowOfCaption depend on this match.
        m_pages << p;
        auto* item = new QStandardItem(p.nameRus);
        item->setEditable(false);
        model->appendRow(item);
    }
    if (!m_pages.isEmpty())
        gridPages->setCurrentSourceRow(focus);
}

int TfrmEditPages::rowCount() const
{
    return int(m_pages.size());
}

QStringList TfrmEditPages::captions() const
{
    QStringList out;
    for (const TEditedPage& p : m_pages)
        out << p.nameRus;
    return out;
}

void TfrmEditPages::setCurrentRow(int row)
{
    gridPages->setCurrentSourceRow(row);
}

// Exact comparison, first match wins: captions may repeat, and then the later pages can't be
// reached this way. Returns -1 when nothing matches.
int TfrmEditPages::rowOfCaption(const QString& caption) const
{
    for (int r = 0; r < m_pages.size(); ++r)
        if (m_pages[r].nameRus == caption)
            return r;
    return -1;
}

// Returns a copy, which stays valid when ReopenPages rebuilds the list. A row outside the list
// gives a default page, whose id 0 means no page is selected.
TEditedPage TfrmEditPages::currentPage() const
{
    const int row = gridPages->currentSourceRow();
    return row >= 0 && row < m_pages.size() ? m_pages[row] : TEditedPage();
}

void TfrmEditPages::bbYesClick()
{
    if (currentPage().id == 0)
        return;
    // The list window is passed twice: as the source of the current page and as the parent.
    edpRun(new TfrmEditPagesAdvanced(this, this));
}

// ---------------------------------------------------------------------------
// "Редактор"

TfrmEditPagesAdvanced::TfrmEditPagesAdvanced(TfrmEditPages* list, QWidget* parent) : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("frmEditPagesAdvanced"));
    setWindowTitle(QStringLiteral("Редактор"));
    auto* lay = new QGridLayout(this);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // The order matters twice: the index sets the place in the grid, and the connections below
    // pick buttons by index. A button inserted in the middle shifts both. bAllShow is assigned
    // inside the initializer.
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
        // Two buttons to a row: index 7 lands in row 3, column 1.
        lay->addWidget(b, i / 2, i % 2);
        ++i;
    }
    // Asks the list at each click instead of storing a page, so a handler sees the values from the
    // latest ReopenPages.
    auto page = [this] { return m_list->currentPage(); };
    using designkit::reported;
    connect(buttons[0], &QPushButton::clicked, this, reported([this, page] { edpRun(new TfrmDeletePagesAdvanced(page().name, this)); }));
    connect(buttons[1], &QPushButton::clicked, this, reported([this, page] { edpRun(new TfrmLoadPages(page().name, this)); }));
    connect(buttons[2], &QPushButton::clicked, this, reported([page] { TfrmNewField::Execute(page().name); }));
    connect(buttons[3], &QPushButton::clicked, this, reported([this, page] {
                auto* w = new TfrmNamePages(page().id, page().nameRus, this);
                w->setAttribute(Qt::WA_DeleteOnClose);
                // Runs exec directly because the result decides whether to reload. The new caption
                // can move the page in the sort order; ReopenPages finds it again by id.
                if (w->exec() == QDialog::Accepted)
                    m_list->ReopenPages();
            }));
    connect(buttons[4], &QPushButton::clicked, this, reported([this, page] { edpRun(new TfrmPagesImage(page().id, this)); }));
    connect(buttons[5], &QPushButton::clicked, this, reported([this, page] { edpRun(new TfrmNameField(page().name, this)); }));
    connect(bAllShow, &QPushButton::clicked, this, reported([this] { bAllShowClick(); }));
    connect(buttons[7], &QPushButton::clicked, this, reported([page] { TfrmChangeType::Execute(page().name); }));
    connect(buttons[8], &QPushButton::clicked, this, reported([this, page] {
                auto* w = new TfrmEditPageJourn(page().id, this);
                w->FormShow();
                edpRun(w);
            }));
    connect(buttons[9], &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint());
    UpdateBindCaption();
}

// The caption names the action on offer, not the present state: 1 offers to bind, while null or
// another number offers to unbind.
void TfrmEditPagesAdvanced::UpdateBindCaption()
{
    const QVariant v = m_list->currentPage().bitAllShow;
    bAllShow->setText(!v.isNull() && v.toInt() == 1 ? QStringLiteral("Привязать к контакту")
                                                    : QStringLiteral("Отвязать от контакта"));
}

QString TfrmEditPagesAdvanced::bindCaption() const
{
    return bAllShow->text();
}

void TfrmEditPagesAdvanced::bAllShowClick()
{
    // A copy taken before the question, so the prompt and the update concern the same page.
    const TEditedPage page = m_list->currentPage();
    // Same test as in UpdateBindCaption. A stored 1 gives bind = true and writes 0; a stored 0 or
    // null gives false and writes 1.
    const bool bind = !page.bitAllShow.isNull() && page.bitAllShow.toInt() == 1;
    const QString caption = bind ? QStringLiteral("Привязать к контакту") : QStringLiteral("Отвязать от контакта");
    const QString question = bind ? QStringLiteral("Вы уверены, что желаете привязать закладку к контакту?")
                                  : QStringLiteral("Вы уверены, что желаете отвязать закладку от контакта?");
    if (ShowMessageDlg(question, mtConfirmation, mbOK | mbCancel, caption) != mrOk)
        return;
    swallow(lcDesign(), [&] {
        db::Query q(session::connection(), QStringLiteral("update PageName set bitAllShow = :@bitAllShow where id = :@id"));
        q.setParam(QStringLiteral("bitAllShow"), bind ? 0 : 1);
        q.setParam(QStringLiteral("id"), page.id);
        q.execSQL();
    });
    swallow(lcDesign(), [] { TfrmContacts::ReopenAllPages(); });
    // The reload has to come before the caption update, which reads bitAllShow from the list. The
    // button thus follows the value read back from the table, not the one just sent.
    m_list->ReopenPages();
    UpdateBindCaption();
}
