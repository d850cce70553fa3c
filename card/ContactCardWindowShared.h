#pragma once

// What the files of the card unit (ContactCardWindow*.cpp) share; not for other units.

#include "card/CardHost.h"
#include "card/Log.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QColor>
#include <QHash>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPlainTextEdit>
#include <QWidget>
#include <map>
#include <tuple>

namespace cardunit {

inline db::Connection& cn()
{
    return session::connection();
}

// The card's elements by name, for a pass that looks many up and makes none
// (one it drops meanwhile is found no more): the first child of a name, as
// ContactCardWindow::element finds it.
inline QHash<QString, QPointer<QWidget>> elementsByName(const QWidget* surface)
{
    QHash<QString, QPointer<QWidget>> byName;
    const QObjectList& children = surface->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it)   // the first of a name put last
        if ((*it)->isWidgetType() && !(*it)->objectName().isEmpty())
            byName.insert((*it)->objectName(), static_cast<QWidget*>(*it));
    return byName;
}

// An element's background and text colours, with one change of its palette;
// an invalid colour leaves that part as it is. The palette made for one
// element is kept for the next of the same palette and colours (a card's
// elements mostly share both).
inline void setColors(QWidget* w, const QColor& background, const QColor& font)
{
    if (!background.isValid() && !font.isValid())
        return;
    const QPalette base = w->palette();
    using Key = std::tuple<qint64, quint64, quint64>;
    const auto code = [](const QColor& c) { return c.isValid() ? quint64(c.rgba64()) : ~quint64(0); };
    static std::map<Key, QPalette> made;
    const Key key{base.cacheKey(), code(background), code(font)};
    auto it = made.find(key);
    if (it == made.end()) {
        if (made.size() >= 64)
            made.clear();
        QPalette pal = base;
        if (background.isValid()) {
            pal.setColor(QPalette::Base, background);
            pal.setColor(QPalette::Window, background);
            pal.setColor(QPalette::Button, background);
        }
        if (font.isValid()) {
            pal.setColor(QPalette::Text, font);
            pal.setColor(QPalette::WindowText, font);
        }
        it = made.emplace(key, pal).first;
    }
    w->setPalette(it->second);
    if (background.isValid())
        w->setAutoFillBackground(true);
}

inline void setBackground(QWidget* w, const QColor& c)
{
    setColors(w, c, QColor());
}

inline void setFontColor(QWidget* w, const QColor& c)
{
    setColors(w, QColor(), c);
}

inline void setReadOnly(QWidget* w, bool ro)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setReadOnly(ro);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setReadOnly(ro);
}

// Properties of an element while it is edited.
inline const char* const kEditing = "cardEditing";       // entered and not yet left
inline const char* const kSavedColor = "cardSavedColor";  // background before entering
inline const char* const kEnterText = "cardEnterText";    // text when entered
// The field's stored text as the card read it: a null string for null.
inline const char* const kStoredText = "cardStoredText";
// The caption of the field an element shows, as messages name it.
inline const char* const kFieldCaption = "cardFieldCaption";
// The Contacts column an element showed when the card was last filled (lower
// case); the element is dropped when a filling finds its field gone.
inline const char* const kFieldName = "cardFieldName";

// Fields as the card's status line names them: "«A»" or "«A», «B»".
inline QString quotedCaptions(QStringList captions)
{
    captions.removeDuplicates();
    for (QString& c : captions)
        c = QStringLiteral("«%1»").arg(c);
    return captions.join(QStringLiteral(", "));
}

// A statement of the session's user: ":@id_user" bound.
inline db::Query userQuery(const QString& sql)
{
    db::Query q(cn(), sql);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    return q;
}

// Statements the card reads when it is made, read ahead by the opening in
// one round trip (ContactCardWindowBuild.cpp).
db::Query sqlLabelsQuery();        // the queries of the user's SQL labels
db::Query contactColumnsQuery();   // the Contacts columns with their lengths
db::Query pagesQuery();            // the history rights and pages of the user's roles (ContactCardWindowPages.cpp)

// The texts of the contact's row, the card's values, the contact's
// responsible users and his reminders (ContactCardWindow.cpp), and the
// reminders' values bound for a contact (ContactCardWindowFill.cpp).
QString contactRowSql();
QString cardValuesSql();
QString responsibleSql();
QString remindersSql();
void bindReminders(db::Query& q, int contact);

} // namespace cardunit
