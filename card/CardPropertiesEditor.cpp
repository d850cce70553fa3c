// The card's design mode: entering and leaving it, the design tool bar,
// selecting elements, the grab handles, deleting elements and panel shapes.
// Storing and discarding the layout, the inspector's apply and the link
// fields are in ContactCardWindowDesign.cpp.
#include "card/CardDesignHooks.h"
#include "card/CardGrabHandles.h"
#include "card/CardPropertiesEditor.h"
#include "card/ContactCardWindowShared.h"

#include "shell/Abort.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>
#include "platform/widgets/StandardIcons.h"

using namespace cardunit;

// Lets the user rearrange the card on screen. Once setUpDesignMode has installed the
// application-wide filter, mouse and key events pass through designEventFilter, which in design
// mode turns a click on an element into a selection and a click on the empty area into a new
// element of the pressed tool's kind. The selection is a dynamic property on the direct children
// of surface(), and the grab handles sit on the element taken last. The handles take their own
// mouse events and report back through signals. cardLayoutChanged collects the fact that something
// was touched and decides whether leaving asks to save. setUpDesignMode must come before the mode
// switch, because the later steps use stretchHandle without testing it.
std::function<CardPropertiesEditor*(bool)> cardPropertiesEditorProvider;
// Set while a text typed in the inspector is still to be applied. The next selection or click on
// the handles applies it and clears the flag even when the value is refused, so a bad value is not
// tried again.
bool inspectorTextChanged = false;

namespace {

// The selection mark of an element: 1 selected, 0 not.
const char* const kDesignTag = "designTag";
// Distance in pixels between two dots, across and down.
constexpr int kDotGridStep = 7;

// An element that was never marked has no such property; the invalid QVariant then converts to 0,
// so it counts as not selected.
int designTag(const QWidget* w)
{
    return w->property(kDesignTag).toInt();
}

void setDesignTag(QWidget* w, int tag)
{
    w->setProperty(kDesignTag, tag);
}

// Null when no provider is installed or the provider gives none, which is why every caller tests
// the result. Passing true is kept for entering design mode and for the button that moves the
// inspector.
CardPropertiesEditor* designInspector(bool create = false)
{
    return cardPropertiesEditorProvider ? cardPropertiesEditorProvider(create) : nullptr;
}

// A row's position in the table is its tool number: buildDesignToolBar hands the index to
// buttonUp, and the CardDesignHooks constants index m_designTools the same way. Moving or
// inserting a row means changing those constants and the separator's index too.
struct DesignTool {
    // Becomes the action's object name through fromLatin1, so it must stay plain Latin text,
    // unlike the text and the hint, which are read as UTF-8.
    const char* name;
    QStyle::StandardPixmap icon;
    const char* text;
    const char* hint;
};

// The design tool bar in bar order (index 10 is the separator).
const DesignTool kDesignTools[] = {
    {"clearButton", QStyle::SP_ArrowUp, "Выбор", "Стандартный режим"},
    {"btnLabel", QStyle::SP_FileDialogInfoView, "Метка", "Метка"},
    {"btnEditField", QStyle::SP_FileDialogDetailedView, "Поле", "Редактируемое поле"},
    {"btnMemo", QStyle::SP_FileIcon, "Текст", "Текст"},
    {"tbGrid", QStyle::SP_FileDialogListView, "Таблица", "Таблица справочников"},
    {"tbLinkGrid", QStyle::SP_FileDialogContentsView, "Связи", "Связанные таблицы"},
    {"tbLabelSql", QStyle::SP_FileDialogInfoView, "SQL", "SQL-метка"},
    {"btnShape", QStyle::SP_TitleBarNormalButton, "Панель", "Панель"},
    {"btnImage", QStyle::SP_DesktopIcon, "Рисунок", ""},
    {"btnDelete", QStyle::SP_TrashIcon, "Удалить", "Удаление элемента"},
    {"tbSep2", QStyle::SP_CustomBase, "", ""},
    {"tbMoveDesigner", QStyle::SP_TitleBarMaxButton, "Инспектор", "Окно дизайнера в верхний левый угол"},
};

} // namespace

// Sees the events of every widget first, so that in design mode the
// elements are selected instead of edited.
class CardDesignFilter : public QObject {
public:
    // The card is the filter's parent, so the filter is deleted together with it.
    explicit CardDesignFilter(ContactCardWindow* card) : QObject(card), m_card(card) {}
    // An exception must not travel through Qt's event dispatch, so the three expected kinds end
    // here. EAbort stops the action silently, the other two show a message, and in each case true
    // is returned, so the widget does not get the event as well.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        try {
            return m_card->designEventFilter(o, e);
        } catch (const EAbort&) {
            return true;
        } catch (const db::DbError& err) {
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
            return true;
        } catch (const PropertyValueError& err) {
            shared::showMessage(err.message());
            return true;
        }
    }

private:
    ContactCardWindow* m_card;
};

// ---------------------------------------------------------------------------
// Setting up

void ContactCardWindow::setUpDesignMode()
{
    stretchHandle = new CardGrabHandles(surface());
    // Moves and resizes made with the handles go through the card's own placeElement, which keeps
    // the element's anchors and alignment.
    stretchHandle->placeElement = [this](QWidget* w, const QRect& r) { placeElement(w, r); };
    connect(stretchHandle, &CardGrabHandles::released, this,
            [this](Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers m) { stretchHandleMouseUp(b, at, m); });
    // In design mode key events of the elements are swallowed, so Delete can only arrive through
    // the handles, which get the focus after a selection.
    connect(stretchHandle, &CardGrabHandles::keyReleased, this, [this](int key) {
        if (key == Qt::Key_Delete)
            deleteComponent();
    });
    connect(stretchHandle, &CardGrabHandles::changed, this, [] { cardLayoutChanged = true; });
    connect(tbForEdit, &QTabBar::currentChanged, this, [this](int index) { tbForEditChange(index); });
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        // A changed layout is saved or thrown away before another page shows;
        // a failed save keeps it changed, so leaving asks again.
        if (index != m_lastPageIndex && cardLayoutChanged && isVisible() && askSaveLayout() != Answer::Abort)
            cardLayoutChanged = false;
        m_lastPageIndex = index;
    });
    m_designFilter = new CardDesignFilter(this);
    // Installed on the application, the filter sees events of all windows, including the
    // inspector's; designEventFilter has to sort out those that are not the card's.
    qApp->installEventFilter(m_designFilter);
}

// The panel of the design tools under the card, made once, hidden.
void ContactCardWindow::buildDesignToolBar()
{
    // Design mode can be entered many times; later entries reuse the panel and its actions, which
    // leaving only hides.
    if (pnlBottom)
        return;
    pnlBottom = new QWidget(tabsheetContactsInfo);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    editToolBar = new QToolBar(pnlBottom);
    editToolBar->setObjectName(QStringLiteral("editToolBar"));
    bottom->addWidget(editToolBar);
    pnlBottom->hide();
    static_cast<QBoxLayout*>(tabsheetContactsInfo->layout())->addWidget(pnlBottom);
    m_designTools.clear();
    for (int i = 0; i < int(std::size(kDesignTools)); ++i) {
        const DesignTool& t = kDesignTools[i];
        QAction* a = nullptr;
        // The separator also takes a slot in m_designTools. Without it the tools behind it would
        // shift by one against their constants.
        if (i == 10) {
            a = editToolBar->addSeparator();
        } else {
            a = editToolBar->addAction(standardicons::icon(t.icon), QString::fromUtf8(t.text));
            a->setToolTip(QString::fromUtf8(t.hint));
        }
        a->setObjectName(QString::fromLatin1(t.name));
        m_designTools << a;
        if (i <= CardDesignHooks::ImageTool) {
            a->setCheckable(true);
            // buttonUp sets the checked state outright, so a second click on the pressed tool
            // leaves it pressed instead of switching it off.
            onTriggered(a, this, [this, i] { buttonUp(i); });
        }
    }
    m_designTools[CardDesignHooks::DeleteTool]->setCheckable(true);
    // Delete works at once rather than as a lasting tool: it looks pressed while the question is
    // open, then the bar returns to plain selecting, whatever the answer was.
    onTriggered(m_designTools[CardDesignHooks::DeleteTool], this, [this] {
        buttonUp(CardDesignHooks::DeleteTool);
        deleteComponent();
        buttonUp(CardDesignHooks::ClearTool);
    });
    onTriggered(m_designTools[CardDesignHooks::MoveDesignerTool], this, [] {
        if (CardPropertiesEditor* i = designInspector(true))
                i->moveToTopLeft();
    });
    buttonUp(CardDesignHooks::ClearTool);
}

// Presses the given tool and releases the others, so at most one is down. The separator and the
// inspector button lie past DeleteTool and are not touched; the size test makes the call do
// nothing before the bar is built.
void ContactCardWindow::buttonUp(int index)
{
    for (int i = 0; i <= CardDesignHooks::DeleteTool && i < m_designTools.size(); ++i)
        m_designTools[i]->setChecked(i == index);
}

// Falls back to ClearTool when nothing is checked or the bar does not exist yet, so callers need
// no special case.
int ContactCardWindow::pressedTool() const
{
    for (int i = 0; i <= CardDesignHooks::DeleteTool && i < m_designTools.size(); ++i)
        if (m_designTools[i]->isChecked())
            return i;
    return CardDesignHooks::ClearTool;
}

// ---------------------------------------------------------------------------
// Entering and leaving design mode

void ContactCardWindow::tbForEditChange(int index)
{
    // enterDesignMode puts the tab back itself when it refuses; that change must not be taken for
    // a click of the user.
    if (m_switchingMode)
        return;
    if (index == 1 && !cardDesignMode)
        enterDesignMode();
    else if (index == 0 && cardDesignMode)
        leaveDesignMode();
}

void ContactCardWindow::enterDesignMode()
{
    shared::Module* module = shared::Module::instance();
    // The contact under control has to be left properly before its fields turn into design
    // elements. Only a stop that comes with a message sends the user back to the first tab;
    // otherwise the id is zeroed, and the check is not repeated on the next entry.
    if (module && module->controlContactId > 0) {
        bool stop = false;
        QString message;
        shared::controlsLeaveCleanly(module->controlContactId, stop, message);
        if (stop && !message.isEmpty()) {
            shared::showMessage(message);
            m_switchingMode = true;
            tbForEdit->setCurrentIndex(0);
            m_switchingMode = false;
            return;
        }
        module->controlContactId = 0;
    }
    buildDesignToolBar();
    stretchHandle->detach();
    // Takes the focus out of the field being edited, before the flag below is reset and the
    // elements stop taking input.
    secretPanel->setFocus(Qt::OtherFocusReason);
    cardLayoutChanged = false;
    // The card grows by the tool bar's height: measured with the tool bar
    // shown (a tool bar hidden by the last leaving counts for nothing).
    editToolBar->show();
    // Kept for leaveDesignMode, which must not shrink the card below it. With a height of 700 and
    // a bar of 30 the card is asked to become 730.
    m_heightBeforeDesign = height();
    resize(width(), height() + pnlBottom->sizeHint().height());
    pnlBottom->show();
    allControlDisabled();
    funkButtonLinkGridVisibleInvisible();
    buttonUp(CardDesignHooks::ClearTool);
    cardDesignMode = true;
    // The dot layer covers the whole area but is lowered behind the elements, so they stay visible
    // and clickable.
    pbPoint->setGeometry(surface()->rect());
    pbPoint->show();
    pbPoint->lower();
    pbPoint->update();
    if (CardPropertiesEditor* i = designInspector(true)) {
        i->hideRows();
        i->showWindow();
    }
    activateWindow();
    surface()->update();
}

// With `closing` set it stops after the design widgets are put away: nothing is asked, the card is
// not shown anew, and cardLayoutChanged keeps its value.
void ContactCardWindow::leaveDesignMode(bool closing)
{
    pbPoint->hide();
    if (CardPropertiesEditor* i = designInspector()) {
        i->closeWindow();
        i->hideRows();
    }
    if (pnlBottom && !pnlBottom->isHidden()) {
        // Back by the tool bar's height (measured while it shows), but never
        // below the height before design mode unless the user made the card
        // smaller meanwhile: the screen may not have let the card grow (a
        // card as tall as the screen keeps its height).
        const int shorter = height() - pnlBottom->sizeHint().height();
        editToolBar->hide();
        pnlBottom->hide();
        // Say the height was 700 and the bar is 30. Grown to 730: max(700, min(730, 700)) gives
        // 700. Kept at 700 by the screen: max(670, 700) gives 700. Made 500 by the user: max(470,
        // 500) gives 500.
        resize(width(), std::max(shorter, std::min(height(), m_heightBeforeDesign)));
    }
    detachAllTag();
    secretPanel->setFocus(Qt::OtherFocusReason);
    stretchHandle->detach();
    cardDesignMode = false;
    pbPoint->lower();
    if (closing)
        return;
    if (cardLayoutChanged) {
        if (askSaveLayout() != Answer::Abort)
            cardLayoutChanged = false;
        // An EAbort while the card is shown again is dropped here, so the host still hears of the
        // new design and the scrolling and focus steps below still run.
        try {
            showCurrentBlank();
        } catch (const EAbort&) {
        }
        cardHost().designChanged();
    } else {
        showCurrentBlank();
    }
    newPositionScrollBar();
    secretPanel->setFocus(Qt::OtherFocusReason);
    surface()->update();
}

// Enables, despite its name, the direct children of the area that are disabled; widgets nested
// inside an element are left as they are.
void ContactCardWindow::allControlDisabled()
{
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (!w->isEnabled())
            w->setEnabled(true);
}

// A card takes one link grid: the tool is disabled while an element's object name contains
// "LinkGrid" and comes back once that element is deleted. It therefore has to run after each
// creation or deletion.
void ContactCardWindow::funkButtonLinkGridVisibleInvisible()
{
    bool hasLinkGrid = false;
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (w->objectName().contains(QLatin1String("LinkGrid")))
            hasLinkGrid = true;
    if (m_designTools.size() > CardDesignHooks::LinkGridTool)
        m_designTools[CardDesignHooks::LinkGridTool]->setEnabled(!hasLinkGrid);
}

// ---------------------------------------------------------------------------
// The dot grid

void ContactCardWindow::paintDotGrid()
{
    // Painting on pbPoint from outside works only because this runs during its own Paint event;
    // the filter then returns true, so the widget does not paint over the result.
    QPainter p(pbPoint);
    p.fillRect(pbPoint->rect(), Qt::white);
    if (!cardDesignMode)
        return;
    p.setPen(Qt::black);
    // The dots keep a margin of 10 pixels on each side. A width of 38 gives x = 10, 17 and 24,
    // since 31 is past 28.
    for (int x = 10; x <= pbPoint->width() - 10; x += kDotGridStep)
        for (int y = 10; y <= pbPoint->height() - 10; y += kDotGridStep)
            p.drawPoint(x, y);
}

// ---------------------------------------------------------------------------
// Events

QWidget* ContactCardWindow::elementOf(QObject* o) const
{
    auto* w = qobject_cast<QWidget*>(o);
    CardSurface* area = surface();
    // Climbs from the widget under the mouse to the direct child of the area that holds it, so a
    // click on an inner part counts for the whole element. The area itself comes back as the area;
    // a widget outside it ends in null.
    while (w && w->parentWidget() != area) {
        if (w == area)
            return area;
        w = w->parentWidget();
    }
    return w;
}

bool ContactCardWindow::designEventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (o == pbPoint) {
        if (type == QEvent::Paint) {
            paintDotGrid();
            return true;
        }
    } else if (o == surface() && type == QEvent::Resize && cardDesignMode) {
        // Keeps the dot layer as large as the area and the handles on their element, which may
        // have moved with the resize. The event itself still goes on to the area.
        pbPoint->setGeometry(surface()->rect());
        if (stretchHandle->isVisible())
            stretchHandle->follow();
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* w = qobject_cast<QWidget*>(o);
        // Other windows and the handles keep their events; without the handle test dragging could
        // not work.
        if (!w || w->window() != this || w == stretchHandle || stretchHandle->isAncestorOf(w))
            return false;
        QWidget* el = elementOf(w);
        if (!el)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pos = me->position().toPoint();
        if (!cardDesignMode) {
            // In normal mode a release is only watched, for link fields and panel shapes, and the
            // widget still receives it.
            if (type == QEvent::MouseButtonRelease && el != surface() && el != pbPoint)
                onClickMouseNewElement(el, me->button(), me->modifiers(), w->mapTo(el, pos));
            return false;
        }
        const bool onArea = el == surface() || el == pbPoint;
        // The press position is remembered in area coordinates and used at the release, so a new
        // element appears where the button went down even if the mouse moved since.
        if (type == QEvent::MouseButtonPress && onArea) {
            const QPoint at = w == surface() ? pos : w->mapTo(surface(), pos);
            newElementX = at.x();
            newElementY = at.y();
        } else if (type == QEvent::MouseButtonRelease) {
            if (onArea) {
                if (me->button() == Qt::LeftButton)
                    secretPanelClick();
            } else {
                onClickNewElement(el);
                onClickMouseNewElement(el, me->button(), me->modifiers(), w->mapTo(el, pos));
            }
        }
        // Swallows presses, moves and double clicks too, so no field takes a cursor or a button a
        // click. Widgets outside the area returned earlier and work as usual.
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != this || w == stretchHandle)
            return false;
        QWidget* el = elementOf(w);
        if (!el || el == surface())
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if (cardDesignMode)
            return true;   // the elements are not edited in design mode
        // Enter in a field moves on to the next field, as Tab does.
        if (type == QEvent::KeyPress && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            && qobject_cast<QLineEdit*>(el) && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            focusNextPrevChild(true);
            activateWindow();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Selecting

QList<QWidget*> ContactCardWindow::selectedElements() const
{
    QList<QWidget*> out;
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The dot layer and the handles are children of the area as well and must never be taken for
    // elements, above all not when deleting.
    for (QWidget* w : children)
        if (designTag(w) == 1 && w != pbPoint && w != stretchHandle)
            out << w;
    return out;
}

// Clears the marks and the inspector's rows but leaves the handles where they are; callers detach
// those themselves.
void ContactCardWindow::detachAllTag()
{
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        setDesignTag(w, 0);
    if (CardPropertiesEditor* i = designInspector())
        i->hideRows();
}

void ContactCardWindow::selectElement(QWidget* element)
{
    onClickNewElement(element);
    onClickMouseNewElement(element, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
}

// Goes by the mode tab, not by cardDesignMode: on the first tab it only clears the selection. On
// the second, selecting alone already counts as a change, so leaving will ask to save.
void ContactCardWindow::onClickNewElement(QWidget* element)
{
    if (tbForEdit->currentIndex() != 1) {
        setDesignTag(element, 0);
        detachAllTag();
        stretchHandle->detach();
        return;
    }
    setDesignTag(element, 1);
    if (element != pbPoint)
        stretchHandle->attach(element);
    cardLayoutChanged = true;
}

void ContactCardWindow::onClickMouseNewElement(QWidget* element, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                          QPoint at)
{
    if (!cardDesignMode) {
        if (qobject_cast<CardShape*>(element))
            secretPanel->setFocus(Qt::MouseFocusReason);
        else if (auto* link = qobject_cast<CardLinkEdit*>(element); link && button == Qt::LeftButton)
            onLinkMouseUp(link, at);
        return;
    }
    if (shift & Qt::ShiftModifier) {
        // Shift adds to the selection: earlier marks stay, the handles move to the newest element,
        // and the inspector's rows are hidden.
        setDesignTag(element, 1);
        cardLayoutChanged = true;
        if (CardPropertiesEditor* i = designInspector())
            i->hideRows();
        if (element != pbPoint)
            stretchHandle->attach(element);
    } else {
        // Must come before the selection moves on, while the inspector still names the element the
        // text was typed for.
        if (inspectorTextChanged) {
            if (CardPropertiesEditor* i = designInspector()) {
                try {
                    saveNewPropertyInComponentInName(i->componentName());
                } catch (const PropertyValueError& err) {
                    qCDebug(lcCard) << "the pending text edit was not applied:" << err.message();
                }
            }
            inspectorTextChanged = false;
        }
        detachAllTag();
        stretchHandle->detach();
        setDesignTag(element, 1);
        cardLayoutChanged = true;
        if (element != pbPoint)
            stretchHandle->attach(element);
        showInspector();
        if (element != pbPoint)
            stretchHandle->attach(element);
    }
    // Gives the handles the keyboard, so that Delete reaches deleteComponent.
    if (stretchHandle->isVisible())
        stretchHandle->setFocus(Qt::MouseFocusReason);
    const int tool = pressedTool();
    if (auto* shape = qobject_cast<CardShape*>(element);
        shape && tool >= CardDesignHooks::LabelTool && tool <= CardDesignHooks::LabelSqlTool) {
        // A click on a panel shape with one of these tools puts the new element on top of it. The
        // point is relative to the shape: a shape at (100, 50) clicked at (12, 8) gives (112, 58)
        // in the area.
        newElementX = at.x() + shape->x();
        newElementY = at.y() + shape->y();
        secretPanelClick();
    }
}

void ContactCardWindow::secretPanelClick()
{
    if (cardDesignMode) {
        cardLayoutChanged = true;
        if (CardPropertiesEditor* i = designInspector(); i && i->isShowing()) {
            // A refused value is only logged, so the click still clears the selection and makes
            // the new element.
            try {
                QApplication::processEvents();
                saveNewPropertyInComponentInName(i->componentName());
                QApplication::processEvents();
            } catch (const PropertyValueError& err) {
                qCDebug(lcCard) << "the inspector was not applied:" << err.message();
            }
        }
    }
    detachAllTag();
    stretchHandle->detach();
    reactionForButtons();
    funkButtonLinkGridVisibleInvisible();
    if (!cardDesignMode)
        secretPanel->setFocus(Qt::MouseFocusReason);
}

// The pressed tool decides: a panel shape is made here, the other kinds by the newElement hook.
// Without a hook the tool is released, so it does not stay pressed with no effect.
void ContactCardWindow::reactionForButtons()
{
    if (!cardDesignMode)
        return;
    const int tool = pressedTool();
    if (tool == CardDesignHooks::ShapeTool) {
        newShape();
    } else if (tool >= CardDesignHooks::LabelTool && tool <= CardDesignHooks::ImageTool) {
        if (CardDesignHooks::newElement)
            CardDesignHooks::newElement(this, tool, QPoint(newElementX, newElementY));
        else
            buttonUp(CardDesignHooks::ClearTool);
    }
}

// The handles cover the selected element, so clicks on it arrive here and not through
// designEventFilter. The point is in area coordinates and can be compared with the elements'
// geometry.
void ContactCardWindow::stretchHandleMouseUp(Qt::MouseButton button, QPoint areaPoint, Qt::KeyboardModifiers shift)
{
    CardPropertiesEditor* inspector = designInspector();
    if (inspectorTextChanged) {
        if (inspector) {
            try {
                saveNewPropertyInComponentInName(inspector->componentName());
            } catch (const PropertyValueError& err) {
                qCDebug(lcCard) << "the pending text edit was not applied:" << err.message();
            }
        }
        inspectorTextChanged = false;
    }
    cardLayoutChanged = true;
    // A click on a selected panel shape selects the element lying on it
    // under the mouse; the dot grid behind everything is never taken.
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* shape : children) {
        if (!qobject_cast<CardShape*>(shape) || designTag(shape) != 1)
            continue;
        for (QWidget* w : children) {
            if (qobject_cast<CardShape*>(w) || w == pbPoint || w == stretchHandle || !w->isVisible())
                continue;
            const QRect r = w->geometry();
            // Both edges count, one pixel more than QRect's own right and bottom: with left 10 and
            // width 40, x from 10 to 50 hits.
            if (areaPoint.x() >= r.left() && areaPoint.x() <= r.left() + r.width() && areaPoint.y() >= r.top()
                && areaPoint.y() <= r.top() + r.height()) {
                stretchHandle->detach();
                setDesignTag(shape, 0);
                stretchHandle->attach(w);
                onClickMouseNewElement(w, button, shift, areaPoint - w->pos());
                setDesignTag(w, 1);
                return;
            }
        }
        // Only the first selected shape in child order is looked at.
        break;
    }
    if (inspector && inspector->isShowing())
        showInspector();
}

// ---------------------------------------------------------------------------
// Deleting and panel shapes

void ContactCardWindow::deleteComponent()
{
    if (selectedElements().isEmpty()) {
        shared::showMessage(QStringLiteral("Выделите на карточке элементы, которые нужно удалить."));
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить выделенные компоненты?"), MessageKind::Question,
                       MessageButton::Yes | MessageButton::No, QStringLiteral("Удаление"))
        != Answer::Yes)
        return;
    for (QWidget* w : selectedElements()) {
        // The handles let go and the surface forgets the widget before it is deleted, otherwise
        // both could keep a dead pointer. The name is noted first, as it is gone afterwards. The
        // loop runs over a copied list, so deleting does not disturb it.
        stretchHandle->detach();
        deletedElementNames << w->objectName();
        setDesignTag(w, 0);
        surface()->forget(w);
        delete w;
    }
    cardLayoutChanged = true;
    funkButtonLinkGridVisibleInvisible();
    if (CardPropertiesEditor* i = designInspector())
        i->hideRows();
}

// The database row is inserted at once, not when the layout is saved, because the widget is built
// from the id the procedure hands back. A null id makes no widget, but the tool is still released.
void ContactCardWindow::newShape()
{
    db::Query q(cn(), QStringLiteral("exec INSERT_NEW_ELEMENT :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, "
                                      ":@id_user, :@ShowButton, :@ID_ELEMENT output"));
    q.setParam(QStringLiteral("Component"), QStringLiteral("Shape"));
    q.setParam(QStringLiteral("FieldName"), QString());
    q.setParam(QStringLiteral("TypeNewField"), QString());
    q.setParam(QStringLiteral("X"), newElementX);
    q.setParam(QStringLiteral("Y"), newElementY);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("ShowButton"), 0);
    q.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
    q.execSQL();
    const QVariant id = q.paramValue(QStringLiteral("ID_ELEMENT"));
    if (!id.isNull()) {
        if (QWidget* shape = addNewElement(id.toInt())) {
            placeElement(shape, QRect(newElementX, newElementY, 40, 40), CardAnchors{}, CardAlign::None);
            // A panel goes behind the elements already there; that also puts it behind the dot
            // layer, so pbPoint is lowered once more afterwards.
            shape->lower();
        }
    }
    pbPoint->lower();
    buttonUp(CardDesignHooks::ClearTool);
}

// ---------------------------------------------------------------------------
// Places

QPoint ContactCardWindow::scrollOffset() const
{
    return QPoint(secretPanel->horizontalScrollBar()->value(), secretPanel->verticalScrollBar()->value());
}

// Scroll bars limit a value to their range, so an offset too large for the present contents ends
// at the last position.
void ContactCardWindow::setScrollOffset(const QPoint& offset)
{
    secretPanel->horizontalScrollBar()->setValue(offset.x());
    secretPanel->verticalScrollBar()->setValue(offset.y());
}

CardAnchors ContactCardWindow::elementAnchors(QWidget* element) const
{
    CardAnchors a;
    CardAlign al = CardAlign::None;
    surface()->placement(element, &a, &al);
    return a;
}

CardAlign ContactCardWindow::elementAlign(QWidget* element) const
{
    CardAnchors a;
    CardAlign al = CardAlign::None;
    surface()->placement(element, &a, &al);
    return al;
}

// Changes only the rectangle: the present anchors and alignment are read and handed back
// unchanged. This is the overload the handles use.
void ContactCardWindow::placeElement(QWidget* element, const QRect& rect)
{
    CardAnchors a;
    CardAlign al = CardAlign::None;
    surface()->placement(element, &a, &al);
    placeElement(element, rect, a, al);
}

void ContactCardWindow::placeElement(QWidget* element, const QRect& rect, const CardAnchors& anchors, CardAlign align)
{
    surface()->place(element, rect, anchors, align);
    // The handles follow only the element they are attached to. The null test allows elements to
    // be placed before setUpDesignMode has made the handles.
    if (stretchHandle && stretchHandle->isAttached(element))
        stretchHandle->follow();
}
