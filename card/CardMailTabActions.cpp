// The card's mail tab: deletion, the small popup commands, and new letters,
// replies, forwards and the signature.
#include "card/CardMailTab.h"

#include "card/Log.h"
#include "mail/harvest/HarvestServices.h"
#include "mail/untPostFind.h"
#include "mail/untPostNoList.h"
#include "mail/untPostSignature.h"
#include "mail/untPostView.h"
#include "mail/untSentSMTP.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/untDialogs.h"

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

void TCardMailTab::deleteSelected()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    if (m_drafts) {
        QList<qint64> ids;
        for (int r : rows)
            ids << rowValue(r, "id").toLongLong();
        cardmail::DeleteDrafts(mailActionsCn(), ids);
    } else {
        QList<cardmail::LetterKey> letters;
        for (int r : rows)
            letters << cardmail::LetterKey{rowValue(r, "guid").toString(), rowValue(r, "id_post_pop3").toLongLong()};
        const int deleted = cardmail::DeleteLetters(mailActionsCn(), storeFolder(), letters);
        if (deleted < letters.size())
            TDMFunction::ZOTShowMessage(QStringLiteral("Не удалось переименовать файл письма в папке почты:\r\n")
                                        + storeFolder());
    }
    AppleFilter();
    if (rowCount() > 0)
        gridPost->setCurrentSourceRow(0);
    MailFileMissing = false;
    ShowExplorer();
}

void TCardMailTab::pmDeleteUnClick()
{
    if (rowCount() == 0)
        return;
    deleteSelected();
}

void TCardMailTab::tbDeleteOrderClick()
{
    if (!TreeListFolder->currentItem())
        return;
    if (rowCount() == 0 || currentRow() < 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Письмо не выбрано: удалять нечего."));
        return;
    }
    if (ShowMessageDlg(QStringLiteral("Вы уверены, что желаете удалить почтовое сообщение?"), mtConfirmation,
                       mbYes | mbNo, QStringLiteral("Удаление")) != mrYes)
        return;
    deleteSelected();
}

// ---------------------------------------------------------------------------
// Small commands

void TCardMailTab::POP31Click()
{
    if (currentRow() < 0)
        return;
    db::Query q(mailActionsCn(), QStringLiteral("select Title from POST_POP3 where guid=:@Guid order by id"));
    q.bind(QStringLiteral("Guid"), currentGuid()).open();
    const QString title = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Title")).toString();
    TDMFunction::ZOTShowMessage(title.trimmed().isEmpty()
                                    ? QStringLiteral("У письма нет заголовка POP3: он хранится только у писем, "
                                                     "полученных с почтового сервера.")
                                    : title);
}

void TCardMailTab::pmNumberClick()
{
    const qint64 number = m_drafts || currentRow() < 0 ? 0 : rowValue(currentRow(), "id_post_pop3").toLongLong();
    if (number != 0)
        TDMFunction::ZOTShowMessage(QStringLiteral("Номер письма в базе  ") + QString::number(number));
    else if (currentRow() >= 0)
        TDMFunction::ZOTShowMessage(QStringLiteral("У этого письма нет номера в базе полученных писем."));
}

void TCardMailTab::mmGridPostCopyClick()
{
    const int row = currentRow();
    const int column = gridPost->focusedColumn();
    if (row < 0 || column < 0)
        return;
    const QString text = m_model->value(row, column).toString();
    if (text.isEmpty())
        TDMFunction::ZOTShowMessage(QStringLiteral("Ячейка пуста: копировать нечего."));
    else
        QApplication::clipboard()->setText(text);
}

void TCardMailTab::N1Click()
{
    TDMFunction::ZOTShowMessage(QStringLiteral("Текущий фильтр: ") + m_filter);
}

void TCardMailTab::HTML1Click()
{
    TDMFunction::ZOTShowMessage(reText->toHtml());
}

void TCardMailTab::tbNoSortClick()
{
    TfrmPostNoList::mmPostNoListClick();
}

void TCardMailTab::tbFindLetterClick()
{
    TfrmPostFind* w = TfrmPostFind::shared();
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
}

void TCardMailTab::tbCheckPostClick()
{
    CardCheckPost();
}

// ---------------------------------------------------------------------------
// Letters

QString TCardMailTab::ForwardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Forward");
}

LetterOpenRequest TCardMailTab::letterRequest(int mode)
{
    LetterOpenRequest r;
    r.mode = LetterOpenRequest::Mode(mode);
    r.contactId = m_contact;
    const int row = currentRow();
    r.hasLetter = row >= 0;
    if (!r.hasLetter)
        return r;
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
    if (r.mode == LetterOpenRequest::NewLetter)
        return r;
    ReloadBody();
    const int current = currentRow();
    r.guid = rowValue(current, "guid").toString();
    r.from = rowValue(current, "from").toString();
    r.to = rowValue(current, "to").toString();
    r.subject = rowValue(current, "Subject").toString();
    r.body = preparedBody(current);
    if (r.mode == LetterOpenRequest::Forward)
        r.attachments = cardmail::WriteForwardAttachments(mailActionsCn(), storeFolder(), r.guid, ForwardFolder());
    return r;
}

void TCardMailTab::tbNewLetterClick()
{
    OpenLetterWindow(letterRequest(LetterOpenRequest::NewLetter));
}

void TCardMailTab::tbSendClick()
{
    OpenLetterWindow(letterRequest(LetterOpenRequest::Reply));
}

void TCardMailTab::tbResentClick()
{
    if (currentRow() < 0)
        return;
    OpenLetterWindow(letterRequest(LetterOpenRequest::Forward));
}

void TCardMailTab::tbSignatureClick()
{
    TfrmPostSignature::Execute();
}
