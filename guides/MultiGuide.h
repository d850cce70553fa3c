#pragma once

#include <QString>

namespace db { class Connection; }

// Services of the guide table MultiGuide shared by the guide windows.
namespace guides {

// The check a value must pass before it is stored in a guide of that type
// ("int", "float", "datetime"; "-1", empty and every other type accept any
// text): the message to show when it fails, empty when the text fits.
QString checkGuideValue(const QString& typeName, const QString& text);

// The users guide follows the users table: values of deleted users are marked
// deleted (with `dropUnknownNames` also values that name no user at all), and
// every other user without a live value gets one.
void syncUsersGuide(db::Connection& conn, bool dropUnknownNames);

} // namespace guides
