/*
 * Copies a contact's rows of Contacts_AdditionalInfo, the rows directly under them and its
 * Contacts_MGuide rows to another contact. The source ids are read first; then two queries are
 * reused for each id, one inserting the copy and handing back its new id, the other hanging copies
 * of the children under that id.
 */
#include "shell/AdditionalInfoCopy.h"

#include "platform/db/Query.h"

void copyAdditionalInfo(db::Connection& conn, qint64 fromContact, qint64 toContact)
{
    db::Query rows(conn, QStringLiteral("select id from Contacts_AdditionalInfo where id_contacts=:@id_contacts order by id"));
    rows.setParam(QStringLiteral("id_contacts"), fromContact);
    rows.open();
    static const QString columns = QStringLiteral("name, comment, comment2, comment3, comment4, comment5, comment6, "
                                                  "comment7, comment8");
    // The row for the new contact, then its children under the copy.
    db::Query parent(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, %1) "
                                          "select id_parent, :@id_contacts, %1 from Contacts_AdditionalInfo "
                                          "where id=:@id returning id")
                               .arg(columns));
    // Copied children get a null id_contacts and belong to the contact only through id_parent.
    // Only one level is copied: rows under a child are not followed.
    db::Query children(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, %1) "
                                            "select :@new_parent, null, %1 from Contacts_AdditionalInfo "
                                            "where id_parent=:@id order by id")
                                 .arg(columns));
    for (; !rows.eof(); rows.next()) {
        const qint64 id = rows.fieldByName(QStringLiteral("id")).toLongLong();
        // The insert returns a row, so it is opened like a select, and closed again before it
        // takes the next row's parameters.
        parent.close();
        parent.setParam(QStringLiteral("id_contacts"), toContact);
        parent.setParam(QStringLiteral("id"), id);
        parent.open();
        // If row 10 was copied as row 57, the children of 10 are inserted with id_parent 57.
        children.setParam(QStringLiteral("new_parent"), parent.fieldByName(QStringLiteral("id")).toLongLong());
        children.setParam(QStringLiteral("id"), id);
        children.execSQL();
    }
    db::Query guides(conn, QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) "
                                          "select id_guide, :@id_contacts_new, Field from Contacts_MGuide "
                                          "where id_contacts=:@id_contacts_old order by id"));
    guides.setParam(QStringLiteral("id_contacts_new"), toContact);
    guides.setParam(QStringLiteral("id_contacts_old"), fromContact);
    guides.execSQL();
}
