#include "contacts/ContactsWorkspace.h"

#include "card/CardHost.h"
#include "card/MainCardServices.h"
#include "card/untContacts.h"
#include "contacts/untEditFields.h"
#include "contacts/untErrorRecordCount.h"
#include "contacts/untReopenTable.h"
#include "contacts/untShowError.h"
#include "shell/untMain.h"

#include <QAction>
#include <QTreeWidgetItem>

namespace {

// The main window's contacts list as the card's host, and the card as the
// main window sees it. Lives as long as the main window.
class TContactsCardBridge final : public QObject, public CardHost, public TCardLink {
public:
    explicit TContactsCardBridge(TfrmMain* main) : QObject(main), m_main(main) {}
    ~TContactsCardBridge() override
    {
        if (&cardHost() == this)
            setCardHost(nullptr);
    }

    // ---- CardHost: what the card asks of the list.
    int stepContact(int step) override { return m_main->StepGridRow(step); }
    bool isReadOnly(int) override { return m_main->boolFuncReadOnly(); }
    bool projectsVisible() override { return m_main->menuItem(QStringLiteral("mmProjects"))->isVisible(); }
    void designChanged() override
    {
        m_main->SaveMainTable();
        m_main->BeginRestructionTable();
    }
    void refreshList() override { m_main->tbRefreshGridClick(); }
    std::optional<int> currentContactId() override
    {
        return m_main->GridOpen() && m_main->GridRowCount() > 0 ? int(m_main->GridContactId()) : -1;
    }
    bool atFirstRow() override { return m_main->GridRowPosition() <= 0; }
    bool atLastRow() override { return m_main->GridRowPosition() >= m_main->GridRowCount() - 1; }
    void openCurrent() override
    {
        LeaveWarningPending = false;
        m_main->mainDBGridDblClick();
    }
    bool findContactsOpen() override { return false; }   // the contact search window is still to come
    qint64 focusedFolderId() override
    {
        QTreeWidgetItem* node = m_main->leftTreeList ? m_main->leftTreeList->currentItem() : nullptr;
        return node ? node->text(0).toLongLong() : 0;
    }
    void cardDeactivated() override { m_main->CardJustDeactivated = true; }
    bool reopenedAtStart() override { return m_main->ReopenCardAtStart; }
    bool startupShowing() override { return m_main->StartupCardShow; }

    // ---- TCardLink: the card as the main window drives it.
    bool exists() const override { return frmContacts != nullptr; }
    bool showing() const override { return frmContacts && frmContacts->isVisible(); }
    void show(int idContacts) override { TfrmContacts::OpenCard(idContacts); }
    void close() override
    {
        if (frmContacts)
            frmContacts->close();
    }
    QString activePageName() const override { return frmContacts ? frmContacts->activePageName() : QString(); }
    void setCurrentContact(int idContacts) override { CurrentContactId = idContacts; }
    void scrollingChanged(bool scrollingOff) override
    {
        CardScrollingOff = scrollingOff;
        if (frmContacts)
            frmContacts->NewPositionScrollBar();
    }
    int readOnlyScriptAnswer(int) override { return ReadOnlyScriptAnswer(); }

private:
    TfrmMain* m_main;
};

} // namespace

void InstallContactsWorkspace(TfrmMain* main)
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditFields"), [] {
        if (!frmEditFields) {
            auto* w = new TfrmEditFields(frmMain);
            w->FormShow();
        }
        frmEditFields->show();
        frmEditFields->raise();
    });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmReopenTable"), [] { TfrmReopenTable::Execute(); });
    main->ShowBigBranchWarning = [](const QString& text) { TfrmErrorRecordCount::Execute(text); };

    auto* bridge = new TContactsCardBridge(main);
    main->setCardLink(bridge);
    setCardHost(bridge);
}
