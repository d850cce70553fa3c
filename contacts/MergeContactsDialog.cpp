/*
 * Hands everything recorded under one contact over to another by rewriting id_contacts in the page
 * tables and the history. The contact records themselves are neither changed nor deleted. run
 * fills both lists through prepareOnShow and shows the window modally; bbSaveClick reads the two
 * numbers with chosenNumber, checks them with checkNid, asks for confirmation and then moves the
 * rows in one transaction.
 */
#include "contacts/MergeContactsDialog.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "shell/CardServices.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

MergeContactsDialog::MergeContactsDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmPumpPage"));
    setWindowTitle(QStringLiteral("Объединение контактов"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbSourche = new QComboBox(this);
    cbSourche->setObjectName(QStringLiteral("cbSourche"));
    // Editable so that a number can be typed. The text is what gets evaluated, not the selected
    // index.
    cbSourche->setEditable(true);
    cbDestination = new QComboBox(this);
    cbDestination->setObjectName(QStringLiteral("cbDestination"));
    cbDestination->setEditable(true);
    form->addRow(QStringLiteral("Контакт-источник: "), cbSourche);
    form->addRow(QStringLiteral("Контакт-приемник:"), cbDestination);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    // Must follow the filling of the layout, since sizeHint depends on it. The width is at least
    // 320 and the height is the hint's own: 250 by 110 becomes 320 by 110.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
    shared::restoreWindowPlace(this);
}

void MergeContactsDialog::run()
{
    MergeContactsDialog* window = MergeContactsDialog::instance();
    if (!window)
        window = new MergeContactsDialog(mainWindowWidget());
    window->prepareOnShow();
    // The dialog is deleted on return from exec because of WA_DeleteOnClose, so nothing may touch
    // window afterwards.
    window->exec();
}

void MergeContactsDialog::prepareOnShow()
{
    // Each contact reads with its name; the number leads, so that typing it
    // still finds the contact.
    db::Connection& cn = mainWindow()->connection();
    // The title expression is SQL text built for the alias c, so the alias in the query and in the
    // call must stay the same.
    db::Query q(cn, QStringLiteral("select c.id_contacts, %1 as title from Contacts c order by c.id_contacts")
                        .arg(shared::contactTitleExpression(cn, QStringLiteral("c"))));
    q.open();
    QStringList items;
    items.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        const QString number = q.fieldByName(QStringLiteral("id_contacts")).toString();
        // For contact 17 the title "№ 17" gives the item "17", while the title "Office" gives "17
        // — Office". chosenNumber splits at the same separator, so the two must change together.
        const QString title = q.fieldByName(QStringLiteral("title")).toString().trimmed();
        // A contact without a name is its number alone.
        items << (title == QStringLiteral("№ ") + number ? number : number + QStringLiteral(" — ") + title);
    }
    for (QComboBox* box : {cbSourche, cbDestination}) {
        box->clear();
        box->addItems(items);
        // Adding items to an empty box selects the first one. Clearing the choice and the text
        // makes an untouched list fail in chosenNumber instead of silently standing for the first
        // contact.
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
}

// The contact number a list's text starts with (a chosen item, or a typed
// number); `ok` false for any other text.
qint64 MergeContactsDialog::chosenNumber(const QComboBox* box, bool* ok)
{
    QString text = box->currentText().trimmed();
    // Cuts at the first separator, so "17 — Office — North" still gives 17, whatever the title
    // contains.
    if (const int dash = text.indexOf(QStringLiteral(" — ")); dash > 0)
        text = text.left(dash).trimmed();
    // The whole remaining text must be an integer: "17a" and an empty text set ok to false. Zero
    // and negative numbers pass here and are left for checkNid to turn down.
    return text.toLongLong(ok);
}

// A count returns one row even when nothing matches, so the value can be read without testing for
// an empty result.
bool MergeContactsDialog::checkNid(qint64 idContacts)
{
    db::Query q(mainWindow()->connection(),
                QStringLiteral("select count(id_contacts) as KOL  from contacts where id_contacts=:@id_contacts"));
    q.setParam(QStringLiteral("id_contacts"), idContacts);
    q.open();
    return q.fieldByName(QStringLiteral("KOL")).toInt() > 0;
}

// The checks run from cheap to costly: both texts are parsed before the database is asked. Each
// failed check returns with the window still open, so the entry can be corrected.
void MergeContactsDialog::bbSaveClick()
{
    bool okSource = false, okTarget = false;
    const qint64 source = chosenNumber(cbSourche, &okSource);
    if (!okSource) {
        shared::showMessage(QStringLiteral("Неправильный номер-источник: введите целое пложительное число."));
        return;
    }
    const qint64 target = chosenNumber(cbDestination, &okTarget);
    if (!okTarget) {
        shared::showMessage(QStringLiteral("Неправильный номер-приемник: введите целое пложительное число."));
        return;
    }
    if (!checkNid(source)) {
        shared::showMessage(QStringLiteral("Номер-источник отсутствует в базе."));
        return;
    }
    if (!checkNid(target)) {
        shared::showMessage(QStringLiteral("Номер-приемник отсутствует в базе."));
        return;
    }
    if (source == target) {
        shared::showMessage(QStringLiteral("Источник и приемник не должны совпадать."));
        return;
    }
    db::Connection& cn = mainWindow()->connection();
    if (askUser(QStringLiteral("Вы уверены, что желаете перенести закладки и историю контакта %1 в контакт %2?")
                           .arg(shared::contactTitle(cn, source), shared::contactTitle(cn, target)),
                       MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Перенос"))
        != Answer::Ok)
        return;
    // Every page (deleted ones included) whose table is still there, then the
    // history; all or nothing.
    db::Connection& conn = mainWindow()->connection();
    {
        db::Transaction tr(conn);
        // to_regclass gives null for a table that does not exist, which drops page names without a
        // table; an update on one would fail and spoil the whole transaction. quote_ident lets
        // names with blanks or other special characters through that test.
        db::Query pages(conn, QStringLiteral("select lower(trim(Name)) as Name from pagename "
                                             "where to_regclass(quote_ident(lower(trim(Name)))) is not null order by id"));
        pages.open();
        QStringList tables;
        for (pages.first(); !pages.eof(); pages.next())
            tables << pages.fieldByName(QStringLiteral("Name")).toString();
        // Added without the existence test, so this table has to be there.
        tables << QStringLiteral("historycontacts");
        for (const QString& table : tables) {
            // A table name cannot be a bound parameter, so it is quoted into the text. With source
            // 12 and target 30, rows holding 12 get 30 and the target's own rows stay as they are.
            // Every listed table needs an id_contacts column. A page name listed twice does no
            // harm, as the second update finds nothing left to move.
            db::Query move(conn, QStringLiteral("update %1 set id_contacts=:@target where id_contacts=:@source")
                                     .arg(db::Connection::quoteIdent(table)));
            move.setParam(QStringLiteral("target"), target);
            move.setParam(QStringLiteral("source"), source);
            move.execSQL();
        }
        tr.commit();
    }
    shared::showMessage(QStringLiteral("Закладки и история контакта ") + shared::contactTitle(cn, source)
                                + QStringLiteral(" перенесены в ") + shared::contactTitle(cn, target));
    close();
}

// Save, cancel and the window's close button all end up here, since QDialog turns a close into a
// reject, so the position is stored whichever way the window goes.
void MergeContactsDialog::done(int r)
{
    shared::saveWindowPlace(this);
    QDialog::done(r);
}
