#include "contacts/ContactsWorkspace.h"

#include "card/CardHost.h"
#include "card/MainCardServices.h"
#include "card/ContactCardWindow.h"
#include "card/ReadOnlyCardWindow.h"
#include "card/PageJournalWindow.h"
#include "contacts/ContactsMenu.h"
#include "contacts/DeleteContactsDialog.h"
#include "contacts/ContactChangesWindow.h"
#include "contacts/MergeContactsDialog.h"
#include "contacts/EmptyFieldsWindow.h"
#include "contacts/ContactSearchWindow.h"
#include "contacts/QuickFind.h"
#include "contacts/GridColumnsWindow.h"
#include "contacts/BigBranchWarningDialog.h"
#include "contacts/LinkTitleFieldDialog.h"
#include "contacts/RelationPanel.h"
#include "contacts/GridRefreshSettingsDialog.h"
#include "contacts/UseAsTemplateDialog.h"
#include "contacts/UnlinkableContactsDialog.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QProgressDialog>
#include <memory>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidgetItem>

namespace {

// The main window's contacts list as the card's host, and the card as the
// main window sees it. Lives as long as the main window.
class ContactsCardBridge final : public QObject, public CardHost, public CardLink {
public:
    explicit ContactsCardBridge(IMainWindow* main) : QObject(main->mainWidget()), m_main(main) {}
    ~ContactsCardBridge() override
    {
        if (&cardHost() == this)
            setCardHost(nullptr);
    }

    // ---- CardHost: what the card asks of the list.
    int stepContact(int step) override { return m_main->stepGridRow(step); }
    bool isReadOnly(int) override { return m_main->boolFuncReadOnly(); }
    bool projectsVisible() override
    {
        QAction* projects = m_main->menuItem(QStringLiteral("mmProjects"));
        return projects->isVisible() && projects->isEnabled();
    }
    bool taskPanelAllowed() override
    {
        QAction* kt = m_main->menuItem(QStringLiteral("pmKT"));
        return kt->isVisible() && kt->isEnabled();
    }
    void designChanged() override
    {
        m_main->saveMainTable();
        m_main->restructureTable();
    }
    void refreshList() override { m_main->tbRefreshGridClick(); }
    std::optional<int> currentContactId() override
    {
        return m_main->gridOpen() && m_main->contactsGrid()->gridModel()->displayRowCount() > 0 ? int(m_main->gridContactId())
                                                                                          : -1;
    }
    bool atFirstRow() override { return m_main->gridRowPosition() <= 0; }
    bool atLastRow() override { return m_main->gridAtLastRow(); }
    void openCurrent() override
    {
        leaveWarningPending = false;
        m_main->mainDBGridDblClick();
    }
    bool findContactsOpen() override { return ContactSearchWindow::instance() != nullptr; }
    qint64 focusedFolderId() override
    {
        TreeList* tree = m_main->folderTree();
        QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
        return node ? node->text(0).toLongLong() : 0;
    }
    void cardDeactivated() override { m_main->noteCardDeactivated(); }
    bool reopenedAtStart() override { return m_main->cardReopenedAtStart(); }
    bool startupShowing() override { return m_main->cardShownAtStart(); }

    // ---- CardLink: the card as the main window drives it.
    bool exists() const override { return card() != nullptr; }
    bool showing() const override { return visibleCard() != nullptr; }
    CardPhoneView phoneView() override
    {
        CardPhoneView view;
        ContactCardWindow* shown = card();
        if (!shown)
            return view;
        view.window = shown;
        view.rolledUp = shown->isRolledUp();
        view.pages = shown->pageControl();
        view.lastActiveEdit = shown->lastActiveEdit();
        view.lastLinkGrid = qobject_cast<QAbstractItemView*>(shown->lastFocusedLinkGrid.data());
        view.clearLastLinkGrid = [] {
            if (ContactCardWindow* shown = card())
                shown->lastFocusedLinkGrid.clear();
        };
        return view;
    }
    void show(int idContacts) override { ContactCardWindow::openCard(idContacts); }
    void refill(int idContacts) override
    {
        if (ContactCardWindow* shown = visibleCard())
            shown->showListContact(idContacts);
    }
    void rollUp() override
    {
        if (ContactCardWindow* shown = visibleCard(); shown && !shown->isRolledUp())
            shown->toggleRollUp();
    }
    void close() override
    {
        if (ContactCardWindow* shown = card())
            shown->close();
    }
    QString activePageName() const override
    {
        ContactCardWindow* shown = card();
        return shown ? shown->activePageName() : QString();
    }
    void setCurrentContact(int idContacts) override { openContactId = idContacts; }
    void scrollingChanged(bool scrollingOff) override
    {
        cardScrollingOff = scrollingOff;
        if (ContactCardWindow* shown = card())
            shown->newPositionScrollBar();
    }
    int readOnlyScriptAnswer(int) override { return runReadOnlyScript(); }
    int shownContact() const override { return card() ? openContactId : 0; }
    void release() override { ContactCardWindow::freeCard(false); }
    void prepareAhead() override { ContactCardWindow::prepareAhead(); }
    void saveAndClose() override
    {
        ContactCardWindow* shown = card();
        if (!shown)
            return;
        shown->saveForm();
        shown->close();
    }
    QStringList pageNames() const override
    {
        QStringList names;
        ContactCardWindow* shown = card();
        if (auto* tabs = shown ? shown->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus")) : nullptr)
            for (int i = 0; i < tabs->count(); ++i)
                names << tabs->widget(i)->objectName();
        return names;
    }
    void showFirstPage() override
    {
        if (ContactCardWindow* shown = visibleCard())
            shown->showPage(QStringLiteral("tabsheetContactsInfo"));
    }
    void activate() override
    {
        if (ContactCardWindow* shown = visibleCard()) {
            shown->raise();
            shown->activateWindow();
        }
    }

private:
    // The contact card: the one open, or the one open and shown.
    static ContactCardWindow* card() { return ContactCardWindow::instance(); }
    static ContactCardWindow* visibleCard()
    {
        ContactCardWindow* shown = card();
        return shown && shown->isVisible() ? shown : nullptr;
    }

    IMainWindow* m_main;
};

} // namespace

// A progress bar of the grid's export, shown when the work lasts.
static std::unique_ptr<QProgressDialog> exportProgress(IMainWindow* main, const QString& text, int rows)
{
    auto progress = std::make_unique<QProgressDialog>(text, QString(), 0, rows, main->mainWidget());
    progress->setWindowTitle(QStringLiteral("Экспорт в Excel"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    return progress;
}

// The rows of a big folder not read yet. The grid goes to its end reading
// only the last block (the rows before come as let go of); the export then
// reads each block in turn as it writes it. A grid that cannot jump reads
// the rest block by block under a progress bar (it keeps only the blocks
// used last, so the memory stays that of a few blocks).
static void readTheRestOfTheGrid(IMainWindow* main, GridView& grid)
{
    GridModel* model = grid.gridModel();
    const bool atTheEnd = grid.reachEnd();
    if (!model->canFetchMore(QModelIndex())) {
        if (!atTheEnd)
            model->fetchAllRows();   // a grouped grid reads the rest itself
        return;
    }
    const auto progress = exportProgress(main, QStringLiteral("Чтение контактов для выгрузки..."), main->gridRowCount());
    while (model->canFetchMore(QModelIndex())) {
        model->fetchMore(QModelIndex());
        progress->setValue(qMin(progress->maximum(), model->sourceModel()->rowCount()));
    }
}

QString exportContactsGrid(IMainWindow* main, bool open, const QString& fileName)
{
    if (!main->gridHasRows()) {
        shared::showMessage(QStringLiteral("В таблице контактов контактов не найдено."));
        abortSilently();
    }
    GridView* grid = main->contactsGrid();
    readTheRestOfTheGrid(main, *grid);
    QList<gridexport::Column> columns;
    for (const gridexport::Column& c : gridexport::gridColumns(*grid, QStringLiteral("UserColor"))) {
        const QString name = grid->columnName(c.column);
        if (name.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0 || main->contactsGridModel()->isUserColumn(name))
            columns << c;
    }
    const QStringList titles{QStringLiteral("Отчет: \"Содержимое таблицы контактов\""),
                             QStringLiteral("Дата: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                             QStringLiteral("Пользователь: ") + currentUserName};
    QString path = fileName;
    if (path.isEmpty()) {
        path = spreadsheet::exportPath(QStringLiteral("Содержимое таблицы контактов"));
    }
    const auto progress = exportProgress(main, QStringLiteral("Выгрузка контактов..."),
                                         main->contactsGridModel()->rowCount());
    gridexport::exportToXlsx(*main->contactsGridModel(), columns, titles, path, QStringLiteral("Contacts Table"),
                             [&progress](int rows) { progress->setValue(rows); });
    if (open)
        shared::openWrittenWorkbook(path);
    return path;
}

void installContactsWorkspace(IMainWindow* main)
{
    QMainWindow* window = main->mainWidget();
    // "Таблица контактов" of the reports menu and the grid's own command.
    auto exportGrid = [main] { runCommand([main] { exportContactsGrid(main, true); }); };
    onTriggered(main->menuItem(QStringLiteral("mmReportTree")), window, exportGrid);
    onTriggered(main->menuItem(QStringLiteral("pmExportGrid")), window, exportGrid);

    IMainWindow::registerWindow(QStringLiteral("GridColumnsWindow"), [] {
        GridColumnsWindow* fields = GridColumnsWindow::instance();
        if (!fields) {
            fields = new GridColumnsWindow(mainWindowWidget());
            fields->prepareOnShow();
        }
        fields->show();
        fields->raise();
    });
    IMainWindow::registerWindow(QStringLiteral("GridRefreshSettingsDialog"), [] { GridRefreshSettingsDialog::run(); });
    main->setBigBranchWarning([](const QString& text) { BigBranchWarningDialog::run(text); });
    // A read-only contact opens in the read-only card.
    main->setReadOnlyCardOpener([] { ReadOnlyCardWindow::myShowContactsReadOnly(); });

    // The relation panel and the hidden additional-information panel.
    auto* relations = new RelationPanel(main);
    main->setRelationLink(relations);
    onTriggered(main->menuItem(QStringLiteral("mmFavourContacts")), window,
                [relations] { relations->mmFavourContactsClick(); });
    IMainWindow::registerWindow(QStringLiteral("LinkTitleFieldDialog"), [] { LinkTitleFieldDialog::run(); });
    onTriggered(main->menuItem(QStringLiteral("mmSHBL")), window, [] { mmSHBLClick(); });

    // The contacts commands of the main menu (imports, replacement, duplicates...).
    installContactsMenu(main);

    // Deleting a number range, moving pages between contacts, the change
    // journal, and the list of contacts that could not be unlinked.
    IMainWindow::registerWindow(QStringLiteral("DeleteContactsDialog"), [] { DeleteContactsDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("MergeContactsDialog"), [] { MergeContactsDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("ContactChangesWindow"), [] { ContactChangesWindow::run(); });
    // The page journals of the "Фильтры" menu, one per page.
    installPageJournal();
    main->setUnlinkRefusals([](const QStringList& lines) { UnlinkableContactsDialog::run(lines); });

    // The contact search: the search window, the quick-find bar and
    // "Поиск далее", the contacts with an unfilled field.
    new ContactFinder(main);
    onTriggered(main->menuItem(QStringLiteral("mmFindContact")), window,
                [] { runCommand([] { ContactSearchWindow::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("EmptyFieldsWindow"), [] { EmptyFieldsWindow::run(); });

    auto* bridge = new ContactsCardBridge(main);
    main->setCardLink(bridge);
    setCardHost(bridge);
}
