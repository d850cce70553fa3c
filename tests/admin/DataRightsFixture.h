#pragma once

// The ordinary login of the data-rights tests: a restricted CRM user whose
// role has a closed folder, a read-only page and field and a hidden field.
#include "tests/admin/AdminFixture.h"

#include "platform/db/DbError.h"
#include "card/PageFiles.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/ChatPresence.h"
#include "sql/installer/SchemaInstaller.h"
#include "shell/LoginCore.h"
#include "shell/UpdateCheckScheduleDialog.h"
#include "shell/NewVersionDialog.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QToolBar>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

const QString kReadOnly = QStringLiteral("Вам запрещено редактирование этого поля.");
const QString kTimeOver = QStringLiteral("Время заданное администратором для редактирования этой записи истекло.");
const QString kReadOnlyContact = QStringLiteral("Контакт только для чтения.");

class DataRightsTest : public AdminTest {
protected:
    void SetUp() override
    {
        AdminTest::SetUp();
        conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN IF NOT EXISTS rEdit1 varchar(250), "
                                 "ADD COLUMN IF NOT EXISTS rEdit2 varchar(250), ADD COLUMN IF NOT EXISTS rEdit3 varchar(250)"));
        fieldLocked = scalar(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('rEdit1', 'Закрыто') "
                                            "returning id")).toInt();
        fieldFree = scalar(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('rEdit2', 'Открыто') "
                                          "returning id")).toInt();
        conn.exec(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('rEdit3', 'Скрыто')"));
        open = folder(QStringLiteral("Открыта"), 1);
        closed = folder(QStringLiteral("Закрыта"), 1);
        below = folder(QStringLiteral("Под закрытой"), closed);
        readOnly = folder(QStringLiteral("Только чтение"), 1);
        seen = contact({open});
        shared = contact({open, closed});
        hidden = contact({closed});
        deep = contact({below});
        locked = contact({readOnly});
        mixed = contact({open, readOnly});
        conn.exec(QStringLiteral("select Insert_New_Page('rpLocked', 'Только чтение')"));
        conn.exec(QStringLiteral("select Insert_New_Page('rpFree', 'Запись')"));
        pageLocked = scalar(QStringLiteral("select id from PageName where Name = 'rpLocked'")).toInt();
        pageFree = scalar(QStringLiteral("select id from PageName where Name = 'rpFree'")).toInt();

        role = createRole(QStringLiteral("Продажи"));
        user = createUser(QStringLiteral("anna"));
        conn.exec(QStringLiteral("delete from tUserRole where id_user = %1").arg(user));
        conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %2)").arg(user).arg(role));
        // The rights windows: folders (the closed one denied, the one below
        // it left allowed: the denial passes down; one read only), pages,
        // fields (rEdit3 not given: hidden).
        conn.exec(QStringLiteral("select * from SELECT_TREEROLE(%1)").arg(role));
        conn.exec(QStringLiteral("select spSaveTreeRights(%1, array_agg(id order by id), "
                                 "array_agg(case when id_tree = %2 then 0 else 1 end::smallint order by id), "
                                 "array_agg(case when id_tree = %3 then 1 else 0 end::smallint order by id)) "
                                 "from tTreeDen where id_role = %1")
                      .arg(role).arg(closed).arg(readOnly));
        conn.exec(QStringLiteral("select spSavePageRights(%1, array[%2, %3, -1], array[1, 1, 1]::smallint[], "
                                 "array[1, 0, 0]::smallint[], array[0, 0, 0]::smallint[])")
                      .arg(role).arg(pageLocked).arg(pageFree));
        conn.exec(QStringLiteral("select spSaveColumnRights(%1, array[%2, %3], array[1, 1]::smallint[], "
                                 "array[1, 0]::smallint[], array[0, 0]::smallint[], array[0, 0]::smallint[])")
                      .arg(role).arg(fieldLocked).arg(fieldFree));
        conn.exec(QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, 1, getdate()), "
                                 "(%1, 1, getdate() - interval '2 hours')").arg(seen));
        conn.exec(QStringLiteral("insert into rpLocked (id_contacts, id_user, daterecord) values (%1, 1, getdate())").arg(seen));
        conn.exec(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) "
                                 "values ('Edit', 'Edit', 1, 'rEdit1', 1), ('Edit', 'Edit', 1, 'rEdit1', %1)").arg(user));
        // Reminders: one of the administrator's own, one he wrote for the user.
        conn.exec(QStringLiteral("insert into UserTask (id_user, id_author, id_contacts, notes, DateTime, IsExecuted, VTime) "
                                 "values (1, 1, %1, 'чужое', getdate(), 0, 0), (%2, 1, %1, 'мне', getdate(), 0, 0)")
                      .arg(seen).arg(user));
        // Mail: rEdit2 holds the addresses (a hidden and a read-only
        // contact share one); letters stored by the administrator from and
        // to a hidden contact, from the seen contact, from the shared
        // address and from a stranger, and one the user stored himself from
        // the hidden contact.
        conn.exec(QStringLiteral("insert into Shadowing_Contacts (Field, \"user\", NewValue, id_contacts, date) "
                                 "values ('rEdit3', 1, 'тайна', %1, getdate()), ('rEdit2', 1, 'видно', %1, getdate())")
                      .arg(seen));
        conn.exec(QStringLiteral("insert into POST_FIELD (Field) values ('rEdit2')"));
        conn.exec(QStringLiteral("update Contacts set rEdit2 = case id_contacts when %1 then 'h@mail.test' "
                                 "when %2 then 'S@Mail.test' else 'l@mail.test' end "
                                 "where id_contacts in (%1, %2, %3, %4)").arg(hidden).arg(seen).arg(deep).arg(locked));
        conn.exec(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, MessageId) "
                                 "values (1, 'h@mail.test', 'we@mail.test', 'hidden', '{h}', 1, '<h@mail.test>'), "
                                 "(1, 'we@mail.test', ' H@Mail.test', 'to hidden', '{t}', 1, '<t@mail.test>'), "
                                 "(1, 's@mail.test', 'we@mail.test', 'seen', '{s}', 1, '<s@mail.test>'), "
                                 "(1, 'l@mail.test', 'we@mail.test', 'shared', '{l}', 1, '<l@mail.test>'), "
                                 "(1, 'x@stranger.test', 'we@mail.test', 'stranger', '{n}', 1, '<n@mail.test>'), "
                                 "(%1, 'h@mail.test', 'we@mail.test', 'mine', '{m}', 1, '<m@mail.test>')").arg(user));
    }

    int folder(const QString& name, int parent)
    {
        return scalar(QStringLiteral("insert into tree (name, id_parent, id_user) values ('%1', %2, 1) returning id_tree")
                          .arg(name).arg(parent)).toInt();
    }
    int contact(const QList<int>& folders)
    {
        const int id = insertContact({{"rEdit1", "было"}, {"rEdit2", "было"}, {"rEdit3", "тайна"}});
        for (int f : folders)
            conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(f).arg(id));
        return id;
    }
    // The ordinary login's connection, signed in as the user.
    db::Connection& as() { return main->mainADOConnection; }
    // Runs `sql` as the user: the rows it affected or returned (a count
    // query's value), or the server's message when it was refused.
    QString attempt(const QString& sql)
    {
        try {
            db::Query q(as(), sql);
            if (sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
                q.open();
                return q.value(0, q.fieldNames().value(0)).toString();
            }
            return QString::number(q.execSQL());
        } catch (const db::DbError& e) {
            return QStringLiteral("refused: ") + e.message();
        }
    }
    // What the user may do: each statement with its outcome, a count or
    // value, or the start of the refusal ("refused: " and the message).
    struct Attempt {
        const char* what;
        QString sql;
        QString expected;
    };
    void expectAttempts(std::initializer_list<Attempt> attempts)
    {
        for (const Attempt& c : attempts) {
            const QString got = attempt(c.sql);
            if (c.expected.startsWith(QLatin1String("refused: ")))
                EXPECT_TRUE(got.startsWith(c.expected)) << c.what << ": " << got.toStdString();
            else
                EXPECT_EQ(got, c.expected) << c.what;
        }
    }
    QString text(const QString& col, int id)
    {
        return scalar(QStringLiteral("select %1 from Contacts where id_contacts = %2").arg(col).arg(id)).toString();
    }
    // The ids of a one-column query run as the user, as a set.
    QSet<int> idsAs(const QString& sql)
    {
        QSet<int> ids;
        db::Query q(as(), sql);
        q.open();
        for (int r = 0; r < q.recordCount(); ++r)
            ids.insert(q.value(r, q.fieldNames().value(0)).toInt());
        return ids;
    }

    int fieldLocked = 0, fieldFree = 0, open = 0, closed = 0, below = 0;
    int seen = 0, shared = 0, hidden = 0, deep = 0, pageLocked = 0, pageFree = 0, role = 0, user = 0;
    int readOnly = 0, locked = 0, mixed = 0;
};
