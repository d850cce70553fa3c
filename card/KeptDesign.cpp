#include "card/KeptDesign.h"

#include "platform/db/Query.h"

#include <QVector>

namespace keptdesign {

namespace {

struct Kept {
    int user = 0;
    QString stamp;                    // empty: nothing kept
    QVector<db::ResultPtr> results;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// The reading, with the stamp of the rows kept for the user (null when none
// are: the server then sends them whatever its stamp).
void prepare(db::Query& q, int idUser)
{
    const Kept& k = kept();
    q.setSQL(QStringLiteral("exec SELECT_CARD_DESIGN :@id_user, :@known"));
    q.clearParams();
    q.setParam(QStringLiteral("id_user"), idUser);
    q.setParam(QStringLiteral("known"), k.user == idUser && !k.stamp.isEmpty() ? QVariant(k.stamp)
                                                                             : QVariant(QMetaType::fromType<QString>()));
}

} // namespace

void readAhead(db::Round& round, db::Connection& conn, int idUser, const QString& cursor)
{
    db::Query q(conn);
    prepare(q, idUser);
    round.addCursor(q, cursor);
}

void open(db::Query& q, int idUser)
{
    q.close();
    prepare(q, idUser);
    q.open();
    Kept& k = kept();
    if (q.fieldExists(QStringLiteral("design_unchanged"))) {
        // Only said of the stamp just bound, that of the rows kept for this user.
        q.setResults(k.results);
        return;
    }
    // Every row carries the stamp of its reading; a user without elements
    // has nothing worth keeping.
    k = Kept{};
    const QString stamp = q.valueOrNull(QStringLiteral("design_stamp")).toString();
    if (stamp.isEmpty())
        return;
    k = Kept{idUser, stamp, {}};
    for (int i = 0; i < q.resultCount(); ++i)
        k.results << q.resultAt(i);
}

} // namespace keptdesign
