// The page editor's small windows: deleting, restoring and renaming
// columns, renaming the page, its picture and its journal.
#include "design/PageEditorDialogs.h"

#include "design/DesignWindowKit.h"
#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "design/NewPageDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The OK and cancel buttons of a page-editor window, apart; OK runs `save`,
// showing a database failure with the server's message.
template <typename F>
void epButtons(QDialog* w, QBoxLayout* lay, const char* okName, const QString& okText, const char* noName,
               const QString& noText, F save)
{
    // The callback runs on a later click, after the dialog's constructor has returned, so callers
    // capture the dialog itself and no constructor locals.
    designkit::addReportingButtons(w, lay, {okName, okText}, {noName, noText}, designkit::ButtonRow::Apart,
                                   std::move(save));
}

void epReopenCardPages()
{
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
}

// Sets PageField.DeletePages of the columns by id, in one transaction.
void epRetireColumns(const QList<std::pair<int, QString>>& columns, int flag)
{
    // Flag 1 retires the columns and 0 brings them back; the rows themselves stay in PageField.
    // The captions in the pairs are not used here.
    db::Connection& cn = session::connection();
    db::Transaction t(cn);
    for (const auto& c : columns) {
        db::Query q(cn, QStringLiteral("update PageField set DeletePages = :@flag where id = :@id"));
        q.setParam(QStringLiteral("flag"), flag);
        q.setParam(QStringLiteral("id"), c.first);
        q.execSQL();
    }
    // Reached only when every update has gone through; a failure leaves the loop by exception
    // before the commit. An empty list commits without changing anything.
    t.commit();
}

// The %1 takes the DeletePages value to list, 0 for columns in use and 1 for retired ones, while
// the page name is bound as a parameter. A NULL DeletePages counts as in use. The names id and
// caption are the ones CheckedList::fill reads, and the sort by id fixes the order of equal
// captions.
const char* const kPageColumnsSql =
    "select id, FieldRus as caption from PageField where lower(btrim(PageName)) = lower(btrim(:@page)) "
    "and coalesce(DeletePages, 0) = %1 order by FieldRus, id";

}   // namespace

// ---------------------------------------------------------------------------

CheckedList::CheckedList(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(this);
    // The name goes to the inner list, not to this wrapper widget, so a lookup by object name
    // finds the QListWidget.
    list->setObjectName(objectName);
    lay->addWidget(list);
}

// The query must return the columns id and caption, and the params are keyed by name without the
// ":@" prefix. The old items are cleared only after the query has opened, so a failing query
// leaves the list as it was.
void CheckedList::fill(const QString& sql, const QVariantMap& params)
{
    db::Query q(session::connection(), sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    list->clear();
    for (q.first(); !q.eof(); q.next()) {
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("caption")).toString(), list);
        // The id travels with the item, so ticked() can identify the column even when two captions
        // are equal.
        item->setData(Qt::UserRole, q.fieldByName(QStringLiteral("id")).toInt());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows its check box only once a check state has been set, so the unticked
        // state is set explicitly.
        item->setCheckState(Qt::Unchecked);
    }
}

// Returns id and caption in list order: the id is for the update, the caption for messages to the
// user.
QList<std::pair<int, QString>> CheckedList::ticked() const
{
    QList<std::pair<int, QString>> out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out.append({list->item(i)->data(Qt::UserRole).toInt(), list->item(i)->text()});
    return out;
}

QStringList CheckedList::captions() const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Only the first item with exactly this caption changes, and an unknown caption changes nothing.
// Among equal captions from kPageColumnsSql that is the one with the lowest id.
void CheckedList::setTicked(const QString& caption, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == caption) {
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
}

// ---------------------------------------------------------------------------
// "Удаление полей"

DeletePageColumnsDialog::DeletePageColumnsDialog(const QString& pageName, QWidget* parent)
    : QDialog(parent), m_page(pageName)
{
    setObjectName(QStringLiteral("frmDeletePagesAdvanced"));
    setWindowTitle(QStringLiteral("Удаление полей"));
    auto* lay = new QVBoxLayout(this);
    clFieldDel = new CheckedList(QStringLiteral("clFieldDel"), this);
    lay->addWidget(clFieldDel, 1);
    epButtons(this, lay, "bbSave", QStringLiteral("Удалить"), "bbNone", QStringLiteral("Отмена"),
              [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
    // Loading happens inside the constructor, so a database exception reaches the code creating
    // the dialog, and the destructor, with its saving of the window place, does not run.
    clFieldDel->fill(QString::fromLatin1(kPageColumnsSql).arg(0), {{QStringLiteral("page"), m_page}});
}

DeletePageColumnsDialog::~DeletePageColumnsDialog()
{
    // Done in the destructor, so the place is kept whether the user saved or cancelled.
    shared::saveWindowPlace(this);
}

void DeletePageColumnsDialog::bbSaveClick()
{
    // The ticked columns are all checked before the first one is retired. With A, B and C ticked
    // and B used in a formula, the message names B, the window stays open and A is not retired
    // either.
    const auto columns = clFieldDel->ticked();
    for (const auto& c : columns) {
        // A column can stand on either side of a PageField_AutoCalc row, so the same id is bound
        // to both conditions.
        db::Query q(session::connection(), QStringLiteral("select count(id) as KOL from PageField_AutoCalc "
                                                          "where id_pagefield = :@id or id_pagefield1 = :@id1"));
        q.setParam(QStringLiteral("id"), c.first);
        q.setParam(QStringLiteral("id1"), c.first);
        q.open();
        if (q.fieldByName(QStringLiteral("KOL")).toInt() > 0) {
            shared::showMessage(c.second + QStringLiteral(": the field is a formula part. Operation is interrupted."));
            return;
        }
    }
    epRetireColumns(columns, 1);
    epReopenCardPages();
    accept();
}

// ---------------------------------------------------------------------------
// "Восстановление поля"

RestorePageColumnsDialog::RestorePageColumnsDialog(const QString& pageName, QWidget* parent) : QDialog(parent), m_page(pageName)
{
    setObjectName(QStringLiteral("frmLoadPages"));
    setWindowTitle(QStringLiteral("Восстановление поля"));
    auto* lay = new QVBoxLayout(this);
    clBox = new CheckedList(QStringLiteral("clBox"), this);
    lay->addWidget(clBox, 1);
    epButtons(this, lay, "bbApple", QStringLiteral("Восстановить"), "bbClose", QStringLiteral("Отмена"),
              [this] { bbAppleClick(); });
    shared::restoreWindowPlace(this);
    // The same query as in the delete dialog, with 1 in place of 0, so the two lists never share a
    // column in the same state.
    clBox->fill(QString::fromLatin1(kPageColumnsSql).arg(1), {{QStringLiteral("page"), m_page}});
}

RestorePageColumnsDialog::~RestorePageColumnsDialog()
{
    shared::saveWindowPlace(this);
}

void RestorePageColumnsDialog::bbAppleClick()
{
    // The reverse of retiring: the flag goes back to 0 and the column is listed among those in use
    // again. No formula check is made on this path.
    epRetireColumns(clBox->ticked(), 0);
    epReopenCardPages();
    accept();
}

// ---------------------------------------------------------------------------
// "Изменение наименований"

RenamePageColumnsDialog::RenamePageColumnsDialog(const QString& pageName, QWidget* parent) : QDialog(parent), m_page(pageName)
{
    setObjectName(QStringLiteral("frmNameField"));
    setWindowTitle(QStringLiteral("Изменение наименований"));
    auto* lay = new QVBoxLayout(this);
    gridField = new GridView(this);
    gridField->setObjectName(QStringLiteral("gridField"));
    // Column 0 holds the id, 1 the field name and 2 the caption; rowOfCaption, setCaption and
    // bbSaveClick rely on these positions.
    model = new QStandardItemModel(0, 3, this);
    const char* const captions[] = {"id", "Field", "Редактирование"};
    const char* const names[] = {"id", "Field", "FieldRus"};
    for (int c = 0; c < 3; ++c) {
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]), Qt::DisplayRole);
        // Each header carries two texts: the visible title under DisplayRole and the database
        // field name under UserRole.
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(names[c]), Qt::UserRole);
    }
    gridField->setModel(model);
    // Hiding affects the grid only: the id stays in the model, where bbSaveClick reads it to
    // address the row.
    gridField->setColumnVisible(0, false);
    gridField->setColumnVisible(1, false);
    gridField->setColumnEditor(2, GridEditorKind::Text);
    // Edits reach the model through this handler, which keeps the first 250 characters. setCaption
    // itself does not shorten, so a direct caller passes the text as it should be stored.
    connect(gridField, &GridView::cellEdited, this, [this](int row, int column, const QVariant&, const QVariant& v) {
        if (column == 2)
            setCaption(row, v.toString().left(250));
    });
    lay->addWidget(gridField, 1);
    epButtons(this, lay, "bbSave", QStringLiteral("Сохранить"), "bbNone", QStringLiteral("Отмена"),
              [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
    // Retired columns are left out. The rows come in id order, not by caption, so a renamed column
    // keeps its place at the next opening.
    db::Query q(session::connection(), QStringLiteral("select id, Field, FieldRus from PageField where "
                                                      "lower(btrim(PageName)) = lower(btrim(:@page)) and "
                                                      "coalesce(DeletePages, 0) = 0 order by id"));
    q.setParam(QStringLiteral("page"), m_page);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        QList<QStandardItem*> row;
        for (const char* name : {"id", "Field", "FieldRus"})
            row << new QStandardItem(q.fieldByName(QString::fromLatin1(name)).toString());
        // The values are stored as text, the id too, which is why bbSaveClick turns it back with
        // toInt().
        model->appendRow(row);
    }
}

RenamePageColumnsDialog::~RenamePageColumnsDialog()
{
    shared::saveWindowPlace(this);
}

int RenamePageColumnsDialog::rowCount() const
{
    return model->rowCount();
}

// The comparison is exact, including case and spaces. The first match wins, and -1 means no row
// has this caption.
int RenamePageColumnsDialog::rowOfCaption(const QString& caption) const
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 2)->text() == caption)
            return r;
    return -1;
}

void RenamePageColumnsDialog::setCaption(int row, const QString& caption)
{
    // item() gives null for a row outside the model, so the -1 of rowOfCaption can be passed in
    // without effect.
    if (QStandardItem* item = model->item(row, 2))
        item->setText(caption);
}

void RenamePageColumnsDialog::bbSaveClick()
{
    db::Connection& cn = session::connection();
    bool empty = false;
    {
        // The inner block ends the transaction before the message box below, so it is not held
        // open while the user reads.
        db::Transaction t(cn);
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString caption = model->item(r, 2)->text().trimmed();
            // A blank caption is skipped and the rest are still saved. With "Name", spaces and
            // "City", the first and third rows are written, the second keeps its stored caption,
            // and one message follows however many were blank.
            if (caption.isEmpty()) {
                empty = true;
                continue;
            }
            // Rows are written whether or not they were edited, since the model keeps no record of
            // changes.
            db::Query q(cn, QStringLiteral("update PageField set FieldRus = :@FieldRus where id = :@id"));
            q.setParam(QStringLiteral("FieldRus"), caption);
            q.setParam(QStringLiteral("id"), model->item(r, 0)->text().toInt());
            q.execSQL();
        }
        t.commit();
    }
    if (empty)
        shared::showMessage(QStringLiteral("Пустое наименование поля не занесено."));
    epReopenCardPages();
    accept();
}

// ---------------------------------------------------------------------------
// "Наименование"

RenamePageDialog::RenamePageDialog(int pageId, const QString& caption, QWidget* parent) : QDialog(parent), m_id(pageId)
{
    setObjectName(QStringLiteral("frmNamePages"));
    setWindowTitle(QStringLiteral("Наименование"));
    auto* lay = new QVBoxLayout(this);
    edName = new QLineEdit(caption, this);
    edName->setObjectName(QStringLiteral("edName"));
    // QLineEdit cuts longer text to this limit, both the caption passed in and what setText puts
    // there later.
    edName->setMaxLength(250);
    lay->addWidget(edName);
    epButtons(this, lay, "bbSave", QStringLiteral("Сохранить"), "bbNone", QStringLiteral("Отмена"),
              [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
    edName->setFocus();
}

RenamePageDialog::~RenamePageDialog()
{
    shared::saveWindowPlace(this);
}

void RenamePageDialog::setText(const QString& text)
{
    edName->setText(text);
}

void RenamePageDialog::bbSaveClick()
{
    const QString caption = edName->text().trimmed();
    // A caption of spaces only is not stored; the window stays open with no message.
    if (caption.isEmpty())
        return;
    db::Query q(session::connection(), QStringLiteral("update PageName set NameRus = :@NameRus where id = :@id"));
    q.setParam(QStringLiteral("NameRus"), caption);
    q.setParam(QStringLiteral("id"), m_id);
    q.execSQL();
    epReopenCardPages();
    accept();
}

// ---------------------------------------------------------------------------
// "Рисунок"

PagePictureDialog::PagePictureDialog(int pageId, QWidget* parent) : QDialog(parent), m_id(pageId)
{
    setObjectName(QStringLiteral("frmPagesImage"));
    setWindowTitle(QStringLiteral("Рисунок"));
    auto* lay = new QVBoxLayout(this);
    cbBitmap = new QComboBox(this);
    cbBitmap->setObjectName(QStringLiteral("cbBitmap"));
    // The box has to be filled before the stored number is selected below, because the range check
    // uses its count.
    fillPagePictures(cbBitmap);
    lay->addWidget(cbBitmap);
    epButtons(this, lay, "bbSave", QStringLiteral("Сохранить"), "bbNone", QStringLiteral("Отмена"),
              [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
    // The picture the page has now.
    db::Query q(session::connection(), QStringLiteral("select coalesce(ImageInt, 0) as ImageInt from PageName where id = :@id"));
    q.setParam(QStringLiteral("id"), m_id);
    q.open();
    // The combo index is itself the stored ImageInt. In a box of 10 entries a stored 9 selects the
    // last one, while 10, -1 or a missing page row falls back to entry 0.
    const int index = q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("ImageInt")).toInt();
    cbBitmap->setCurrentIndex(index >= 0 && index < cbBitmap->count() ? index : 0);
}

PagePictureDialog::~PagePictureDialog()
{
    shared::saveWindowPlace(this);
}

int PagePictureDialog::picture() const
{
    // Gives -1 when nothing is selected.
    return cbBitmap->currentIndex();
}

void PagePictureDialog::setPicture(int index)
{
    cbBitmap->setCurrentIndex(index);
}

void PagePictureDialog::bbSaveClick()
{
    db::Query q(session::connection(), QStringLiteral("update PageName set ImageInt = :@ImageInt where id = :@id"));
    // With no selection the index is -1, and 0 is stored instead, so ImageInt never gets a
    // negative number from here.
    q.setParam(QStringLiteral("ImageInt"), qMax(0, cbBitmap->currentIndex()));
    q.setParam(QStringLiteral("id"), m_id);
    q.execSQL();
    epReopenCardPages();
    accept();
}

// ---------------------------------------------------------------------------
// "Ведение журнала"

PageJournalSwitchDialog::PageJournalSwitchDialog(int pageId, QWidget* parent) : QDialog(parent), m_id(pageId)
{
    setObjectName(QStringLiteral("frmEditPageJourn"));
    setWindowTitle(QStringLiteral("Ведение журнала"));
    auto* lay = new QVBoxLayout(this);
    // The label and the check box start empty; prepareOnShow fills them and has to run before the
    // dialog is shown. Otherwise the box does not reflect the stored flag, and btnYesClick would
    // write its unticked state.
    pnlTop = new QLabel(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    lay->addWidget(pnlTop);
    cbJourn = new QCheckBox(QStringLiteral("Ведение журнала"), this);
    cbJourn->setObjectName(QStringLiteral("cbJourn"));
    lay->addWidget(cbJourn);
    epButtons(this, lay, "btnYes", QStringLiteral("Применить"), "btnExit", QStringLiteral("Выход"),
              [this] { btnYesClick(); });
}

PageJournalSwitchDialog::~PageJournalSwitchDialog() = default;

void PageJournalSwitchDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("select id, bitJourn, NameRus from PageName where id = :@id"));
    q.setParam(QStringLiteral("id"), m_id);
    q.open();
    // A page that no longer exists shows as unticked with an empty name after the prefix;
    // isEmpty() is tested first so that no field is read from an empty result.
    cbJourn->setChecked(!q.isEmpty() && q.flag(QStringLiteral("bitJourn")));
    pnlTop->setText(QStringLiteral("Закладка: ") + (q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("NameRus")).toString()));
    // The label's width depends on the page name, so the window is sized after the text is set.
    adjustSize();
}

void PageJournalSwitchDialog::setJournal(bool on)
{
    cbJourn->setChecked(on);
}

bool PageJournalSwitchDialog::journal() const
{
    return cbJourn->isChecked();
}

QString PageJournalSwitchDialog::panelCaption() const
{
    return pnlTop->text();
}

void PageJournalSwitchDialog::btnYesClick()
{
    // The check box state is stored as 1 or 0. Unlike the caption and picture dialogs, this one
    // closes without having the card reopen its pages.
    db::Query q(session::connection(), QStringLiteral("update PageName set bitJourn = :@bitJourn where id = :@id"));
    q.setParam(QStringLiteral("bitJourn"), cbJourn->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("id"), m_id);
    q.execSQL();
    accept();
}
