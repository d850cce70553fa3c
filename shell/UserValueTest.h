#pragma once

#include <QString>

namespace db {
class Connection;
}

// The condition for a value a user typed, made by the server's one rule for
// user values (tarvix_value_test), which every way of asking uses: texts
// without letter case and trailing blanks, "contains" taking the text
// literally, numbers with a decimal comma or point, a date without a time
// meaning the whole day, an empty value meaning an empty field.
namespace uservalues {

// "left op value" as SQL text (the value a literal in it). `category` is the
// compared type's kind: "S" text, "D" date, "N" number; `op` one of
// = <> < > <= >= contains begins ends; `caption` names the field when the
// value is refused: a db::DbError whose unreadableValue() holds, its message
// the user's. Empty for an unknown operator.
QString condition(db::Connection& conn, const QString& left, const QString& category, const QString& op,
                  const QString& value, const QString& caption);

}   // namespace uservalues
