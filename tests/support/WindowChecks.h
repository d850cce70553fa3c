#pragma once

// What a user would find wrong with a window as it is shown: tool commands
// hidden behind a tool bar's "»", texts cut short, a frame off the screen.
#include "tests/support/Waits.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QRegularExpression>
#include <QTabBar>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QToolBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace windowchecks {

inline QString nameOf(QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The tool commands of `window` hidden behind a tool bar's extension button
// or cut by the bar's edge.
inline QStringList hiddenToolCommands(QWidget* window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList hidden;
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        if (!bar->isVisibleTo(window))
            continue;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            QWidget* b = bar->widgetForAction(a);
            if (!b || !b->isVisibleTo(bar) || !bar->rect().contains(b->geometry()))
                hidden << QStringLiteral("%1 / %2: command «%3» hidden")
                              .arg(nameOf(window), nameOf(bar), a->text().isEmpty() ? a->toolTip() : a->text());
        }
    }
    return hidden;
}

// The window's title where its title bar cannot hold it beside the window
// manager's icon and buttons (about 100 px, the title in a bold font).
inline QStringList cutTitle(QWidget* window)
{
    const QString title = window->windowTitle();
    if (title.isEmpty() || !window->isWindow())
        return {};
    QFont bold = window->font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(title) + 100;
    if (needed <= window->width())
        return {};
    return {QStringLiteral("%1: title «%2» needs %3 px, the window is %4").arg(nameOf(window), title)
                .arg(needed).arg(window->width())};
}

// Group box titles, tab texts and column headers of `window` cut short or
// elided.
inline QStringList cutCaptions(QWidget* window)
{
    QStringList cut;
    auto fault = [&](QWidget* w, const QString& text, int has, int needed) {
        cut << QStringLiteral("%1 / %2: «%3» %4 px of %5").arg(nameOf(window), nameOf(w), text).arg(has).arg(needed);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const int needed = g->fontMetrics().horizontalAdvance(QString(g->title()).remove(QLatin1Char('&')))
                               + (g->isCheckable() ? 24 : 10);
            if (!g->title().isEmpty() && needed > g->width())
                fault(g, g->title(), g->width(), needed);
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                if (!t->isTabVisible(i) || t->tabText(i).isEmpty())
                    continue;
                const int needed = t->fontMetrics().horizontalAdvance(QString(t->tabText(i)).remove(QLatin1Char('&')))
                                   + (t->tabIcon(i).isNull() ? 0 : t->iconSize().width() + 4);
                // A tab bar standing at a side runs its texts upwards.
                const bool standing = t->shape() == QTabBar::RoundedWest || t->shape() == QTabBar::RoundedEast
                                      || t->shape() == QTabBar::TriangularWest || t->shape() == QTabBar::TriangularEast;
                const int has = (standing ? t->tabRect(i).height() : t->tabRect(i).width()) - 8;
                if (needed > has)
                    fault(t, t->tabText(i), has, needed);
            }
        } else if (auto* h = qobject_cast<QHeaderView*>(w); h && h->orientation() == Qt::Horizontal && h->model()) {
            // A section has what the view shows of it: one the view's edge
            // cuts has the part before the edge; one wholly beyond it is
            // reached by scrolling.
            const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i) || h->sectionSize(i) <= 0)
                    continue;
                const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
                if (text.isEmpty() || text.contains(QLatin1Char('\n')))
                    continue;
                const int left = h->sectionViewportPosition(i), right = left + h->sectionSize(i);
                if (left >= h->viewport()->width() || right <= 0)
                    continue;
                // One the edge cuts while the view scrolls further right is
                // reached by scrolling too.
                if (right > h->viewport()->width())
                    if (auto* area = qobject_cast<QAbstractScrollArea*>(h->parentWidget());
                        area && area->horizontalScrollBar()->value() < area->horizontalScrollBar()->maximum())
                        continue;
                const int has = qMin(right, h->viewport()->width()) - qMax(left, 0);
                const int needed = h->fontMetrics().horizontalAdvance(text) + margin;
                if (needed > has)
                    fault(h, text, has, needed);
            }
        }
    }
    return cut;
}

// The items of the tree views and grids of `window` whose text the view
// shows cut short: for every row within the view's height (its expanded
// branches included) and every shown column, the item's delegate needs more
// than the item's place (the indentation of a branch taken off). Items laid
// under a widget of their own are that widget's to check.
inline QStringList cutItems(QWidget* window)
{
    QStringList cut;
    for (QTreeView* view : window->findChildren<QTreeView*>()) {
        if (!view->isVisibleTo(window) || !view->model() || view->viewport()->height() <= 0)
            continue;
        QAbstractItemModel* model = view->model();
        for (QModelIndex row = view->indexAt(QPoint(0, 0)); row.isValid(); row = view->indexBelow(row)) {
            if (view->visualRect(row).top() >= view->viewport()->height())
                break;
            for (int column = 0; column < model->columnCount(row.parent()); ++column) {
                if (view->isColumnHidden(column))
                    continue;
                const QModelIndex item = row.siblingAtColumn(column);
                const QString text = item.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || view->indexWidget(item))
                    continue;
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.font = view->font();
                option.fontMetrics = view->fontMetrics();
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
                option.rect = view->visualRect(item);
                const int needed = view->itemDelegateForIndex(item)->sizeHint(option, item).width();
                const int has = view->visualRect(item).width();
                if (needed > has)
                    cut << QStringLiteral("%1 / %2: item «%3» %4 px of %5")
                               .arg(nameOf(window), nameOf(view), text).arg(has).arg(needed);
            }
        }
    }
    return cut;
}

// The shown labels and buttons of `window` narrower than their text, then
// its title, group boxes, tabs and column headers (the items of its trees
// and grids: cutItems).
inline QStringList cutTexts(QWidget* window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList cut = cutTitle(window) + cutCaptions(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull())
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        if (text.isEmpty() || text.contains(QLatin1Char('<')) || qobject_cast<QToolBar*>(w->parentWidget()))
            continue;
        // A push button's hint holds the style's least width: its text is
        // what must fit.
        const int needed = qobject_cast<QPushButton*>(w)
                               ? w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 6
                                     + (static_cast<QPushButton*>(w)->icon().isNull() ? 0 : 20)
                               : w->sizeHint().width();
        if (needed > w->width())
            cut << QStringLiteral("%1 / %2: «%3» %4 px of %5").arg(nameOf(window), nameOf(w), text)
                       .arg(w->width()).arg(needed);
    }
    return cut;
}

// Shown texts of `window` (its caption, labels, buttons, group boxes and
// tabs) that are not Russian: a word that mixes Latin and Cyrillic letters
// ("Cервер"), or a text in Latin letters only beyond the names of programs
// and protocols a user knows by those names (words with digits are names of
// the user's data, such as a database's).
inline QStringList foreignTexts(QWidget* window)
{
    static const QStringList kNames{
        QStringLiteral("Tarvix"), QStringLiteral("CRM"), QStringLiteral("Update"), QStringLiteral("Excel"),
        QStringLiteral("Word"), QStringLiteral("OpenOffice"), QStringLiteral("LibreOffice"),
        QStringLiteral("PostgreSQL"), QStringLiteral("MySQL"), QStringLiteral("SQL"), QStringLiteral("SMTP"),
        QStringLiteral("POP3"), QStringLiteral("IMAP"), QStringLiteral("SSH"), QStringLiteral("NT"),
        QStringLiteral("HTML"), QStringLiteral("XML"), QStringLiteral("CSV"), QStringLiteral("ICQ"),
        QStringLiteral("E"), QStringLiteral("mail"), QStringLiteral("Email"), QStringLiteral("SMS"),
        QStringLiteral("SIP"), QStringLiteral("URL"), QStringLiteral("ID"), QStringLiteral("IP"),
        QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("x"), QStringLiteral("Windows"),
        QStringLiteral("Skype"), QStringLiteral("Verdana"), QStringLiteral("www"), QStringLiteral("1C"),
        QStringLiteral("C")};
    static const QRegularExpression kWord(QStringLiteral("[\\p{L}\\d]+"));
    auto isLatin = [](QChar c) { return c.isLetter() && c.unicode() < 0x250; };
    auto isCyrillic = [](QChar c) { return c.unicode() >= 0x400 && c.unicode() < 0x530; };
    auto fault = [&](const QString& text) {
        bool cyrillic = false, foreign = false;
        for (auto it = kWord.globalMatch(text); it.hasNext();) {
            const QString word = it.next().captured();
            if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
                continue;   // a name of the data ("t16480"), not a word
            const bool latin = std::any_of(word.begin(), word.end(), isLatin);
            const bool russian = std::any_of(word.begin(), word.end(), isCyrillic);
            if (latin && russian)
                return true;
            cyrillic = cyrillic || russian;
            foreign = foreign || (latin && !kNames.contains(word));
        }
        return foreign && !cyrillic;
    };
    QStringList found;
    auto check = [&](QWidget* w, const QString& text) {
        if (!text.contains(QLatin1Char('<')) && fault(text))
            found << QStringLiteral("%1 / %2: «%3»").arg(nameOf(window), nameOf(w), text);
    };
    check(window, window->windowTitle());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            check(w, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            check(w, b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            check(w, g->title());
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                check(w, t->tabText(i));
    }
    return found;
}

// The top-level windows the window manager manages, from the bottom of its
// stack to the top (decimal window ids, as QWidget::winId gives them); empty
// without a window manager that tells (xprop and _NET_CLIENT_LIST_STACKING).
inline QStringList stackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(testwait::hungMs))
        return {};
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QStringList ids;
    static const QRegularExpression hex(QStringLiteral("0x([0-9a-fA-F]+)"));
    for (auto it = hex.globalMatch(out.section(QLatin1Char('#'), 1)); it.hasNext();)
        ids << QString::number(it.next().captured(1).toULongLong(nullptr, 16));
    return ids;
}

// The window's frame where it leaves its screen's free area.
inline QStringList offScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        return {};
    const QRect free = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (free.contains(frame))
        return {};
    return {QStringLiteral("%1: frame %2,%3 %4x%5 off the screen %6x%7")
                .arg(nameOf(window))
                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                .arg(free.width()).arg(free.height())};
}

// The window's frame where it is not centred on its opener's (a pixel for the
// halves), unless the screen's edge holds it on that side.
inline QStringList offCentre(QWidget* window, QWidget* opener)
{
    const QRect frame = window->frameGeometry();
    const QPoint off = frame.center() - opener->frameGeometry().center();
    const QRect free = window->screen() ? window->screen()->availableGeometry() : frame;
    const bool heldX = frame.left() == free.left() || frame.right() == free.right();
    const bool heldY = frame.top() == free.top() || frame.bottom() == free.bottom();
    if ((qAbs(off.x()) <= 1 || heldX) && (qAbs(off.y()) <= 1 || heldY))
        return {};
    const QRect under = opener->frameGeometry();
    return {QStringLiteral("%1: frame %2,%3 %4x%5 is %6,%7 px off the centre of %8 (%9,%10 %11x%12)")
                .arg(nameOf(window))
                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                .arg(off.x()).arg(off.y())
                .arg(nameOf(opener))
                .arg(under.x()).arg(under.y()).arg(under.width()).arg(under.height())};
}

} // namespace windowchecks
