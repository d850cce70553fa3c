// The card's mail tab: deletion, the small popup commands, and new letters,
// replies, forwards and the signature.
#include "card/CardMailTab.h"

#include "card/Log.h"
#include "mail/harvest/HarvestServices.h"
#include "mail/LetterSearchWindow.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/SignatureDialog.h"
#include "mail/LetterViewerDialog.h"
#include "mail/LetterComposerWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QStandardPaths>
#include <QTreeView>
#include <QTreeWidget>

namespace {

db::Connection& mailActionsCn()
{
    return session::connection();
}

} // namespace

// ---------------------------------------------------------------------------
// Deletion: the popup's without a question, the tool bar's after one; both
// through the one routine that renames the store file and removes the rows.

void ContactMailTab::deleteSelected()
{
    // Row numbers hold only for the list as it stands, so ids and guids are taken from the rows
    // before the deletion and before applyFilter refreshes the list.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Drafts are deleted by their id alone; other letters need the pair of guid and id_post_pop3
    // and the store folder as well.
    if (m_drafts) {
        QList<qint64> ids;
        for (int r : rows)
            ids << rowValue(r, "id").toLongLong();
        cardmail::deleteDrafts(mailActionsCn(), ids);
    } else {
        QList<cardmail::LetterKey> letters;
        for (int r : rows)
            letters << cardmail::LetterKey{rowValue(r, "guid").toString(), rowValue(r, "id_post_pop3").toLongLong()};
        // The number really deleted is compared with the number asked for: with three letters
        // chosen and two deleted, one message names the folder. The list is refreshed below in
        // either case, so it shows what is left.
        const int deleted = cardmail::deleteLetters(mailActionsCn(), storeFolder(), letters);
        if (deleted < letters.size())
            shared::showMessage(QStringLiteral("Не удалось переименовать файл письма в папке почты:\r\n")
                                        + storeFolder());
    }
    applyFilter();
    // The first row becomes current whatever row was current before; an emptied list has no row 0
    // to set.
    if (rowCount() > 0)
        gridPost->setCurrentSourceRow(0);
    // Cleared before showExplorer, so that a mark left by the deleted letter does not carry over
    // to the row now current.
    mailFileMissing = false;
    showExplorer();
}

void ContactMailTab::pmDeleteUnClick()
{
    // Stops an empty list only; a filled list with nothing selected is stopped in deleteSelected.
    if (rowCount() == 0)
        return;
    deleteSelected();
}

void ContactMailTab::tbDeleteOrderClick()
{
    // Without a folder the command ends silently; with a folder but no letter the user is told why
    // nothing happens.
    if (!treeListFolder->currentItem())
        return;
    if (rowCount() == 0 || currentRow() < 0) {
        shared::showMessage(QStringLiteral("Письмо не выбрано: удалять нечего."));
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить почтовое сообщение?"), MessageKind::Question,
                       MessageButton::Yes | MessageButton::No, QStringLiteral("Удаление")) != Answer::Yes)
        return;
    deleteSelected();
}

// ---------------------------------------------------------------------------
// Small commands

void ContactMailTab::showPop3Header()
{
    if (currentRow() < 0)
        return;
    // Should several rows share the guid, the order makes the title shown that of the lowest id.
    // No row and a title of blanks alone both lead to the explanation instead.
    db::Query q(mailActionsCn(), QStringLiteral("select Title from POST_POP3 where guid=:@Guid order by id"));
    q.bind(QStringLiteral("Guid"), currentGuid()).open();
    const QString title = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Title")).toString();
    shared::showMessage(title.trimmed().isEmpty()
                                    ? QStringLiteral("У письма нет заголовка POP3: он хранится только у писем, "
                                                     "полученных с почтового сервера.")
                                    : title);
}

void ContactMailTab::pmNumberClick()
{
    // Zero covers a draft, a missing current row and an empty id_post_pop3. The second test below
    // separates them: a draft gets the message, while without a current row nothing is shown.
    const qint64 number = m_drafts || currentRow() < 0 ? 0 : rowValue(currentRow(), "id_post_pop3").toLongLong();
    if (number != 0)
        shared::showMessage(QStringLiteral("Номер письма в базе  ") + QString::number(number));
    else if (currentRow() >= 0)
        shared::showMessage(QStringLiteral("У этого письма нет номера в базе полученных писем."));
}

void ContactMailTab::mmGridPostCopyClick()
{
    const int row = currentRow();
    const int column = gridPost->focusedColumn();
    if (row < 0 || column < 0)
        return;
    // An empty cell leaves the clipboard as it was instead of clearing it.
    const QString text = m_model->value(row, column).toString();
    if (text.isEmpty())
        shared::showMessage(QStringLiteral("Ячейка пуста: копировать нечего."));
    else
        QApplication::clipboard()->setText(text);
}

void ContactMailTab::showCurrentFilter()
{
    shared::showMessage(QStringLiteral("Текущий фильтр: ") + m_filter);
}

void ContactMailTab::showHtmlText()
{
    shared::showMessage(reText->toHtml());
}

void ContactMailTab::tbNoSortClick()
{
    UnsortedMailWindow::mmPostNoListClick();
}

void ContactMailTab::tbFindLetterClick()
{
    // The search window is shared, so a second click brings the same one forward. A plain show
    // would leave a minimized window minimized, hence showNormal first.
    LetterSearchWindow* w = LetterSearchWindow::shared();
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
}

void ContactMailTab::tbCheckPostClick()
{
    cardCheckPost();
}

// ---------------------------------------------------------------------------
// Letters

QString ContactMailTab::forwardFolder()
{
    // Only the path is built here; the folder is not created.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Forward");
}

// Without a current row the request carries just the mode and the contact, with hasLetter false.
// Otherwise the folder is looked at first and the mode second.
LetterOpenRequest ContactMailTab::letterRequest(int mode)
{
    LetterOpenRequest r;
    r.mode = LetterOpenRequest::Mode(mode);
    r.contactId = m_contact;
    const int row = currentRow();
    r.hasLetter = row >= 0;
    if (!r.hasLetter)
        return r;
    // Each mode takes the draft's recipient and subject. Only NewLetter also hands over draftId; a
    // reply or a forward copies the body without the id, and no attachments are written.
    if (m_drafts) {
        // A draft continues as it was written: no signature, its body unchanged.
        if (r.mode == LetterOpenRequest::NewLetter) {
            r.draftId = rowValue(row, "id").toLongLong();
            r.body = rowValue(row, "Body").toString();
        }
        r.to = rowValue(row, "to").toString();
        r.subject = rowValue(row, "Subject").toString();
        if (r.mode != LetterOpenRequest::NewLetter)
            r.body = rowValue(row, "Body").toString();
        return r;
    }
    // Outside the drafts a new letter takes no text or address from the row, though hasLetter
    // stays true.
    if (r.mode == LetterOpenRequest::NewLetter)
        return r;
    // The body is read again before it is quoted, and the row is asked for anew afterwards, so no
    // field below rests on the row number found before the reload.
    reloadBody();
    const int current = currentRow();
    r.guid = rowValue(current, "guid").toString();
    r.from = rowValue(current, "from").toString();
    r.to = rowValue(current, "to").toString();
    r.subject = rowValue(current, "Subject").toString();
    r.body = preparedBody(current);
    // Attachments become files below forwardFolder for a forward alone, so a reply writes none.
    if (r.mode == LetterOpenRequest::Forward)
        r.attachments = cardmail::writeForwardAttachments(mailActionsCn(), storeFolder(), r.guid, forwardFolder());
    return r;
}

void ContactMailTab::tbNewLetterClick()
{
    openLetterWindow(letterRequest(LetterOpenRequest::NewLetter));
}

void ContactMailTab::tbSendClick()
{
    openLetterWindow(letterRequest(LetterOpenRequest::Reply));
}

void ContactMailTab::tbResentClick()
{
    // A forward needs a letter, whereas tbSendClick goes on without one and hands over the contact
    // only.
    if (currentRow() < 0)
        return;
    openLetterWindow(letterRequest(LetterOpenRequest::Forward));
}

void ContactMailTab::tbSignatureClick()
{
    SignatureDialog::run();
}
