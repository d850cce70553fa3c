// "Удаление полей ": deleting contact fields.
#include "design/DeleteFieldsDialog.h"

#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "platform/db/Query.h"
#include "shell/Swallow.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QListWidget>
#include <QVBoxLayout>

DeleteFieldsDialog::DeleteFieldsDialog(QWidget* parent) : DesignDialog(parent)
{
    setObjectName(QStringLiteral("frmDeleteColumn"));
    setWindowTitle(QStringLiteral("Удаление полей "));
    auto* lay = new QVBoxLayout(this);
    clBox = new QListWidget(this);
    clBox->setObjectName(QStringLiteral("clBox"));
    lay->addWidget(clBox, 1);
    const auto b = designkit::addReportingButtons(this, lay, {"bbApple", QStringLiteral("Удалить")},
                                                  {"bbClose", QStringLiteral("Отмена")}, designkit::ButtonRow::AtRight,
                                                  [this] { bbAppleClick(); });
    bbApple = b.ok;
    bbClose = b.cancel;
    shared::restoreWindowPlace(this);
}

void DeleteFieldsDialog::run()
{
    designkit::execFilled(designkit::openOnce(DeleteFieldsDialog::instance(), [] { return new DeleteFieldsDialog(mainWindowWidget()); }));
}

// Fills the list anew, with every field unticked. A row keeps only its caption, so the caption is
// what deleteOne later uses to find the field.
void DeleteFieldsDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELDANDGUIDE :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    clBox->clear();
    for (q.first(); !q.eof(); q.next()) {
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("Field_name")).toString(), clBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Ticks or unticks every row whose text equals the caption exactly; an unknown caption changes
// nothing.
void DeleteFieldsDialog::setTicked(const QString& caption, bool on)
{
    for (int i = 0; i < clBox->count(); ++i)
        if (clBox->item(i)->text() == caption)
            clBox->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Returns false when no field has the caption, when the user declines the task question or when
// the database refuses, and true only after the commit. The lookup ignores case and trailing
// blanks, so "Phone " finds "phone", but leading blanks count.
bool DeleteFieldsDialog::deleteOne(const QString& caption)
{
    db::Connection& cn = session::connection();
    db::Query field(cn, QStringLiteral("select btrim(Field) as Field from Field_Name "
                                       "where lower(rtrim(Field_Name)) = lower(rtrim(:@FieldName)) order by id limit 1"));
    field.setParam(QStringLiteral("FieldName"), caption);
    field.open();
    if (field.isEmpty())
        return false;
    const QString eng = field.fieldByName(QStringLiteral("Field")).toString();
    // One linked task is enough to ask. With tasks of users 3 and 7, the question names only user
    // 3, the lowest id.
    db::Query tasks(cn, QStringLiteral("select tu.name from tFieldsForTask tf join tUser tu on tu.id_user = tf.id_user "
                                       "where lower(btrim(tf.EngFieldName)) = lower(:@Eng) order by tf.id_user limit 1"));
    tasks.setParam(QStringLiteral("Eng"), eng);
    tasks.open();
    if (!tasks.isEmpty()) {
        const QString question = QStringLiteral("Поле ") + caption + QStringLiteral(" связано с задачами пользователя ")
            + tasks.fieldByName(QStringLiteral("name")).toString()
            + QStringLiteral(". Вы уверены, что желаете его удалить?");
        if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление")) != Answer::Ok)
            return false;
    }
    try {
        // The references and the field go together: a failing drop leaves
        // the field and every reference to it as they were.
        db::Transaction t(cn);
        // "set local" ends with the transaction, so the session's own timeout comes back by
        // itself. A lock not obtained within 3 seconds raises 55P03, which has its own message
        // below.
        cn.exec(QStringLiteral("set local lock_timeout = '3s'"));
        // Rows that refer to the field are kept and pointed at id_contacts instead of being
        // deleted.
        for (const char* sql : {"update tFieldsForTask set EngFieldName = 'id_contacts' "
                                "where lower(btrim(EngFieldName)) = lower(:@Eng)",
                                "update Field_AppearName set field_name_eng = 'id_contacts' "
                                "where lower(btrim(field_name_eng)) = lower(:@Eng)"}) {
            db::Query q(cn, QString::fromUtf8(sql));
            q.setParam(QStringLiteral("Eng"), eng);
            q.execSQL();
        }
        // The procedure is given the caption, while the updates above use the column name.
        db::Query drop(cn, QStringLiteral("exec DeleteColumn :@FieldName"));
        drop.setParam(QStringLiteral("FieldName"), caption);
        drop.execSQL();
        t.commit();
    } catch (const db::DbError& e) {
        // Rethrown so that a lost connection also ends the loop in bbAppleClick, rather than
        // bringing up a message for each remaining field.
        if (e.connectionLost())
            throw;
        logDbError(lcDesign(), e, Q_FUNC_INFO);
        shared::showMessage(
            e.sqlState() == QLatin1String("55P03")
                ? QStringLiteral("С контактами сейчас работают другие пользователи. Поле \"") + caption
                      + QStringLiteral("\" не удалено, повторите попытку позже.")
                : QStringLiteral("Поле \"") + caption + QStringLiteral("\" не удалено: ") + shared::dbErrorText(e));
        return false;
    }
    // Reached only after the commit, so a failed deletion leaves the title field alone. The
    // replacement is the same id_contacts the stored references were given.
    if (titleField.compare(eng, Qt::CaseInsensitive) == 0)
        titleField = QStringLiteral("id_contacts");
    return true;
}

// Confirms once for all ticked fields, then deletes them one by one. Declining returns with the
// window still open and the ticks in place.
void DeleteFieldsDialog::bbAppleClick()
{
    ContactCardWindow::freeCard(true);
    QStringList ticked;
    for (int i = 0; i < clBox->count(); ++i)
        if (clBox->item(i)->checkState() == Qt::Checked)
            ticked << clBox->item(i)->text();
    // With nothing ticked there is no question; the loop does nothing and the window closes as
    // after a deletion.
    if (!ticked.isEmpty()
        && askUser(QStringLiteral("Внимание! Удаляемые поля могут быть задействованы в отчетах, фильтрах и "
                                         "шаблонах других пользователей системы . Вы уверены в выбранном действии?"),
                          MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление"))
            != Answer::Ok)
        return;
    // Each field has its own transaction and the result is not looked at, so one failure does not
    // stop the rest. If the second of three is locked, the first and third still go and the second
    // is reported.
    for (const QString& caption : ticked)
        deleteOne(caption);
    // Done once after the whole loop, not per field, and also when nothing was deleted.
    if (mainWindow())
        mainWindow()->restructureTable();
    accept();
}
