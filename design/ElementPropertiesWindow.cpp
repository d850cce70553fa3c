// The property inspector of the card's design mode: the window, its rows and
// its own handlers. The fill and the apply are in ElementPropertiesWindowFill.cpp.
#include "design/ElementPropertiesWindow.h"

#include "card/CardDesignHooks.h"
#include "card/ContactCardWindow.h"
#include "design/DesignDialogs.h"
#include "design/DesignerRows.h"
#include "design/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

using namespace designerrows;

namespace {

// The value cell editors: the pick lists and plain text.
class InspectorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the yes/no kinds get a combo box. Every other kind falls through to the standard text
    // editor, and setEditorData and setModelData tell the two apart by the editor's class alone.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The delegate serves column 1, but the editor kind is stored once per row, in column 0,
        // so it is read from the sibling cell.
        const auto editor = InspectorEditor(index.siblingAtColumn(0).data(Qt::UserRole + 1).toInt());
        if (editor == InspectorEditor::YesNo || editor == InspectorEditor::NoYes) {
            auto* c = new QComboBox(parent);
            if (editor == InspectorEditor::YesNo)
                c->addItems({inspectorYes(), inspectorNo()});
            else
                c->addItems({inspectorNo(), inspectorYes()});
            // A pick is posted at once, so that the next apply sees it.
            QObject::connect(c, &QComboBox::activated, c, [this, c] {
                // commitData is a non-const signal and createEditor is const, hence the cast. The
                // posted text reaches the row through setModelData while the combo is still open.
                emit const_cast<InspectorDelegate*>(this)->commitData(c);
            });
            return c;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // A cell text that matches neither entry leaves the combo on its first one, so the order
        // chosen in createEditor decides what such a row offers.
        if (auto* c = qobject_cast<QComboBox*>(editor))
            c->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The write to the model raises itemChanged, which is how an edit arrives at
        // rowValueChanged.
        if (auto* c = qobject_cast<QComboBox*>(editor))
            model->setData(index, c->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The window

ElementPropertiesWindow::ElementPropertiesWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmDesigner"));
    setWindowTitle(QStringLiteral("Инспектор свойств"));
    resize(400, 560);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);

    // The order of the two pages matters: page 0 is this notice and page 1 the row grid.
    // rowsShown, hideRows and fillFrom use these indexes directly.
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("pnlEmpty"));
    auto* el = new QVBoxLayout(empty);
    auto* l1 = new QLabel(QStringLiteral("Инспектор свойств."), empty);
    auto* l2 = new QLabel(QStringLiteral("Не выбран элемент для показа на карточке контакта."), empty);
    l2->setWordWrap(true);
    el->addWidget(l1);
    el->addWidget(l2);
    el->addStretch(1);
    m_stack->addWidget(empty);

    propertyTree = new QTreeWidget(m_stack);
    propertyTree->setObjectName(QStringLiteral("dxInspector"));
    propertyTree->setColumnCount(3);
    propertyTree->setHeaderHidden(true);
    propertyTree->header()->setStretchLastSection(false);
    propertyTree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    propertyTree->setColumnWidth(0, 128);
    propertyTree->setColumnWidth(2, 100);
    propertyTree->setItemDelegateForColumn(1, new InspectorDelegate(propertyTree));
    propertyTree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_stack->addWidget(propertyTree);

    // A parent row must stand before its children in kInspectorRows. A name not yet in this map
    // gives null, and the new item would then belong to no tree, so item() would not find it.
    QHash<QString, QTreeWidgetItem*> items;
    for (const InspectorRowDef& r : kInspectorRows) {
        const QString parentName = QString::fromLatin1(r.parent);
        auto* it = parentName.isEmpty() ? new QTreeWidgetItem(propertyTree) : new QTreeWidgetItem(items.value(parentName));
        const QString name = QString::fromLatin1(r.name);
        it->setText(0, QString::fromUtf8(r.caption));
        // This name is the row's key for item(), and through it for reading, writing, hiding and
        // painting. The next role holds the editor kind for the delegate.
        it->setData(0, Qt::UserRole, name);
        it->setData(0, Qt::UserRole + 1, int(r.editor));
        // A colour row can be typed into and also has a button. Rows with the other button kinds
        // change only through their button or from code.
        const bool editable = r.editor == InspectorEditor::Text || r.editor == InspectorEditor::YesNo || r.editor == InspectorEditor::NoYes
                              || r.editor == InspectorEditor::Spin || r.editor == InspectorEditor::ColorButton;
        it->setFlags(editable ? it->flags() | Qt::ItemIsEditable : it->flags() & ~Qt::ItemIsEditable);
        items.insert(name, it);
        if (r.prop == InspectorProp::Name || name == QLatin1String("dxInspectorRow31")) {
            QFont f = it->font(0);
            f.setBold(true);
            it->setFont(0, f);
            it->setFont(1, f);
        }
        if (r.prop == InspectorProp::Guide)
            it->setBackground(1, inspectorButtonFace());
        if (name == QLatin1String("dxInspectorRow31"))
            it->setText(1, QStringLiteral("(выбор таблицы)"));
        const bool button = r.editor == InspectorEditor::ColorButton || r.editor == InspectorEditor::FontButton
                            || r.editor == InspectorEditor::RestoreButton || r.editor == InspectorEditor::FillButton
                            || r.editor == InspectorEditor::ButtonOnly;
        if (button) {
            // The button takes its object name from the row, so "dxInspectorRow10" gives
            // "dxInspectorRow10Button". setItemWidget hands the widget over to the tree.
            auto* b = new QToolButton(propertyTree);
            b->setObjectName(name + QStringLiteral("Button"));
            b->setText(QStringLiteral("..."));
            if (r.editor == InspectorEditor::RestoreButton)
                b->setText(QStringLiteral("Вернуть станд."));
            propertyTree->setItemWidget(it, 2, b);
            // The handler follows from the row's property, not from its editor kind. A button row
            // whose property has no case of its own ends in the default branch, where row 30 opens
            // the SQL text and any other row the link grid editor, so a new kind of button needs a
            // case here.
            void (ElementPropertiesWindow::*handler)() = nullptr;
            switch (r.prop) {
            case InspectorProp::Color: handler = &ElementPropertiesWindow::backgroundColorButtonClick; break;
            case InspectorProp::FontColor: handler = &ElementPropertiesWindow::fontColorButtonClick; break;
            case InspectorProp::FontName: handler = &ElementPropertiesWindow::fontButtonClick; break;
            case InspectorProp::StandardColor: handler = &ElementPropertiesWindow::restoreColorButtonClick; break;
            case InspectorProp::Fill: handler = &ElementPropertiesWindow::fillButtonClick; break;
            default:
                handler = name == QLatin1String("dxInspectorRow30") ? &ElementPropertiesWindow::sqlTextButtonClick
                                                                     : &ElementPropertiesWindow::editLinkGridButtonClick;
            }
            // The member pointer is captured by value, because the local variable is gone by the
            // time the button is clicked.
            connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        }
    }
    for (int i = 0; i < 6 && i < propertyTree->topLevelItemCount(); ++i)
        propertyTree->topLevelItem(i)->setExpanded(true);
    // The fit measures captions and button widths, so it has to come after all rows and buttons
    // exist.
    fitColumnsToCaptions();

    // itemChanged also fires for texts set from code, so m_filling separates a fill from an edit.
    // Connecting after the rows are built keeps the construction itself silent.
    connect(propertyTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int column) {
        if (column == 1 && !m_filling)
            rowValueChanged(it->data(0, Qt::UserRole).toString());
    });
    // The first row to become current has no predecessor. No row has been left then, so nothing is
    // applied.
    connect(propertyTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                if (now && before && !m_filling)
                    rowFocusChanged();
            });
    propertyTree->installEventFilter(this);
    // The signal reports focus changes of the whole application, and focusMoved picks out those
    // that cross the border of the row grid.
    connect(qApp, &QApplication::focusChanged, this, &ElementPropertiesWindow::focusMoved);
    m_stack->setCurrentIndex(0);
}

// The captions' column holds its longest caption at its depth, the buttons'
// column its widest button (every row counts, shown or folded, so that no
// element's rows need more), and the window grows, never shrinks, until the
// values' column beside them holds the values the element shows, up to the
// screen's free width.
void ElementPropertiesWindow::fitColumnsToCaptions()
{
    QStyleOptionViewItem option;
    option.initFrom(propertyTree);
    option.font = propertyTree->font();
    option.fontMetrics = propertyTree->fontMetrics();
    // The values' column asks for at least 160 pixels even when each value shown is short or
    // empty.
    int captions = 0, values = 160, buttons = 0;
    for (QTreeWidgetItemIterator it(propertyTree); *it; ++it) {
        // With root decoration a top-level row is already indented by one step. A child row then
        // has depth 2, which at an indentation of 20 adds 40 pixels to its caption's width.
        int depth = propertyTree->rootIsDecorated() ? 1 : 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const QModelIndex caption = propertyTree->indexFromItem(*it, 0);
        captions = qMax(captions, depth * propertyTree->indentation()
                                      + propertyTree->itemDelegateForIndex(caption)->sizeHint(option, caption).width());
        // isHidden is the row's own flag, so a row inside a folded branch still counts here, and
        // opening the branch does not cut its value off.
        if (!(*it)->isHidden() && !(*it)->text(1).isEmpty()) {
            const QModelIndex value = propertyTree->indexFromItem(*it, 1);
            values = qMax(values, propertyTree->itemDelegateForIndex(value)->sizeHint(option, value).width());
        }
        if (QWidget* b = propertyTree->itemWidget(*it, 2))
            buttons = qMax(buttons, b->sizeHint().width());
    }
    propertyTree->setColumnWidth(0, captions + 4);
    propertyTree->setColumnWidth(2, buttons);
    // Room for the vertical scroll bar is kept even while none is shown, so its appearance does
    // not take width from the values.
    const int frame = 2 * propertyTree->frameWidth() + propertyTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With captions 150, values 160, buttons 110 and a frame of 20 this gives 154 + 160 + 110 + 20
    // = 444, so a window 400 wide grows to 444.
    int wanted = captions + 4 + values + buttons + frame;
    // The width set by resize excludes the window's borders, so they are taken off the screen's
    // free width first.
    if (const QScreen* s = screen())
        wanted = qMin(wanted, s->availableGeometry().width() - (frameGeometry().width() - width()));
    if (wanted > width())
        resize(wanted, height());
}

// The connection has to be cut here. Qt would drop it by itself only in the QObject destructor,
// after the QWidget destructor has deleted the tree that focusMoved looks at.
ElementPropertiesWindow::~ElementPropertiesWindow()
{
    // Closing the window moves the focus: nothing is applied any more.
    disconnect(qApp, nullptr, this, nullptr);
}

// Walks the whole tree, folded and hidden rows included, and returns null for an unknown name.
QTreeWidgetItem* ElementPropertiesWindow::item(const QString& rowName) const
{
    for (QTreeWidgetItemIterator it(propertyTree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == rowName)
            return *it;
    return nullptr;
}

// An unknown row and an empty one both read as an empty string.
QString ElementPropertiesWindow::rowText(const QString& rowName) const
{
    const QTreeWidgetItem* it = item(rowName);
    return it ? it->text(1) : QString();
}

// Outside a fill a changed text also runs rowValueChanged, so callers that only refresh a display
// set m_filling around this call. An unknown row is ignored.
void ElementPropertiesWindow::setRowText(const QString& rowName, const QString& text)
{
    if (QTreeWidgetItem* it = item(rowName))
        it->setText(1, text);
}

bool ElementPropertiesWindow::isRowVisible(const QString& rowName) const
{
    const QTreeWidgetItem* it = item(rowName);
    return it && !it->isHidden() && rowsShown();
}

bool ElementPropertiesWindow::rowsShown() const
{
    return m_stack->currentIndex() == 1;
}

// Hiding keeps the row's text, so rowText still returns it. A hidden row may therefore hold the
// value of an element shown earlier.
void ElementPropertiesWindow::setVisibleRow(const QString& rowName, bool visible)
{
    if (QTreeWidgetItem* it = item(rowName))
        it->setHidden(!visible);
}

// The name is the row's text, so it is empty before the first fill and stays that of the last
// element after hideRows.
QString ElementPropertiesWindow::componentName() const
{
    return rowText(QStringLiteral("dxInspectorRow23"));
}

void ElementPropertiesWindow::hideRows()
{
    // The open editor has to post its text before the grid disappears behind the empty page.
    endEdit();
    m_stack->setCurrentIndex(0);
}

void ElementPropertiesWindow::showWindow()
{
    show();
}

void ElementPropertiesWindow::closeWindow()
{
    endEdit();
    hide();
}

bool ElementPropertiesWindow::isShowing() const
{
    return isVisible();
}

// Uses the primary screen's full geometry, not the area left free by task bars, and also shows a
// window that was hidden.
void ElementPropertiesWindow::moveToTopLeft()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen ? screen->geometry().topLeft() : QPoint(0, 0));
    show();
}

// The focus goes to the grid itself, so focusMoved finds both ends inside and does not treat the
// end of an edit as leaving the inspector.
void ElementPropertiesWindow::endEdit()
{
    // The open cell editor posts its text when it loses the focus.
    if (QWidget* editor = QApplication::focusWidget(); editor && editor != propertyTree && propertyTree->isAncestorOf(editor))
        propertyTree->setFocus(Qt::OtherFocusReason);
}

void ElementPropertiesWindow::paintColorCells()
{
    // Both rows must stay in kInspectorRows, as their items are used directly. Setting a brush
    // raises itemChanged and leads back here through rowValueChanged; the nested call sets equal
    // brushes, which raise nothing, so the recursion ends.
    for (const char* name : {"dxInspectorRow10", "dxInspectorRow26"}) {
        QTreeWidgetItem* it = item(QString::fromLatin1(name));
        const QColor c = colorcodec::fromShown(it->text(1));
        // A text that is no colour gets the default brushes back. For the text on a colour,
        // lightness 128 is the border: navy (0,0,128) has 64 and gets white, silver (192,192,192)
        // has 192 and gets black.
        it->setBackground(1, c.isValid() ? QBrush(c) : QBrush());
        // The name stays readable on its own colour.
        if (c.isValid())
            it->setForeground(1, QBrush(c.lightness() < 128 ? Qt::white : Qt::black));
        else
            it->setForeground(1, QBrush());
    }
}

// ---------------------------------------------------------------------------
// Handlers

bool ElementPropertiesWindow::eventFilter(QObject* o, QEvent* e)
{
    // The release is used rather than the press. Enter pressed in a cell editor belongs to the
    // editor, which posts its text and returns the focus; the release can then reach the grid with
    // the new text already in its row.
    if (o == propertyTree && e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            inspectorEnterPressed();
    }
    return QWidget::eventFilter(o, e);
}

// Qt passes null when no widget of the application has the focus. Null counts as outside, so
// switching to another program from a cell is also a leaving and applies the rows.
void ElementPropertiesWindow::focusMoved(QWidget* before, QWidget* now)
{
    // The row grid with its cell editors counts as one control: entering and
    // leaving it is what the card hears of.
    const auto inside = [this](QWidget* w) { return w && (w == propertyTree || propertyTree->isAncestorOf(w)); };
    if (!inside(before) && inside(now))
        inspectorEntered();
    else if (inside(before) && !inside(now))
        inspectorLeft();
}

void ElementPropertiesWindow::inspectorEntered()
{
    // m_card is a QPointer and turns null when the card is destroyed, so the handlers test it
    // before each use.
    if (m_card)
        m_card->showInspector();
}

void ElementPropertiesWindow::inspectorLeft()
{
    if (!m_card || !rowsShown())
        return;
    try {
        // The element is addressed by the name in the rows, as the selection may be changing
        // together with the focus.
        m_card->saveNewPropertyInComponentWithName(componentName());
    } catch (const PropertyValueError& e) {
        // An unreadable row is only logged here, while applyShown reports it to the user. A
        // message box would itself move the focus in the middle of a focus change.
        qCDebug(lcDesign) << "the rows were not applied on leaving:" << e.message();
    }
}

void ElementPropertiesWindow::inspectorEnterPressed()
{
    applyShown();
}

void ElementPropertiesWindow::rowFocusChanged()
{
    if (rowsShown())
        applyShown();
}

void ElementPropertiesWindow::rowValueChanged(const QString& rowName)
{
    // The flag marks a text edited in row 22. The fill does not raise it, because itemChanged is
    // ignored while m_filling is set.
    if (rowName == QLatin1String("dxInspectorRow22"))
        inspectorTextChanged = true;
    if (rowName == QLatin1String("dxInspectorRow10") || rowName == QLatin1String("dxInspectorRow26"))
        paintColorCells();
}

void ElementPropertiesWindow::backgroundColorButtonClick()
{
    const QString row = QStringLiteral("dxInspectorRow10");
    bool ok = false;
    const QColor typed = colorcodec::fromShown(rowText(row), &ok);
    ok = ok && typed.isValid();
    // An unreadable colour is replaced in the row before the dialog opens. Cancelling keeps that
    // replacement in the row, but nothing is applied to the element.
    if (!ok)
        setRowText(row, colorcodec::shownName(inspectorButtonFace()));
    m_canvasColor = ok ? typed : inspectorButtonFace();
    const QColor c = chooseDesignColor(m_canvasColor);
    if (!c.isValid())
        return;
    m_canvasColor = c;
    setRowText(row, colorcodec::shownName(c));
    applyShown();
}

void ElementPropertiesWindow::fontColorButtonClick()
{
    const QString row = QStringLiteral("dxInspectorRow12");
    bool ok = false;
    const QColor typed = colorcodec::fromShown(rowText(row), &ok);
    ok = ok && typed.isValid();
    // Works like the background colour, with black as the substitute. Row 12 is not painted in its
    // own colour, since paintColorCells covers rows 10 and 26 only.
    if (!ok)
        setRowText(row, colorcodec::shownName(QColor(Qt::black)));
    m_fontColor = ok ? typed : QColor(Qt::black);
    const QColor c = chooseDesignColor(m_fontColor);
    if (!c.isValid())
        return;
    m_fontColor = c;
    setRowText(row, colorcodec::shownName(c));
    applyShown();
}

void ElementPropertiesWindow::fontButtonClick()
{
    QFont f;
    QColor color;
    try {
        f.setFamily(inspectorFontFace(rowText(QStringLiteral("dxInspectorRow11"))));
        bool ok = false;
        color = colorcodec::fromShown(rowText(QStringLiteral("dxInspectorRow12")), &ok);
        if (!ok || !color.isValid())
            readInspectorInt(rowText(QStringLiteral("dxInspectorRow12")));   // fails with the conversion message
        // QFont refuses point sizes below 1, so a row holding 0 opens the dialog with 1.
        f.setPointSize(qMax(1, readInspectorInt(rowText(QStringLiteral("dxInspectorRow13")))));
    } catch (const PropertyValueError& e) {
        // The rows are all read before the dialog opens, so one unreadable value means a message,
        // no dialog and no change.
        shared::showMessage(e.message());
        return;
    }
    // Only the exact yes text switches a style on; an empty row counts as no.
    f.setBold(rowText(QStringLiteral("dxInspectorRow15")) == inspectorYes());
    f.setItalic(rowText(QStringLiteral("dxInspectorRow16")) == inspectorYes());
    f.setUnderline(rowText(QStringLiteral("dxInspectorRow17")) == inspectorYes());
    f.setStrikeOut(rowText(QStringLiteral("dxInspectorRow18")) == inspectorYes());
    const FontChoice choice = chooseDesignFont(f, color);
    if (!choice.accepted)
        return;
    // The row receives the bare family name here. applyTo reads it through inspectorFontFace and
    // then rewrites the row from the resulting font.
    setRowText(QStringLiteral("dxInspectorRow11"), choice.font.family());
    setRowText(QStringLiteral("dxInspectorRow15"), inspectorYesNo(choice.font.bold()));
    setRowText(QStringLiteral("dxInspectorRow16"), inspectorYesNo(choice.font.italic()));
    setRowText(QStringLiteral("dxInspectorRow17"), inspectorYesNo(choice.font.underline()));
    setRowText(QStringLiteral("dxInspectorRow18"), inspectorYesNo(choice.font.strikeOut()));
    if (choice.color.isValid())
        setRowText(QStringLiteral("dxInspectorRow12"), colorcodec::shownName(choice.color));
    setRowText(QStringLiteral("dxInspectorRow13"), QString::number(choice.font.pointSize()));
    // All rows are set before this single apply, so the element changes once.
    applyShown();
}

void ElementPropertiesWindow::restoreColorButtonClick()
{
    if (!m_card)
        return;
    const QColor own = m_card->palette().color(QPalette::Window);
    // An element in the card's own colour already: the button would change
    // nothing the user could see.
    bool ok = false;
    // An unreadable row 10 does not count as equal, so the button then goes on and replaces it.
    // The comparison through rgb() leaves transparency out.
    const QColor now = colorcodec::fromShown(rowText(QStringLiteral("dxInspectorRow10")), &ok);
    if (ok && now.isValid() && now.rgb() == own.rgb()) {
        shared::showMessage(QStringLiteral("Элемент уже имеет стандартный цвет карточки."));
        return;
    }
    setRowText(QStringLiteral("dxInspectorRow26"), colorcodec::shownName(own));
    setRowText(QStringLiteral("dxInspectorRow10"), colorcodec::shownName(own));
    m_canvasColor = own;
    applyShown();
}

void ElementPropertiesWindow::fillButtonClick()
{
    // The hook may be unset, and then the button does nothing. An empty answer means no choice and
    // keeps the row as it is.
    if (!CardDesignHooks::chooseShapeFill)
        return;
    const QString chosen = CardDesignHooks::chooseShapeFill(rowText(QStringLiteral("dxInspectorRow28")));
    if (chosen.isEmpty())
        return;
    setRowText(QStringLiteral("dxInspectorRow28"), chosen);
    applyShown();
}

void ElementPropertiesWindow::sqlTextButtonClick()
{
    // The hook gets the card and the element's name and does its own work; the rows are not
    // applied here.
    if (m_card && CardDesignHooks::editSqlLabel)
        CardDesignHooks::editSqlLabel(m_card, componentName());
}

void ElementPropertiesWindow::editLinkGridButtonClick()
{
    if (m_card && CardDesignHooks::editLinkGrid)
        CardDesignHooks::editLinkGrid(m_card);
}
