/*
 * Lets the user choose a picture column of the contacts and places an element bound to it on the
 * card in design mode. newImageSql replaces an earlier instance, stores the click point, has
 * prepareOnShow load the columns and runs the dialog modally if at least one was found. A combo
 * entry pairs the caption the user sees with the trimmed column name, and btnSaveClick hands that
 * name to placeElement.
 */
#include "design/NewSqlImageElementDialog.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "shell/Session.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NewSqlImageElementDialog::NewSqlImageElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewImageSql", QStringLiteral("Новый рисунок"), 403, 100);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Поле"), this);
    label->setObjectName(QStringLiteral("Label1"));
    dbCombo = new QComboBox(this);
    dbCombo->setObjectName(QStringLiteral("dbCombo"));
    row->addWidget(label);
    row->addWidget(dbCombo, 1);
    lay->addLayout(row);
    const auto b = finishFrame(lay, {"btnSave", QStringLiteral("Создать")}, {"Button1", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &NewSqlImageElementDialog::btnSaveClick);
}

void NewSqlImageElementDialog::newImageSql(ContactCardWindow* card, QPoint at)
{
    // Removing the earlier instance first means the column list is read again for this opening;
    // with no instance, deleting null does nothing.
    delete NewSqlImageElementDialog::instance();
    QPointer<NewSqlImageElementDialog> dlg = new NewSqlImageElementDialog(card, card);
    dlg->m_at = at;
    bool any = false;
    showingDbError([&] { any = dlg->prepareOnShow(); });
    // The QPointer turns null if the dialog was destroyed during loading, so this check comes
    // before any further use.
    if (!dlg)
        return;
    if (any) {
        dlg->exec();
        return;
    }
    // No picture column: the tools are released and the user learns where
    // such a column is made.
    dlg->reject();
    shared::showMessage(QStringLiteral("Не найдено ни одного поля типа \"файл\".\r\n"
                                       "Сначала заведите такое поле через \"Администрирование - Поля базы - Создание полей\"."));
}

bool NewSqlImageElementDialog::prepareOnShow()
{
    // Picture columns of Contacts, by the type names the designer compares.
    db::Query q(session::connection(),
                QStringLiteral("select f.id, f.Field, f.Field_Name from Field_Name f "
                               "where lower(btrim(f.Field)) in (select t.Field from ContactColumnXType() t where t.xtype = 34) "
                               "order by f.Field_Name, f.id"));
    q.open();
    dbCombo->clear();
    for (q.first(); !q.eof(); q.next())
        dbCombo->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                         q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    // An empty list leaves the index at -1, which btnSaveClick takes as nothing to place.
    dbCombo->setCurrentIndex(dbCombo->count() > 0 ? 0 : -1);
    return dbCombo->count() > 0;
}

void NewSqlImageElementDialog::btnSaveClick()
{
    if (dbCombo->currentIndex() < 0)
        return;
    placeElement(QStringLiteral("SqlImage"), dbCombo->currentData().toString());
}
