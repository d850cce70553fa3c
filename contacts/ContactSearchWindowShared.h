#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace db {
class Connection;
}

// What the files of "Поиск по контактам" share: its messages and the
// connection it searches on.
namespace findcontacts {

inline const QString fcNoFind = QStringLiteral("В контактах не найдено ни одного значения.");
// The property "pageName" of the linked-table tab.
inline const QString fcLinkGridPage = QStringLiteral("LinkGridPage");

db::Connection& fcCn();

// One input of the search field by field: its kind ("00" a contact field,
// "10" and "11" a column of the linked tables' top and second level), field,
// caption, the text typed and whether it is a date input.
struct FieldByFieldInput {
    QString kind;
    QString field;
    QString caption;
    QString typed;
    bool dateInput = false;
};

// The statement of the search field by field for a user (parameters by
// name), its filled inputs joined with AND (`all`) or OR; empty when no input
// asks anything. A value the server's rule cannot read ends it with the
// db::DbError of that rule (unreadableValue()).
struct FieldByFieldSearch {
    QString sql;
    QList<QPair<QString, QVariant>> params;
};
FieldByFieldSearch buildFieldByFieldSearch(db::Connection& conn, const QList<FieldByFieldInput>& inputs, bool all,
                                           int userId);

} // namespace findcontacts
