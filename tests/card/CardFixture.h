#pragma once

#include "card/ContactCardWindow.h"
#include "tests/card/TestCardHost.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QVariantMap>
#include <initializer_list>
#include <utility>

// The `look` of addElement() written as a list of name and value pairs.
inline QVariantMap look(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap m;
    for (const auto& [k, v] : values)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

// A company database with the card's procedures, the main window's
// connection open on it as user 1, and helpers that write design rows.
class CardTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A Contacts column with its dictionary row.
    void addField(const QString& column, const QString& sqlType, const QString& caption, bool guide = false);
    // A design row of `user` and, when `look` is given, its component_position row.
    int addElement(const QString& kind, int number, const QString& field, QRect place,
                   const QVariantMap& look = {}, int user = 1);
    int addContact(const QVariantMap& values);
    void run(const QString& sql);
    // The change journal as "Field: old -> new" lines, oldest first.
    QStringList journal();
    QVariant stored(int idContacts, const QString& column);

    ScriptedDialogs dialogs;
    TestCardHost host;
};

// The user enters a card element, types a text and leaves it, through the
// card's own enter and leave handlers.
void typeInto(ContactCardWindow* card, const QString& name, const QString& text);
// The text a card element shows.
QString shown(ContactCardWindow* card, const QString& name);
