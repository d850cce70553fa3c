// "Создание нового поля": a new contact field of a chosen type.
#include "design/NewFieldDialog.h"

#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

// The type list starts empty and is loaded by fillTypes, so the window is of use only after
// prepareOnShow. cbGuide stays hidden: bbYesClick ticks it from the chosen type, not the user.
NewFieldDialog::NewFieldDialog(QWidget* parent) : DesignDialog(parent)
{
    setObjectName(QStringLiteral("frmNewColumn"));
    setWindowTitle(QStringLiteral("Создание нового поля"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edNewFieldName = new QLineEdit(this);
    edNewFieldName->setObjectName(QStringLiteral("edNewFieldName"));
    edNewFieldName->setMaxLength(250);
    form->addRow(QStringLiteral("Наименование"), edNewFieldName);
    pickEdit = new QComboBox(this);
    pickEdit->setObjectName(QStringLiteral("PickEdit"));
    form->addRow(QStringLiteral("Тип данных"), pickEdit);
    lay->addLayout(form);
    cbGuide = new QCheckBox(QStringLiteral("Использовать как справочник"), this);
    cbGuide->setObjectName(QStringLiteral("cbGuide"));
    cbGuide->setVisible(false);
    lay->addWidget(cbGuide);
    const auto b = designkit::addReportingButtons(this, lay, {"bbYes", QStringLiteral("Сохранить")},
                                                  {"bbClose", QStringLiteral("Отмена")}, designkit::ButtonRow::AtRight,
                                                  [this] { bbYesClick(); });
    bbYes = b.ok;
    bbClose = b.cancel;
    shared::restoreWindowPlace(this);
}

void NewFieldDialog::run()
{
    designkit::execFilled(designkit::openOnce(NewFieldDialog::instance(), [] { return new NewFieldDialog(mainWindowWidget()); }));
}

// Runs the type update before fillTypes reads field_type. Rows holding 'GuiIm' become 'bigint';
// the list leaves both words out, so the update doesn't change what the user is offered.
void NewFieldDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    cn.exec(QStringLiteral("update field_type set Field_Type_Sql = 'bigint' where Field_Type_Sql = 'GuiIm'"));
    fillTypes();
    edNewFieldName->setFocus();
}

// Rebuilds m_types first and then the combo box from it, in the same order, so that a combo index
// is also an index into m_types. bbYesClick relies on this: an entry added to or sorted in the
// combo box alone would make it save another type than the one shown.
void NewFieldDialog::fillTypes()
{
    db::Connection& cn = session::connection();
    // The guide, the work schedules and the users are offered once each: the
    // two special guides only while no field stands for them.
    // A catalogue without the guide type ("1") gets it.
    db::Query q(cn, QStringLiteral(
                        "select Field_Type_Sql, Field_Type_Name from (select id, btrim(Field_Type_Sql) as Field_Type_Sql, "
                        "Field_Type_Name from field_type union all select null, '1', 'справочник' where not exists "
                        "(select 1 from field_type where btrim(Field_Type_Sql) = '1')) t "
                        "where coalesce(Field_Type_Sql, '') not in ('text', 'link', 'bigint', 'GuiIm') order by id nulls last"));
    // The added guide row has a null id, so "nulls last" puts it after the stored types. Type
    // words are trimmed in SQL because they are compared whole: a stored ' 1 ' counts as '1' and
    // keeps the extra row out.
    q.open();
    m_types.clear();
    for (q.first(); !q.eof(); q.next())
        m_types << TypeEntry{q.fieldByName(QStringLiteral("Field_Type_Sql")).toString().trimmed(),
                             q.fieldByName(QStringLiteral("Field_Type_Name")).toString()};
    db::Query special(cn, QStringLiteral(
                              "select (select count(*) from Field_Name where AdvancedNameGuide = 'MultiGuideSheduler') "
                              "as SH, (select count(*) from Field_Name where AdvancedNameGuide = 'tUser') as US"));
    special.open();
    // With SH = 1 and US = 0 the list gets "3" but not "2". The counts are taken anew after each
    // save, so a special guide leaves the list once its field exists.
    if (special.fieldByName(QStringLiteral("SH")).toInt() == 0)
        m_types << TypeEntry{QStringLiteral("2"), QStringLiteral("Расписание работы")};
    if (special.fieldByName(QStringLiteral("US")).toInt() == 0)
        m_types << TypeEntry{QStringLiteral("3"), QStringLiteral("Пользователи")};
    pickEdit->clear();
    for (const TypeEntry& t : m_types)
        pickEdit->addItem(t.name);
    // At least one row is asked for even when no type was found; the index is then -1, and
    // bbYesClick returns at once without a message.
    pickEdit->setMaxVisibleItems(qMax(1, int(m_types.size())));
    pickEdit->setCurrentIndex(m_types.isEmpty() ? -1 : 0);
}

void NewFieldDialog::bbYesClick()
{
    const int index = pickEdit->currentIndex();
    if (index < 0 || index >= m_types.size())
        return;
    // The chosen word drives everything below. For "2", guide is true, advanced is
    // "MultiGuideSheduler", and the call gets component Edit, type "1" and Guide 1. For "datetime"
    // it gets component DateEdit, type datetime, Guide 0 and no advanced name.
    const QString s = m_types[index].sql;
    const bool guide = s == QLatin1String("1") || s == QLatin1String("2") || s == QLatin1String("3");
    cbGuide->setChecked(guide);
    const QString caption = edNewFieldName->text().trimmed();
    if (caption.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы не внесли наименование поля."));
        edNewFieldName->setFocus(Qt::OtherFocusReason);   // where the name is missing
        return;
    }
    const bool date = s.compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0;
    const QString advanced = s == QLatin1String("2")   ? QStringLiteral("MultiGuideSheduler")
                             : s == QLatin1String("3") ? QStringLiteral("tUser")
                                                       : QString();
    db::Connection& cn = session::connection();
    {
        // The caption test, the column limit, the column and the special
        // guide's values: one transaction.
        db::Transaction t(cn);
        db::Query add(cn, QStringLiteral("select RealName from NewContactField(:@Component, :@FieldName, "
                                         ":@TypeNewField, :@Guide::smallint, :@id_user, :@Advanced)"));
        add.setParam(QStringLiteral("Component"), date ? QStringLiteral("DateEdit") : QStringLiteral("Edit"));
        add.setParam(QStringLiteral("FieldName"), caption);
        add.setParam(QStringLiteral("TypeNewField"), date ? QStringLiteral("datetime") : guide ? QStringLiteral("1") : s);
        add.setParam(QStringLiteral("Guide"), guide && !date ? 1 : 0);
        add.setParam(QStringLiteral("id_user"), currentUserId);
        add.setParam(QStringLiteral("Advanced"), advanced);
        add.open();
        // Must stay before the commit: fillSpecialGuide works on the same session connection, so
        // its rows are kept or dropped together with the new field. It looks the field up by its
        // advanced name, so the field has to be created first.
        if (!advanced.isEmpty())
            fillSpecialGuide(advanced);
        t.commit();
    }
    shared::showMessage(QStringLiteral("Создано новое поле.\rБез определения прав доступа доступно только "
                                               "администраторам системы."));
    fillTypes();
    edNewFieldName->clear();
    edNewFieldName->setFocus();
}

void NewFieldDialog::fillSpecialGuide(const QString& source)
{
    db::Connection& cn = session::connection();
    // With several guide fields for one source, the one with the lowest id is filled; with none,
    // nothing is written and no error is raised.
    db::Query field(cn, QStringLiteral("select Field, Field_Name from Field_Name where Guide = 1 and "
                                       "AdvancedNameGuide = :@source order by id limit 1"));
    field.setParam(QStringLiteral("source"), source);
    field.open();
    if (field.isEmpty())
        return;
    const QString key = field.fieldByName(QStringLiteral("Field")).toString().trimmed();
    const QString caption = field.fieldByName(QStringLiteral("Field_Name")).toString();
    // Users are matched by name, over all fields that stand for the users, so a repeated run adds
    // only names not there yet. A null in the "delete" column counts as live.
    if (source == QLatin1String("tUser")) {
        // Every live user not yet a value of the guide.
        db::Query add(cn, QStringLiteral(
                              "insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq) "
                              "select :@key, u.name, 'varchar', 0, :@caption, 0 from tUser u "
                              "where coalesce(u.\"delete\", 0) <> 1 and not exists (select 1 from MultiGuide m "
                              "where m.Value = u.name and m.FieldName in (select f.Field from Field_Name f "
                              "where f.AdvancedNameGuide = 'tUser')) order by u.id_user"));
        add.setParam(QStringLiteral("key"), key);
        add.setParam(QStringLiteral("caption"), caption);
        add.execSQL();
        return;
    }
    // Every live work schedule not linked to a guide value gets one, and the
    // schedule is linked back to it.
    db::Query add(cn, QStringLiteral(
                          "with s as (select id, Value as name from MultiGuideSheduler where coalesce(bitDelete, 0) <> 1 "
                          "and (id_MultiGuide is null or id_MultiGuide not in (select id from MultiGuide))), "
                          "v as (select s.id as sid, nextval(pg_get_serial_sequence('multiguide', 'id'))::integer "
                          "as gid, s.name from s), "
                          "ins as (insert into MultiGuide (id, FieldName, Value, TypeName, id_parent, PageSpravName, "
                          "CheckUniq) select v.gid, :@key, v.name, 'varchar', 0, :@caption, 0 from v) "
                          "update MultiGuideSheduler m set id_MultiGuide = v.gid from v where m.id = v.sid"));
    // The statement takes each schedule with no link, or with a link to a guide value that is
    // gone, and draws the new ids first, in v. The insert and the update both read v, so they
    // agree on them: schedule 7 given id 120 gets MultiGuide row 120 and id_MultiGuide 120.
    // PostgreSQL runs the insert part even though nothing selects from it.
    add.setParam(QStringLiteral("key"), key);
    add.setParam(QStringLiteral("caption"), caption);
    add.execSQL();
}
