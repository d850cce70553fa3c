// The card's mail tab inside the card window: made when it is first needed
// (most openings of the card never show it), refilled when it is shown or
// the card moves on.
#include "card/Log.h"
#include "card/CardMailTab.h"
#include "card/ContactCardWindowShared.h"

#include "mail/UnsortedMailWindow.h"
#include "mail/LetterComposerWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"

#include <QTabWidget>
#include <QVBoxLayout>

void ContactCardWindow::buildMailTab()
{
    auto* lay = new QVBoxLayout(tabsheetContactsAdditional);
    lay->setContentsMargins(0, 0, 0, 0);
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) == tabsheetContactsAdditional)
            mailTabShown();
    });
    // A letter sent from the card shows in its list at once.
    LetterComposerWindow::lettersChanged = [] {
        ContactCardWindow* card = instance();
        // The card's letter list after a letter was sent: it is read again when the tab is next shown.
        if (card && card->m_mailTab && card->m_mailTab->isVisible())
            logOnly(lcCard(), [card] {
                card->m_mailTab->applyFilter();
                card->m_mailTab->showExplorer();
            });
    };
}

ContactMailTab* ContactCardWindow::mailTab()
{
    if (!m_mailTab) {
        m_mailTab = new ContactMailTab(tabsheetContactsAdditional);
        tabsheetContactsAdditional->layout()->addWidget(m_mailTab);
        m_mailTab->setUp();
    }
    return m_mailTab;
}

void ContactCardWindow::mailTabShown()
{
    try {
        ContactMailTab* tab = mailTab();
        tab->setContact(openContactId);
        tab->tabShown();
    } catch (const db::DbError& e) {
        shared::showMessage(shared::dbErrorText(e));
    }
}

void ContactCardWindow::followContactOnMailTab()
{
    if (tabsheetContactsPlus->currentWidget() == tabsheetContactsAdditional && mailTab()->contact() != openContactId)
        mailTabShown();
}

bool ContactCardWindow::showLetter(const QString& guid)
{
    const int mailIndex = tabsheetContactsPlus->indexOf(tabsheetContactsAdditional);
    if (mailIndex < 0 || !tabsheetContactsPlus->isTabVisible(mailIndex)) {
        tabsheetContactsPlus->setCurrentIndex(0);
        return false;
    }
    if (tabsheetContactsPlus->currentIndex() == mailIndex)
        mailTabShown();
    else
        tabsheetContactsPlus->setCurrentIndex(mailIndex);   // runs mailTabShown
    return mailTab()->showLetter(guid);
}

void installCardLetterLink()
{
    UnsortedMailWindow::showLetterOnCard = [](qint64 idContacts, const QString& guid) {
        ContactCardWindow* card = ContactCardWindow::openCard(int(idContacts));
        return card && openContactId == int(idContacts) && card->showLetter(guid);
    };
}
