#pragma once

#include <QString>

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

} // namespace findcontacts
