// The property inspector of the card's design mode: the fill of its rows from
// an element and the apply of the rows back to it.
#include "design/ElementPropertiesWindow.h"

#include "card/CardDesignHooks.h"
#include "card/ContactCardWindow.h"
#include "design/DesignerRows.h"
#include "design/Log.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>

using namespace designerrows;

// ---------------------------------------------------------------------------
// Fill

void ElementPropertiesWindow::fillFrom(ContactCardWindow* card, QWidget* element)
{
    // The card is remembered because the buttons, the Enter key and the focus handlers apply
    // through it later.
    m_card = card;
    // Each setRowText below would otherwise count as an edit, and writing row 22 would raise
    // inspectorTextChanged without the user having typed anything.
    m_filling = true;
    const ElementKind kind = carddesign::elementKind(element);
    // The font comes from the look target, which need not be the element itself. applyTo sets the
    // font on the same target, so both directions agree.
    QWidget* look = carddesign::lookTarget(element);
    const QFont font = look->font();
    const CardAnchors anchors = card->elementAnchors(element);
    const QRect g = element->geometry();
    const QString name = element->objectName();
    // A row's kinds are a bit mask with one bit per element kind. With bit 4, a row with mask 6 is
    // shown (6 & 4 = 4) and one with mask 3 is hidden (3 & 4 = 0).
    const unsigned bit = elementKindBit(kind);
    for (const InspectorRowDef& r : kInspectorRows) {
        const QString row = QString::fromLatin1(r.name);
        setVisibleRow(row, (r.kinds & bit) != 0);
        QString v;
        // When a case clears this flag, the row keeps the text of an element filled earlier. That
        // is harmless only as long as applyTo reads such rows just for the kinds that own them.
        bool set = true;
        switch (r.prop) {
        case InspectorProp::Name: v = name; break;
        case InspectorProp::BoundField:
            // An image gets its field caption even where its row is hidden, because applyTo may
            // look for "SQL" in this text. Other kinds without the row get an empty text, so no
            // old caption stays behind.
            v = (r.kinds & bit) || kind == ElementKind::Image ? boundFieldCaption(name) : QString();
            break;
        case InspectorProp::AnchorLeft: v = inspectorYesNo(anchors.left); break;
        case InspectorProp::AnchorTop: v = inspectorYesNo(anchors.top); break;
        case InspectorProp::AnchorRight: v = inspectorYesNo(anchors.right); break;
        case InspectorProp::AnchorBottom: v = inspectorYesNo(anchors.bottom); break;
        case InspectorProp::X: v = QString::number(g.x()); break;
        case InspectorProp::Y: v = QString::number(g.y()); break;
        case InspectorProp::Width: v = QString::number(g.width()); break;
        case InspectorProp::Height: v = QString::number(g.height()); break;
        // A summary of the X and Y rows: an element at x 10, y 20 shows "[10,20]". applyTo takes
        // its numbers from the single rows and rewrites the summaries.
        case InspectorProp::Place: v = QStringLiteral("[%1,%2]").arg(g.x()).arg(g.y()); break;
        case InspectorProp::Size: v = QStringLiteral("[%1,%2]").arg(g.width()).arg(g.height()); break;
        case InspectorProp::Color:
            // The colour dialog's start colour is kept in step with the element just filled.
            m_canvasColor = carddesign::background(element);
            v = colorcodec::shownName(m_canvasColor);
            break;
        case InspectorProp::StandardColor: v = colorcodec::shownName(card->palette().color(QPalette::Window)); break;
        case InspectorProp::FontName: set = (r.kinds & bit) != 0; v = inspectorFontText(font); break;
        case InspectorProp::FontColor:
            set = (r.kinds & bit) != 0;
            v = colorcodec::shownName(carddesign::fontColor(element));
            break;
        case InspectorProp::FontSize: set = (r.kinds & bit) != 0; v = QString::number(font.pointSize()); break;
        case InspectorProp::Bold: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.bold()); break;
        case InspectorProp::Italic: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.italic()); break;
        case InspectorProp::Underline: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.underline()); break;
        case InspectorProp::StrikeOut: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.strikeOut()); break;
        case InspectorProp::Text: {
            auto* label = qobject_cast<QLabel*>(element);
            // Only a plain label's text goes into the row; for other kinds the row is left alone.
            set = kind == ElementKind::Label && label;
            v = label ? label->text() : QString();
            break;
        }
        case InspectorProp::TabNumber: set = (r.kinds & bit) != 0; v = QString::number(carddesign::tabNumber(element)); break;
        case InspectorProp::ReadOnly: {
            set = (r.kinds & bit) != 0;
            bool ro = carddesign::designReadOnly(element);
            // A grid has no flag of its own for this: a hidden tool bar is what read-only means
            // for it. isHidden is asked because isVisible would also be false while the card
            // itself is not on screen.
            if (kind == ElementKind::Grid || kind == ElementKind::LinkGrid)
                ro = carddesign::gridToolBar(element)->isHidden();
            else if (auto* b = qobject_cast<CardButtonEdit*>(element); b && kind == ElementKind::Edit && b->buttonVisible())
                ro = false;
            v = inspectorYesNo(ro);
            break;
        }
        case InspectorProp::Rounded: {
            auto* s = qobject_cast<CardShape*>(element);
            set = s != nullptr;
            v = inspectorYesNo(s && s->rounded);
            break;
        }
        // The fill is not stored in the shape but derived from the alignment the card holds for
        // it.
        case InspectorProp::Fill: set = kind == ElementKind::Shape; v = inspectorFillText(card->elementAlign(element)); break;
        case InspectorProp::Guide: {
            auto* b = qobject_cast<CardButtonEdit*>(element);
            set = (r.kinds & bit) != 0;
            v = inspectorYesNo(b && kind == ElementKind::Edit && b->buttonVisible());
            break;
        }
        // Rows without a property keep whatever text they had.
        case InspectorProp::None: set = false; break;
        }
        if (set)
            setRowText(row, v);
    }
    // "Справочник" is shown for a link grid's kin only as the table says.
    paintColorCells();
    if (QTreeWidgetItem* f = item(QStringLiteral("dxInspectorRow11")))
        f->setExpanded(true);
    // The page is switched and the columns fitted after the loop, since the fit measures the texts
    // and the visibility just set. m_filling is cleared last, so none of this counts as an edit.
    m_stack->setCurrentIndex(1);
    fitColumnsToCaptions();
    m_filling = false;
}

// ---------------------------------------------------------------------------
// Apply

void ElementPropertiesWindow::applyTo(ContactCardWindow* card, QWidget* element, Apply variant)
{
    // Reads and checks the rows first, then places the element, then sets colours, font and the
    // kind's own properties, and finally refreshes the rows that depend on them. A row that cannot
    // be read throws PropertyValueError, which applyShown and inspectorLeft catch.
    m_card = card;
    const InspectorApply& v = variant == Apply::Full ? kFullApply : variant == Apply::InName ? kInNameApply : kWithNameApply;
    // This variant posts an open cell editor's text before the rows are read. The others take the
    // rows as they stand.
    if (variant == Apply::InName)
        endEdit();
    const ElementKind kind = carddesign::elementKind(element);
    const unsigned bit = elementKindBit(kind);
    const auto text = [this](InspectorProp p) { return rowText(QString::fromLatin1(inspectorRowDef(p)->name)); };
    // The variant's own mask can leave some edit kinds out; for those neither font, colours,
    // read-only state nor tab number is touched.
    const bool editKind = carddesign::isEditKind(kind) && (v.editKinds & bit);
    const bool gridKind = (kind == ElementKind::Grid || kind == ElementKind::LinkGrid) && v.grids;
    const bool labelKind = kind == ElementKind::Label || kind == ElementKind::SqlLabel;
    const bool fontKind = labelKind || editKind || gridKind;
    const bool shape = kind == ElementKind::Shape;

    // Every value is read first: a row that cannot be read leaves the
    // element as it was.
    const int width = readInspectorInt(text(InspectorProp::Width));
    const int height = readInspectorInt(text(InspectorProp::Height));
    // A variant without position keeps the element where it is, whatever the X and Y rows say.
    // Width and height are read for every variant.
    const int x = v.position ? readInspectorInt(text(InspectorProp::X)) : element->x();
    const int y = v.position ? readInspectorInt(text(InspectorProp::Y)) : element->y();
    // Read only for the kinds that use it. For the others the row may still hold an earlier
    // element's text, which must not stop the apply. The 0 is not used then.
    const int size = fontKind ? readInspectorInt(text(InspectorProp::FontSize)) : 0;
    const int tab = editKind || gridKind ? readInspectorInt(text(InspectorProp::TabNumber)) : 0;
    // Called after all numbers are read, so a bad number ends the apply before a colour row is
    // rewritten.
    const auto colorOf = [&](InspectorProp p, const QColor& fallback) {
        bool ok = false;
        const QColor c = colorcodec::fromShown(text(p), &ok);
        if (ok && c.isValid())
            return c;
        // Without the fallback an unreadable colour ends the apply here. Should the text pass as a
        // number after all, the fallback colour is used as well.
        if (!v.colorFallback)
            readInspectorInt(text(p));   // fails with the conversion message
        setRowText(QString::fromLatin1(inspectorRowDef(p)->name), colorcodec::shownName(fallback));
        return fallback;
    };
    // An image takes a background only in the variants that allow it. Where this is false, the
    // invalid colour below is not used.
    const bool background = labelKind || editKind || gridKind || shape || (kind == ElementKind::Image && v.sqlPicture);
    const QColor back = background ? colorOf(InspectorProp::Color, inspectorButtonFace()) : QColor();
    const QColor fore = fontKind ? colorOf(InspectorProp::FontColor, QColor(Qt::black)) : QColor();

    CardAnchors anchors{false, false, false, false};
    anchors.top = text(InspectorProp::AnchorTop) == inspectorYes();
    anchors.bottom = text(InspectorProp::AnchorBottom) == inspectorYes();
    anchors.left = text(InspectorProp::AnchorLeft) == inspectorYes();
    anchors.right = text(InspectorProp::AnchorRight) == inspectorYes();
    // Starts from the present alignment, so a fill text that matches no entry, or an element that
    // is no shape, changes nothing.
    CardAlign align = card->elementAlign(element);
    if (shape && v.shapeShape) {
        const QString fill = text(InspectorProp::Fill);
        for (const InspectorFill& f : kInspectorFills)
            if (fill == QString::fromUtf8(f.text))
                align = f.align;
    }
    // The offset returns to zero before the element is placed; the scroll bars are recalculated at
    // the very end, when the new geometry is known.
    if (v.resetScroll)
        card->setScrollOffset(QPoint(0, 0));
    card->placeElement(element, QRect(x, y, width, height), anchors, align);

    if (background)
        carddesign::setBackgroundColor(element, back);
    if (fontKind) {
        QWidget* look = carddesign::lookTarget(element);
        QFont f = look->font();
        // A size of 0 or below keeps the present one: with a 12 point font, a row holding "0"
        // leaves 12.
        f.setPointSize(size > 0 ? size : f.pointSize());
        f.setBold(text(InspectorProp::Bold) == inspectorYes());
        f.setItalic(text(InspectorProp::Italic) == inspectorYes());
        f.setUnderline(text(InspectorProp::Underline) == inspectorYes());
        f.setStrikeOut(text(InspectorProp::StrikeOut) == inspectorYes());
        // An empty face keeps the family the element already has.
        const QString face = inspectorFontFace(text(InspectorProp::FontName));
        if (!face.isEmpty())
            f.setFamily(face);
        look->setFont(f);
        carddesign::setFontColorOf(element, fore);
        // The font row is rewritten from the font just set, so it matches the other font rows.
        // m_filling keeps this from passing as an edit.
        m_filling = true;
        setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::FontName)->name), inspectorFontText(f));
        m_filling = false;
    }
    if (kind == ElementKind::Label)
        if (auto* label = qobject_cast<QLabel*>(element))
            label->setText(text(InspectorProp::Text));
    const bool readOnly = text(InspectorProp::ReadOnly) == inspectorYes();
    if (editKind) {
        // The design flag and the widget's state are kept apart. An edit with a visible button
        // does not accept typing even when its flag is no, and fillFrom shows no for it.
        carddesign::setDesignReadOnly(element, readOnly);
        if (auto* e = qobject_cast<QLineEdit*>(element))
            e->setReadOnly(readOnly || (qobject_cast<CardButtonEdit*>(e) && static_cast<CardButtonEdit*>(e)->buttonVisible()));
        else if (auto* m = qobject_cast<QPlainTextEdit*>(element))
            m->setReadOnly(readOnly);
        carddesign::setTabNumber(element, tab);
    }
    if (gridKind) {
        // The counterpart of the fill: for a grid the read-only row is carried out by hiding its
        // tool bar.
        carddesign::gridToolBar(element)->setVisible(!readOnly);
        carddesign::setTabNumber(element, tab);
    }
    // The summaries are rebuilt from the numbers just applied, so width 100 and height 30 give
    // "[100,30]".
    m_filling = true;
    setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::Size)->name), QStringLiteral("[%1,%2]").arg(width).arg(height));
    setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::Place)->name), QStringLiteral("[%1,%2]").arg(x).arg(y));
    m_filling = false;
    if (shape && v.shapeShape)
        static_cast<CardShape*>(element)->rounded = text(InspectorProp::Rounded) == inspectorYes();
    // rounded is a plain field whose change triggers no repaint, so the shape is asked to redraw.
    if (shape)
        element->update();
    if (v.guideButton && kind == ElementKind::Edit)
        if (auto* b = qobject_cast<CardButtonEdit*>(element))
            b->setButtonVisible(text(InspectorProp::Guide) == inspectorYes());
    // Upper case makes the tests below independent of spelling: "SqlLabel3" becomes "SQLLABEL3",
    // which shows row 30 and hides row 22.
    const QString upper = componentName().toUpper();
    // 0 decides by the element's name and 1 by its bound field; with any other value row 30 stays
    // as it was. These settings override the visibility from the kind mask until the next fill.
    if (v.sqlTextRow == 0) {
        setVisibleRow(QStringLiteral("dxInspectorRow30"), upper.contains(QLatin1String("SQLLABEL")));
        if (upper.contains(QLatin1String("SQLLABEL")))
            setVisibleRow(QStringLiteral("dxInspectorRow22"), false);
    } else if (v.sqlTextRow == 1) {
        setVisibleRow(QStringLiteral("dxInspectorRow30"),
                      text(InspectorProp::BoundField).toUpper().contains(QLatin1String("SQL")));
    }
    if (v.editRow)
        setVisibleRow(QStringLiteral("dxInspectorRow31"), upper.contains(QLatin1String("LINKGRID")));
    // Only a colour that was really applied becomes the dialog's next start colour.
    if (background)
        m_canvasColor = back;
    paintColorCells();
    if (v.reapplyScrolling)
        card->newPositionScrollBar();
}

void ElementPropertiesWindow::applyShown()
{
    if (!m_card)
        return;
    // The card carries out the apply. The exception is caught here because the callers are signal
    // handlers and an event filter, and Qt does not support exceptions passing through its event
    // loop.
    try {
        m_card->saveNewPropertyInComponent();
    } catch (const PropertyValueError& e) {
        shared::showMessage(e.message());
    }
}
