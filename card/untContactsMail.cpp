// The card's mail tab inside the card window: built with the window, set up
// with the card, refilled when it is shown or the card moves on.
#include "card/CardMailTab.h"
#include "card/untContactsShared.h"

#include "mail/untPostNoList.h"
#include "mail/untSentSMTP.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"

#include <QTabWidget>
#include <QVBoxLayout>

// Keeps the mail tab on the card's current contact and opens single letters in it. Filling is put
// off until the tab is in front: the tab widget's currentChanged signal leads to mailTabShown,
// which hands over CurrentContactId and lets the tab load. Two static callbacks of other windows
// lead back here, one after letters change and one to show a letter on its contact's card.
// buildMailTab has to run before the other methods, since they use m_mailTab untested.
void TfrmContacts::buildMailTab()
{
    auto* lay = new QVBoxLayout(tabsheetContactsAdditional);
    lay->setContentsMargins(0, 0, 0, 0);
    m_mailTab = new TCardMailTab(tabsheetContactsAdditional);
    lay->addWidget(m_mailTab);
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) == tabsheetContactsAdditional)
            mailTabShown();
    });
    // A letter sent from the card shows in its list at once.
    TfrmSentSMTP::LettersChanged = [] {
        if (frmContacts && frmContacts->mailTab() && frmContacts->mailTab()->isVisible())
            swallow(lcCard(), [] {
                frmContacts->mailTab()->AppleFilter();
                frmContacts->mailTab()->ShowExplorer();
            });
    };
}

void TfrmContacts::mailTabShown()
{
    try {
        m_mailTab->setContact(CurrentContactId);
        m_mailTab->TabShown();
    } catch (const db::DbError& e) {
        TDMFunction::ZOTShowMessage(e.message());
    }
}

void TfrmContacts::followContactOnMailTab()
{
    // With another tab in front nothing is loaded; the contact is handed over when the mail tab is
    // next shown.
    if (tabsheetContactsPlus->currentWidget() == tabsheetContactsAdditional && m_mailTab->contact() != CurrentContactId)
        mailTabShown();
}

bool TfrmContacts::ShowLetter(const QString& guid)
{
    const int mailIndex = tabsheetContactsPlus->indexOf(tabsheetContactsAdditional);
    if (mailIndex < 0 || !tabsheetContactsPlus->isTabVisible(mailIndex)) {
        tabsheetContactsPlus->setCurrentIndex(0);
        return false;
    }
    // currentChanged is not emitted for a tab that is already current, so the refill is called
    // directly.
    if (tabsheetContactsPlus->currentIndex() == mailIndex)
        mailTabShown();
    else
        tabsheetContactsPlus->setCurrentIndex(mailIndex);   // runs mailTabShown
    return m_mailTab->showLetter(guid);
}

void InstallCardLetterLink()
{
    TfrmPostNoList::ShowLetterOnCard = [](qint64 idContacts, const QString& guid) {
        TfrmContacts* card = TfrmContacts::OpenCard(int(idContacts));
        return card && CurrentContactId == int(idContacts) && card->ShowLetter(guid);
    };
}
