#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <memory>

namespace db { class ResultSet; }

// Reading and filling the project event scripts of PROJECTS_EVENT.
namespace prjevent {

// The script of an event: that of its first row; empty without one.
QString find(const QString& event);
// The script with its placeholders replaced in one pass (names matched with
// letter case, the first name of the list that matches wins).
QString filled(const QString& script, const QList<QPair<QString, QString>>& values);
// Runs a filled script; its answer is the first result that has columns,
// whichever statement of the text gave it (null when none has).
std::shared_ptr<const db::ResultSet> answer(const QString& script);
// An answer column read as a boolean (1, true, 't').
bool truth(const QVariant& v);

} // namespace prjevent
