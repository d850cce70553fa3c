#pragma once

// What the files of the card unit (untContacts*.cpp) share; not for other units.

#include "card/CardHost.h"
#include "card/Log.h"
#include "card/untContacts.h"
#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>

namespace cardunit {

inline db::Connection& cn()
{
    return session::connection();
}

// An element's background and text colours, with one change of its palette;
// an invalid colour leaves that part as it is.
inline void setColors(QWidget* w, const QColor& background, const QColor& font)
{
    if (!background.isValid() && !font.isValid())
        return;
    QPalette pal = w->palette();
    if (background.isValid()) {
        pal.setColor(QPalette::Base, background);
        pal.setColor(QPalette::Window, background);
        pal.setColor(QPalette::Button, background);
    }
    if (font.isValid()) {
        pal.setColor(QPalette::Text, font);
        pal.setColor(QPalette::WindowText, font);
    }
    w->setPalette(pal);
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

// A statement of the session's user: ":@id_user" bound.
inline db::Query userQuery(const QString& sql)
{
    db::Query q(cn(), sql);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    return q;
}

// Statements the card reads when it is made, read ahead by the opening in
// one round trip (untContactsBuild.cpp).
db::Query designQuery();           // the user's elements
db::Query sqlLabelsQuery();        // the queries of the user's SQL labels
db::Query contactColumnsQuery();   // the Contacts columns with their lengths
db::Query pagesQuery();            // the history rights and pages of the user's roles (untContactsPages.cpp)

} // namespace cardunit
