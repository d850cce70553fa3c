// The card's design mode: storing or throwing away the layout, the bridge to
// the property inspector, and the link fields outside design mode.
#include "card/CardGrabHandles.h"
#include "card/CardPropertiesEditor.h"
#include "card/CardElementBuild.h"
#include "card/ContactCardWindowShared.h"

#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTableView>
#include <QToolBar>
#include <QUrl>

using namespace cardunit;

namespace carddesign {

namespace {
// Both names are keys of dynamic Qt properties set on the element widgets themselves. A key that
// was never set reads back as an invalid QVariant, so an untouched element has tab number 0 and is
// not read-only.
const char* const kTabNumber = "designTabNumber";
const char* const kReadOnly = "designReadOnly";
} // namespace

// Derives the kind from the widget class, and for grids and labels also from the object name, so
// renaming such a widget can change its kind. The name is read before any cast, so the widget must
// not be null.
ElementKind elementKind(const QWidget* w)
{
    const QString name = w->objectName();
    if (qobject_cast<const CardShape*>(w))
        return ElementKind::Shape;
    if (qobject_cast<const CardImage*>(w))
        return ElementKind::Image;
    // The name is searched anywhere for a grid but only at its start for a label, ignoring case:
    // "sqllabel3" gives SqlLabel, while "MySqlLabel" stays a plain Label.
    if (qobject_cast<const CardGridPanel*>(w))
        return name.contains(QLatin1String("LinkGrid"), Qt::CaseInsensitive) ? ElementKind::LinkGrid : ElementKind::Grid;
    if (qobject_cast<const QLabel*>(w))
        return name.startsWith(QLatin1String("SqlLabel"), Qt::CaseInsensitive) ? ElementKind::SqlLabel : ElementKind::Label;
    if (qobject_cast<const CardMemo*>(w))
        return ElementKind::Memo;
    if (qobject_cast<const CardDateEdit*>(w))
        return ElementKind::DateEdit;
    if (qobject_cast<const CardTimeEdit*>(w))
        return ElementKind::TimeEdit;
    if (qobject_cast<const CardLinkEdit*>(w))
        return ElementKind::LinkEdit;
    // qobject_cast also accepts derived classes, so this general test has to come after the more
    // specific field classes. Placed earlier, it would claim any of them that derives from
    // QLineEdit.
    if (qobject_cast<const QLineEdit*>(w))
        return ElementKind::Edit;
    return ElementKind::Other;
}

bool isEditKind(ElementKind k)
{
    return k == ElementKind::Edit || k == ElementKind::Memo || k == ElementKind::DateEdit || k == ElementKind::TimeEdit
           || k == ElementKind::LinkEdit;
}

// A grid panel is only a container, so colours and fonts are read from and written to the grid
// inside it. Every other element is its own target. Geometry, name and the design properties stay
// on the outer element.
QWidget* lookTarget(QWidget* element)
{
    if (auto* p = qobject_cast<CardGridPanel*>(element))
        return p->grid();
    return element;
}

QColor background(QWidget* element)
{
    QWidget* w = lookTarget(element);
    if (auto* s = qobject_cast<CardShape*>(w))
        return s->fill;
    // Text fields and scroll areas, which include item views, paint their background with the Base
    // role, while other widgets use Window. Reading the wrong role would return a colour that is
    // not the one on screen.
    const bool edit = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w);
    return w->palette().color(edit ? QPalette::Base : QPalette::Window);
}

void setBackgroundColor(QWidget* element, const QColor& color)
{
    QWidget* w = lookTarget(element);
    // A shape keeps its colour in its own field and not in the palette. Assigning that field does
    // not trigger a repaint, hence the explicit update().
    if (auto* s = qobject_cast<CardShape*>(w)) {
        s->fill = color;
        s->update();
        return;
    }
    cardunit::setBackground(w, color);
    cardbuild::frameOnCardColour(w);
}

QColor fontColor(QWidget* element)
{
    QWidget* w = lookTarget(element);
    // Makes the same split as background(): Text pairs with Base, and WindowText pairs with
    // Window.
    const bool edit = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w);
    return w->palette().color(edit ? QPalette::Text : QPalette::WindowText);
}

void setFontColorOf(QWidget* element, const QColor& color)
{
    cardunit::setFontColor(lookTarget(element), color);
}

int tabNumber(const QWidget* element)
{
    return element->property(kTabNumber).toInt();
}

void setTabNumber(QWidget* element, int number)
{
    element->setProperty(kTabNumber, number);
}

bool designReadOnly(const QWidget* element)
{
    return element->property(kReadOnly).toBool();
}

// Records the flag as a property and does not touch the read-only state of the widget itself.
// saveNewXy() later reads it back for edit kinds; grids express the same setting through their
// tool bar.
void setDesignReadOnly(QWidget* element, bool readOnly)
{
    element->setProperty(kReadOnly, readOnly);
}

// Returns null for anything that is not a grid panel, so callers must know the kind before they
// use the result.
QWidget* gridToolBar(QWidget* element)
{
    auto* p = qobject_cast<CardGridPanel*>(element);
    return p ? p->toolBar() : nullptr;
}

} // namespace carddesign

using carddesign::ElementKind;

namespace {

int designFlagBit(bool b)
{
    return b ? 1 : 0;
}

// Opens the text of a link field: a web address or a mail address through
// the desktop; a local file only after the user agreed to open that file.
// Any other text opens nothing (another user's typed text never runs).
void openLinkText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return;
    // Strict parsing rejects malformed text instead of repairing it, so such text fails the web
    // test and falls through to the later branches.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        QDesktopServices::openUrl(url);
        return;
    }
    // A bare address gets the mailto: prefix, while text that already has that scheme is used
    // unchanged. The test comes after the web branch, so an '@' inside a valid web address does
    // not turn it into mail.
    if (scheme == QLatin1String("mailto") || text.contains(QLatin1Char('@'))) {
        const QUrl mail(scheme == QLatin1String("mailto") ? text : QStringLiteral("mailto:") + text);
        if (mail.isValid())
            QDesktopServices::openUrl(mail);
        return;
    }
    // Such text has no scheme, and without one the desktop could not tell that it is a web
    // address.
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + text));
        return;
    }
    // A drive letter can parse as a scheme: "C:/docs/a.txt" yields the scheme "c". Only a real
    // file scheme is converted, and any other text is taken as a path as it stands.
    const QString path = scheme == QLatin1String("file") ? url.toLocalFile() : text;
    // A relative path would depend on the current directory of the process, so "a.txt" alone opens
    // nothing and asks nothing.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return;
    if (askUser(QStringLiteral("Открыть файл \"%1\"?").arg(path), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Открытие файла"))
        == Answer::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

// ---------------------------------------------------------------------------
// The save question, storing and discarding

int ContactCardWindow::askSaveLayout()
{
    // The result tells the caller what happened: No means the changes were discarded through
    // showDeleteComponent(), Yes means they were stored, and Abort means a database error was
    // logged and shown. After Abort the widgets and the list of deleted names are still in place,
    // so storing can be tried again.
    if (askUser(strsSaveQuestion, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsSaveCaption) == Answer::No) {
        showDeleteComponent();
        return Answer::No;
    }
    try {
        saveNewXy();
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(strsNotSaved + QStringLiteral("\r\n") + shared::dbErrorText(err));
        return Answer::Abort;
    }
    return Answer::Yes;
}

void ContactCardWindow::saveNewXy()
{
    // One query object serves all elements, so each pass of the loop sets every parameter,
    // including those that do not apply to the kind at hand.
    db::Query save(cn(), QStringLiteral(
        "exec SAVE_POSITION_COMPONENT :@ComponentName, :@X, :@Y, :@ID_USER, :@Width, :@Height, :@shapeX2, :@shapeY2, "
        ":@AnchorsTop, :@AnchorsBottom, :@AnchorsLeft, :@AnchorsRight, :@SizeText, :@fsBold, :@fsItalic, "
        ":@fsUnderline, :@fsStrikeOut, :@Color, :@TabNumber, :@EditReadOnly, :@FontName, :@LabelText, :@FontColor, "
        ":@RoundRect, :@AlignTop, :@AlignBottom, :@AlignLeft, :@AlignRight, :@ShowButton"));
    // The whole layout is stored or nothing of it.
    db::Transaction tr(cn());
    // Only direct children count as elements. The inner parts of a composite element, such as the
    // grid inside its panel, are covered by the row of that element.
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (w == pbPoint || w == stretchHandle)
            continue;
        const ElementKind kind = carddesign::elementKind(w);
        if (kind == ElementKind::Other)
            continue;
        const QRect g = w->geometry();
        // An element that starts left of or above the surface, or has no area, is skipped, so this
        // save leaves its stored values alone. An x of 0 is still saved; -1 is not.
        if (g.x() < 0 || g.y() < 0 || g.width() <= 0 || g.height() <= 0)
            continue;
        const CardAnchors a = elementAnchors(w);
        const CardAlign align = elementAlign(w);
        QWidget* look = carddesign::lookTarget(w);
        const QFont f = look->font();
        const bool shape = kind == ElementKind::Shape;
        const bool grid = kind == ElementKind::Grid || kind == ElementKind::LinkGrid;
        const bool fontKind = kind == ElementKind::Label || kind == ElementKind::SqlLabel || carddesign::isEditKind(kind);
        // An invalid QVariant marks a value that does not apply to the kind. Font values therefore
        // come in three forms: the real value for styled kinds, 0 or an empty string for shapes,
        // and this one for the rest, such as images.
        const QVariant none;
        save.setParam(QStringLiteral("ComponentName"), w->objectName());
        save.setParam(QStringLiteral("X"), g.x());
        save.setParam(QStringLiteral("Y"), g.y());
        save.setParam(QStringLiteral("ID_USER"), currentUserId);
        save.setParam(QStringLiteral("Width"), g.width());
        save.setParam(QStringLiteral("Height"), g.height());
        // The second corner is position plus size: x 10 with width 50 gives 60. QRect::right()
        // would give 59, so it cannot replace this sum.
        save.setParam(QStringLiteral("shapeX2"), shape ? g.x() + g.width() : 0);
        save.setParam(QStringLiteral("shapeY2"), shape ? g.y() + g.height() : 0);
        save.setParam(QStringLiteral("AnchorsTop"), designFlagBit(a.top));
        save.setParam(QStringLiteral("AnchorsBottom"), designFlagBit(a.bottom));
        save.setParam(QStringLiteral("AnchorsLeft"), designFlagBit(a.left));
        save.setParam(QStringLiteral("AnchorsRight"), designFlagBit(a.right));
        // Grids store font size and style like labels and fields, but not font name or font
        // colour, which depend on fontKind alone further down.
        const bool styled = fontKind || grid;
        save.setParam(QStringLiteral("SizeText"), styled ? QVariant(f.pointSize()) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("fsBold"), styled ? QVariant(designFlagBit(f.bold())) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("fsItalic"), styled ? QVariant(designFlagBit(f.italic())) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("fsUnderline"), styled ? QVariant(designFlagBit(f.underline())) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("fsStrikeOut"), styled ? QVariant(designFlagBit(f.strikeOut())) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("Color"), colorcodec::toBgr(carddesign::background(w)));
        save.setParam(QStringLiteral("TabNumber"),
                      carddesign::isEditKind(kind) || grid ? carddesign::tabNumber(w) : 0);
        int readOnly = 0;
        if (carddesign::isEditKind(kind))
            readOnly = designFlagBit(carddesign::designReadOnly(w));
        else if (grid)
            readOnly = designFlagBit(carddesign::gridToolBar(w)->isHidden());
        save.setParam(QStringLiteral("EditReadOnly"), readOnly);
        save.setParam(QStringLiteral("FontColor"),
                      fontKind ? QVariant(colorcodec::toBgr(carddesign::fontColor(w))) : shape ? QVariant(0) : none);
        save.setParam(QStringLiteral("FontName"), fontKind ? QVariant(f.family()) : shape ? QVariant(QString()) : none);
        const auto* label = qobject_cast<QLabel*>(w);
        // Only a plain Label stores its text; an SqlLabel passes no value here.
        save.setParam(QStringLiteral("LabelText"), kind == ElementKind::Label && label ? QVariant(label->text()) : none);
        save.setParam(QStringLiteral("RoundRect"), shape ? designFlagBit(static_cast<CardShape*>(w)->rounded) : 0);
        // Alignment is stored for shapes only, with at most one of the four flags set: a shape
        // aligned to the top gives 1, 0, 0, 0, and any other kind gives four zeros.
        save.setParam(QStringLiteral("AlignTop"), designFlagBit(shape && align == CardAlign::Top));
        save.setParam(QStringLiteral("AlignBottom"), designFlagBit(shape && align == CardAlign::Bottom));
        save.setParam(QStringLiteral("AlignLeft"), designFlagBit(shape && align == CardAlign::Left));
        save.setParam(QStringLiteral("AlignRight"), designFlagBit(shape && align == CardAlign::Right));
        const auto* button = qobject_cast<CardButtonEdit*>(w);
        save.setParam(QStringLiteral("ShowButton"),
                      kind == ElementKind::Edit && button ? designFlagBit(button->buttonVisible()) : 0);
        save.execSQL();
    }
    // Deleted elements keep their widgets until after the commit, so the loop above may just have
    // stored them again. The deletion therefore has to run after that loop.
    db::Query del(cn(), QStringLiteral("exec DELETE_COMPONENT :@NameComponent, :@id_user"));
    for (const QString& name : std::as_const(deletedElementNames)) {
        del.setParam(QStringLiteral("NameComponent"), name);
        del.setParam(QStringLiteral("id_user"), currentUserId);
        del.execSQL();
    }
    // Clears the new-element mark on this user's rows inside the same transaction, so the mark and
    // the layout change together.
    db::Query confirm(cn(), QStringLiteral("update Contacts_Design set ItIsNewElement=0 "
                                            "where id_user=:@id_user and ItIsNewElement=1"));
    confirm.setParam(QStringLiteral("id_user"), currentUserId);
    confirm.execSQL();
    tr.commit();
    // Widgets are destroyed and the list is emptied only once the commit has succeeded. If any
    // statement throws, control never gets here and both stay as they were. Deleting a null
    // pointer is harmless, so a name without a widget does no damage.
    for (const QString& name : std::as_const(deletedElementNames))
        delete element(name);
    deletedElementNames.clear();
}

// ---------------------------------------------------------------------------
// The inspector

void ContactCardWindow::showInspector()
{
    const QList<QWidget*> selected = selectedElements();
    if (selected.isEmpty())
        return;
    // The provider may be unset or may return null, and both cases end quietly. The inspector is
    // requested with true here, and with false by the methods that only read values back from it.
    CardPropertiesEditor* inspector = cardPropertiesEditorProvider ? cardPropertiesEditorProvider(true) : nullptr;
    if (!inspector)
        return;
    // The focus goes back to the card when it came from there (not when the
    // user entered the inspector, which refills it).
    const bool fromCard = QApplication::activeWindow() == this;
    // With several elements selected, the inspector shows the last one. The active window is read
    // before this point because showing the inspector can change it.
    inspector->fillFrom(this, selected.last());
    inspector->showWindow();
    if (fromCard)
        activateWindow();
}

void ContactCardWindow::saveNewPropertyInComponent()
{
    CardPropertiesEditor* inspector = cardPropertiesEditorProvider ? cardPropertiesEditorProvider(false) : nullptr;
    if (!inspector)
        return;
    // The element named in the inspector takes precedence over the selection. If no element has
    // that name, the first selected one is used, and with nothing selected the call has no effect.
    QWidget* target = element(inspector->componentName());
    if (!target) {
        const QList<QWidget*> selected = selectedElements();
        target = selected.isEmpty() ? nullptr : selected.first();
    }
    if (!target)
        return;
    inspector->applyTo(this, target, CardPropertiesEditor::Apply::Full);
    cardLayoutChanged = true;
}

// Applies the inspector to the element with the given name in InName mode. Unlike
// saveNewPropertyInComponent(), there is no fallback to the selection: an unknown name changes
// nothing.
void ContactCardWindow::saveNewPropertyInComponentInName(const QString& name)
{
    CardPropertiesEditor* inspector = cardPropertiesEditorProvider ? cardPropertiesEditorProvider(false) : nullptr;
    QWidget* target = element(name);
    if (!inspector || !target)
        return;
    inspector->applyTo(this, target, CardPropertiesEditor::Apply::InName);
}

// Looks up its target as saveNewPropertyInComponentInName() does and differs only in the Apply
// mode it passes on.
void ContactCardWindow::saveNewPropertyInComponentWithName(const QString& name)
{
    CardPropertiesEditor* inspector = cardPropertiesEditorProvider ? cardPropertiesEditorProvider(false) : nullptr;
    QWidget* target = element(name);
    if (!inspector || !target)
        return;
    inspector->applyTo(this, target, CardPropertiesEditor::Apply::WithName);
}

// ---------------------------------------------------------------------------
// Link fields

void ContactCardWindow::onLinkMouseUp(CardLinkEdit* link, QPoint at)
{
    // The skip flag works once: the release that it suppresses also clears it, so the next click
    // opens the link again. A release left of or above the field has negative coordinates and is
    // dropped in the same way.
    if (skipNextLinkClick || at.x() < 0 || at.y() < 0) {
        skipNextLinkClick = false;
        return;
    }
    // A drag selection or an edit since the press opens nothing.
    if (link->cursor().shape() != Qt::PointingHandCursor || link->text() != hyperLinkDownText)
        return;
    openLinkText(link->text());
}
