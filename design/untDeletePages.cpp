// "Удаление закладки": retiring pages.
#include "design/untDeletePages.h"

#include "card/untContacts.h"
#include "design/Log.h"
#include "design/untEditPagesWindows.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untDialogs.h"
#include "shell/untMain.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Retires the ticked pages by setting a flag on their PageName rows, leaving the page tables
// untouched. Execute reuses the window held in this pointer or makes a new one, fills its
// checklist through FormShow and runs it modally. The delete button leads to bbAppleClick, which
// asks about pages that hold rows, marks the agreed ones, has the contact window reopen its pages
// and closes the dialog. The constructor sets this pointer and the destructor clears it, which is
// what lets Execute test it.
TfrmDeletePages* frmDeletePages = nullptr;

TfrmDeletePages::TfrmDeletePages(QWidget* parent) : QDialog(parent)
{
    frmDeletePages = this;
    setObjectName(QStringLiteral("frmDeletePages"));
    setWindowTitle(QStringLiteral("Удаление закладки"));
    auto* lay = new QVBoxLayout(this);
    clBox = new TCheckedList(QStringLiteral("clBox"), this);
    lay->addWidget(clBox, 1);
    auto* buttons = new QHBoxLayout;
    auto* bbApple = new QPushButton(QStringLiteral("Удалить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    auto* bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbApple);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(bbApple, &QPushButton::clicked, this, [this] {
        try {
            bbAppleClick();
        } catch (const db::DbError& e) {
            // A lost connection is passed on to the caller. Other database errors are logged and
            // shown, and the dialog stays open because accept() was not reached.
            if (e.connectionLost())
                throw;
            logDbError(lcDesign(), e, Q_FUNC_INFO);
            TDMFunction::ZOTShowMessage(e.message());
        }
    });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmDeletePages::~TfrmDeletePages()
{
    if (frmDeletePages == this)
        frmDeletePages = nullptr;
}

void TfrmDeletePages::done(int r)
{
    // Accepting, rejecting and closing a dialog all end in done(), so the window settings loaded
    // by the constructor are saved on each of these ways out.
    TDMFunction::wRegFormSave(this);
    QDialog::done(r);
}

void TfrmDeletePages::Execute()
{
    if (!frmDeletePages) {
        auto* w = new TfrmDeletePages(frmMain);
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The constructor has stored the new window in the global, so this line serves both the new
    // and the reused window.
    TfrmDeletePages* w = frmDeletePages;
    try {
        w->FormShow();
    } catch (const db::DbError& e) {
        logDbError(lcDesign(), e, Q_FUNC_INFO);
        TDMFunction::ZOTShowMessage(e.message());
        // The window was not run, so no close will free it. The destructor also resets the global,
        // and the next Execute starts afresh.
        delete w;
        return;
    }
    w->exec();
}

void TfrmDeletePages::FormShow()
{
    clBox->fill(QStringLiteral("select id, NameRus as caption from PageName where coalesce(DeletePages, 0) = 0 "
                               "order by NameRus, id"),
                {});
}

// Handles the ticked pages one by one as pairs of id and caption. With nothing ticked it still
// refreshes the card and closes.
void TfrmDeletePages::bbAppleClick()
{
    db::Connection& cn = session::connection();
    for (const auto& page : clBox->ticked()) {
        db::Query table(cn, QStringLiteral("select lower(btrim(Name)) as name from PageName where id = :@id"));
        table.setParam(QStringLiteral("id"), page.first);
        table.open();
        const QString name = table.fieldByName(QStringLiteral("name")).toString();
        // to_regclass yields NULL for a missing table instead of an error, so a page without a
        // table counts as empty and is retired without a question.
        db::Query rows(cn, QStringLiteral("select case when to_regclass(quote_ident(:@t)) is null then 0 else 1 end as T"));
        rows.setParam(QStringLiteral("t"), name);
        rows.open();
        bool filled = false;
        if (rows.fieldByName(QStringLiteral("T")).toInt() == 1) {
            // exists stops at the first row found; the number of rows does not matter here.
            db::Query count(cn, QStringLiteral("select exists (select 1 from %1) as Kol").arg(db::Connection::quoteIdent(name)));
            count.open();
            filled = count.flag(QStringLiteral("Kol"));
        }
        // The question is put only for a filled page, and any answer but OK skips that page while
        // the loop goes on with the others.
        if (filled
            && ShowMessageDlg(QStringLiteral("Внимание! Закладка '") + page.second
                                  + QStringLiteral("' содержит информацию. Удалить закладку?"),
                              mtConfirmation, mbOK | mbCancel, QStringLiteral("Удаление"))
                != mrOk)
            continue;
        db::Query retire(cn, QStringLiteral("update PageName set DeletePages = 1 where id = :@id"));
        retire.setParam(QStringLiteral("id"), page.first);
        retire.execSQL();
    }
    swallow(lcDesign(), [] { TfrmContacts::ReopenAllPages(); });
    accept();
}
