/*
 * Shows one contact's journal entries for a range of dates in a modal dialog. Execute sets the
 * contact and runs the dialog, showEvent triggers the first load, and the refresh button repeats
 * it through bbAppleClick. Window size, dates and grid layout are kept in the registry under one
 * key: closeEvent writes them, the constructor reads size and dates, and the layout waits for the
 * first load because the grid has no columns before it.
 */
#include "tasks/workflow/untJournTake.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "tasks/Log.h"
#include "tasks/TaskGrid.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

// The current dialog, or null. The constructor sets it and the destructor clears it, so Execute
// can tell whether a new one is needed.
TfrmJournTake* frmJournTake = nullptr;

namespace {

const QString kJournTakeKey = QStringLiteral("frmJournTake");

// A stored size, written with its default when missing or not a number.
int journStoredSize(Registry& reg, const QString& name, int fallback)
{
    bool ok = false;
    const int v = reg.readString(name).toInt(&ok);
    // Zero and negative sizes are refused as well: a stored "0" or "abc" is replaced by the
    // default, both in the result and in the registry.
    if (ok && v > 0)
        return v;
    reg.writeString(name, QString::number(fallback));
    return fallback;
}

// A stored date, written with its default when missing or not a date.
QDate journStoredDate(Registry& reg, const QString& name, const QDate& fallback)
{
    // The format must stay the same as the one closeEvent writes, or every stored date would be
    // rejected and overwritten with its default.
    const QDate d = QDate::fromString(reg.readString(name), QStringLiteral("dd.MM.yyyy"));
    if (d.isValid())
        return d;
    reg.writeString(name, fallback.toString(QStringLiteral("dd.MM.yyyy")));
    return fallback;
}

} // namespace

TfrmJournTake::TfrmJournTake(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    frmJournTake = this;
    setObjectName(QStringLiteral("frmJournTake"));
    setWindowTitle(QStringLiteral("Журнал работы с контактом"));
    // With this attribute exec() deletes the dialog once it has finished, so neither the dialog
    // nor its widgets may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    gridForContacts = new TGridView(this);
    gridForContacts->setObjectName(QStringLiteral("gridForContacts"));
    gridForContacts->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    qryJournTask = new TTaskGridModel(this);
    qryJournTask->setCaption(QStringLiteral("old_value"), QStringLiteral("Старое значение"));
    qryJournTask->setCaption(QStringLiteral("new_value"), QStringLiteral("Новое значение"));
    qryJournTask->setCaption(QStringLiteral("operation"), QStringLiteral("Операция"));
    qryJournTask->setCaption(QStringLiteral("date_operation"), QStringLiteral("Дата операции"));
    qryJournTask->setCaption(QStringLiteral("name"), QStringLiteral("Пользователь"));
    gridForContacts->setModel(qryJournTask);
    lay->addWidget(gridForContacts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("c"), this));
    deBegin = new QDateEdit(this);
    deBegin->setObjectName(QStringLiteral("deBegin"));
    deBegin->setCalendarPopup(true);
    deBegin->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    bottom->addWidget(deBegin);
    bottom->addWidget(new QLabel(QStringLiteral("по"), this));
    deEnd = new QDateEdit(this);
    deEnd->setObjectName(QStringLiteral("deEnd"));
    deEnd->setCalendarPopup(true);
    deEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    bottom->addWidget(deEnd);
    bbApple = new QPushButton(QStringLiteral("Обновить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    bottom->addWidget(bbApple);
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Выход"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnClose);
    lay->addLayout(bottom);
    connect(bbApple, &QPushButton::clicked, this, [this] { bbAppleClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    Registry reg(kJournTakeKey);
    resize(journStoredSize(reg, QStringLiteral("WidthForm"), 600), journStoredSize(reg, QStringLiteral("HeightForm"), 310));
    const QDate today = QDate::currentDate();
    // With nothing stored the range runs from 30 days back to tomorrow: on 15 March 2024 that is
    // 14 February to 16 March.
    deBegin->setDate(journStoredDate(reg, QStringLiteral("deBeginText"), today.addDays(-30)));
    deEnd->setDate(journStoredDate(reg, QStringLiteral("deEndText"), today.addDays(1)));
}

TfrmJournTake::~TfrmJournTake()
{
    // Clears the pointer only if it still refers to this dialog, so destroying an older one does
    // not lose a newer one.
    if (frmJournTake == this)
        frmJournTake = nullptr;
}

// The constructor stores the new dialog in frmJournTake, so the result of new is not needed. If a
// dialog already exists, parent is ignored.
void TfrmJournTake::Execute(qint64 contactId, QWidget* parent)
{
    if (!frmJournTake)
        new TfrmJournTake(parent);
    // Must be set before exec(), because showing the dialog runs the query with this id.
    frmJournTake->ContactId = contactId;
    frmJournTake->exec();
}

void TfrmJournTake::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Only a show made by the program loads the journal.
    if (!e->spontaneous())
        bbAppleClick();
}

void TfrmJournTake::closeEvent(QCloseEvent* e)
{
    Registry reg(kJournTakeKey);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    reg.writeString(QStringLiteral("deBeginText"), deBegin->date().toString(QStringLiteral("dd.MM.yyyy")));
    reg.writeString(QStringLiteral("deEndText"), deEnd->date().toString(QStringLiteral("dd.MM.yyyy")));
    // Columns appear with the first result; without them there is no layout to store.
    if (qryJournTask->columnCount() > 0)
        gridForContacts->saveLayout(kJournTakeKey);
    QDialog::closeEvent(e);
}

void TfrmJournTake::bbAppleClick()
{
    db::Query q(session::connection(), QStringLiteral(
        "select j.id, j.id_contacts, j.old_value, j.new_value, j.operation, j.date_operation, u.name "
        "from journal_task j join tUser u on u.id_user = j.id_user "
        "where j.id_contacts=:@id_contacts and j.date_operation >= :@DateBegin and j.date_operation <= :@DateEnd "
        "order by j.date_operation, j.id"));
    q.setParam(QStringLiteral("id_contacts"), ContactId);
    q.setParam(QStringLiteral("DateBegin"), QDateTime(deBegin->date(), QTime(0, 0)));
    q.setParam(QStringLiteral("DateEnd"), QDateTime(deEnd->date().addDays(1), QTime(0, 0)));
    q.open();
    // Must be noted before setResult, which brings in the columns.
    const bool first = qryJournTask->columnCount() == 0;
    gridForContacts->gridModel()->beginUpdate();
    qryJournTask->setResult(q.result());
    gridForContacts->gridModel()->endUpdate();
    // Done on the first load only, so a refresh keeps the column changes the user has made since.
    // The stored layout is applied after the id columns are hidden.
    if (first) {
        for (const char* hidden : {"id", "id_contacts"})
            if (const int c = qryJournTask->columnIndex(QString::fromLatin1(hidden)); c >= 0)
                gridForContacts->setColumnVisible(c, false);
        gridForContacts->restoreLayout(kJournTakeKey);
    }
}
