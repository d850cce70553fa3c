// "Удаление закладки": retiring pages.
#include "design/DeletePageDialog.h"

#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "design/PageEditorDialogs.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QVBoxLayout>

DeletePageDialog::DeletePageDialog(QWidget* parent) : DesignDialog(parent)
{
    // The window's place is kept under this object name, so it must be set before
    // restoreWindowPlace at the end of the constructor.
    setObjectName(QStringLiteral("frmDeletePages"));
    setWindowTitle(QStringLiteral("Удаление закладки"));
    auto* lay = new QVBoxLayout(this);
    clBox = new CheckedList(QStringLiteral("clBox"), this);
    lay->addWidget(clBox, 1);
    // The click handler runs through report(), so bbAppleClick can let a database failure escape.
    designkit::addReportingButtons(this, lay, {"bbApple", QStringLiteral("Удалить")}, {"bbClose", QStringLiteral("Выход")},
                                   designkit::ButtonRow::Apart, [this] { bbAppleClick(); });
    shared::restoreWindowPlace(this);
}

void DeletePageDialog::run()
{
    // A window already open is reused and refilled; when the fill fails, execFilled deletes it and
    // never calls exec.
    designkit::execFilled(designkit::openOnce(DeletePageDialog::instance(), [] { return new DeletePageDialog(mainWindowWidget()); }));
}

void DeletePageDialog::prepareOnShow()
{
    // A null DeletePages counts as not retired; the id settles the order of pages with equal
    // names.
    clBox->fill(QStringLiteral("select id, NameRus as caption from PageName where coalesce(DeletePages, 0) = 0 "
                               "order by NameRus, id"),
                {});
}

void DeletePageDialog::bbAppleClick()
{
    db::Connection& cn = session::connection();
    for (const auto& page : clBox->ticked()) {
        db::Query table(cn, QStringLiteral("select lower(btrim(Name)) as name from PageName where id = :@id"));
        table.setParam(QStringLiteral("id"), page.first);
        table.open();
        const QString name = table.fieldByName(QStringLiteral("name")).toString();
        // A page's table may not exist, and selecting from it would then fail. to_regclass gives
        // null for an unknown name, so T is 0, the row check is skipped and the page is retired
        // without a question.
        db::Query rows(cn, QStringLiteral("select case when to_regclass(quote_ident(:@t)) is null then 0 else 1 end as T"));
        rows.setParam(QStringLiteral("t"), name);
        rows.open();
        bool filled = false;
        if (rows.fieldByName(QStringLiteral("T")).toInt() == 1) {
            db::Query count(cn, QStringLiteral("select exists (select 1 from %1) as Kol").arg(db::Connection::quoteIdent(name)));
            count.open();
            filled = count.flag(QStringLiteral("Kol"));
        }
        // Any answer but OK keeps this page only; the loop goes on with the next ticked one.
        if (filled
            && askUser(QStringLiteral("Внимание! Закладка '") + page.second
                                  + QStringLiteral("' содержит информацию. Удалить закладку?"),
                              MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление"))
                != Answer::Ok)
            continue;
        // Only the flag changes. The page then drops out of the list, since prepareOnShow selects
        // rows where it is 0 or null.
        db::Query retire(cn, QStringLiteral("update PageName set DeletePages = 1 where id = :@id"));
        retire.setParam(QStringLiteral("id"), page.first);
        retire.execSQL();
    }
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
    // Also reached when nothing was ticked or every question was refused. A database error above
    // leaves the method earlier, and the dialog stays open.
    accept();
}
