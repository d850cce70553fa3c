// The property inspector of the card's design mode: its rows, the fill from
// an element and the apply back to it, and the window's own handlers.
#include "design/untDesigner.h"

#include "card/CardDesignHooks.h"
#include "card/untContacts.h"
#include "design/DesignDialogs.h"
#include "design/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"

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
#include <QVBoxLayout>

// Shows the properties of a card element as a tree of named rows and writes the edited rows back
// to it. The kInspectorRows table drives this: the constructor makes a tree item from each entry,
// fillFrom shows and fills the rows fitting the element's kind, and applyTo reads them back. Cell
// text is the working copy, with colours held as numbers. Moving between rows, releasing Enter,
// finishing a chooser or leaving the grid sends the change through the card in m_card, which
// fillFrom or applyTo must have set. While code fills rows, m_filling keeps the change signals
// from being taken for edits.
TfrmDesigner* frmDesigner = nullptr;

using carddesign::ElementKind;

namespace {

// How a row is edited.
enum class InspectorEditor { ReadOnly, Text, YesNo, NoYes, Spin, ColorButton, FontButton, RestoreButton, FillButton,
                       // ButtonOnly rows have a button in the third column and a value cell that
                       // cannot be typed into.
                       ButtonOnly };

// What a row holds of the element.
enum class InspectorProp { None, Name, BoundField, AnchorLeft, AnchorTop, AnchorRight, AnchorBottom, Place, X, Y, Size,
                     Width, Height, Color, StandardColor, FontName, FontColor, FontSize, Bold, Italic, Underline,
                     StrikeOut, Text, TabNumber, ReadOnly, Rounded, Fill, Guide };

// Kinds of elements, as a set of bits.
constexpr unsigned elementKindBit(ElementKind k)
{
    // A kind with the value 3 becomes 8, so a set of kinds is tested with a single bitwise and.
    return 1u << unsigned(k);
}
// Covers kind values 0 to 15. A kind numbered 16 or higher would be left out even of the rows
// meant for all.
constexpr unsigned kInspectorAllKinds = 0xFFFFu;
constexpr unsigned kInspectorFieldKinds = elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::LinkEdit)
                                 | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::TimeEdit)
                                 | elementKindBit(ElementKind::Memo) | elementKindBit(ElementKind::Grid)
                                 | elementKindBit(ElementKind::LinkGrid);
// Shapes and images are in neither set, so they get no font rows and their font cells are not
// filled.
constexpr unsigned kInspectorFontKinds = kInspectorFieldKinds | elementKindBit(ElementKind::Label) | elementKindBit(ElementKind::SqlLabel);

// One line of the inspector. The name is the key by which the rest of the code finds the row, so
// renaming one means changing the literals in the handlers too.
struct InspectorRowDef {
    const char* name;
    const char* caption;
    const char* parent;   // the row it is nested under; empty for a top row
    InspectorEditor editor;
    InspectorProp prop;
    unsigned kinds;       // the element kinds the row is shown for
};

// The inspector's rows in display order. The fill shows a row for the
// kinds named here and writes its value; the apply reads the same rows.
const InspectorRowDef kInspectorRows[] = {
    {"dxInspectorRow23", "КОМПОНЕНТ", "", InspectorEditor::ReadOnly, InspectorProp::Name, kInspectorAllKinds},
    {"dxInspectorRow25", "Связан с полем", "dxInspectorRow23", InspectorEditor::ReadOnly, InspectorProp::BoundField, kInspectorFieldKinds},
    {"dxInspectorRow1", "Якорь", "", InspectorEditor::ReadOnly, InspectorProp::None, kInspectorAllKinds},
    {"dxInspectorRow2", "Лево", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorLeft, kInspectorAllKinds},
    {"dxInspectorRow4", "Верх", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorTop, kInspectorAllKinds},
    {"dxInspectorRow3", "Право", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorRight, kInspectorAllKinds},
    {"dxInspectorRow5", "Низ", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorBottom, kInspectorAllKinds},
    {"dxInspectorRow19", "Начальная точка", "", InspectorEditor::Text, InspectorProp::Place, kInspectorAllKinds},
    {"dxInspectorRow20", "X", "dxInspectorRow19", InspectorEditor::Spin, InspectorProp::X, kInspectorAllKinds},
    {"dxInspectorRow21", "Y", "dxInspectorRow19", InspectorEditor::Spin, InspectorProp::Y, kInspectorAllKinds},
    {"dxInspectorRow6", "Размеры", "", InspectorEditor::Text, InspectorProp::Size, kInspectorAllKinds},
    {"dxInspectorRow7", "Ширина", "dxInspectorRow6", InspectorEditor::Spin, InspectorProp::Width, kInspectorAllKinds},
    {"dxInspectorRow8", "Высота", "dxInspectorRow6", InspectorEditor::Spin, InspectorProp::Height, kInspectorAllKinds},
    {"dxInspectorRow10", "Цвет фона", "", InspectorEditor::ColorButton, InspectorProp::Color, kInspectorAllKinds},
    {"dxInspectorRow26", "Вернуть станд.", "dxInspectorRow10", InspectorEditor::RestoreButton, InspectorProp::StandardColor, kInspectorAllKinds},
    {"dxInspectorRow11", "Фонт", "", InspectorEditor::FontButton, InspectorProp::FontName, kInspectorFontKinds},
    {"dxInspectorRow12", "Цвет", "dxInspectorRow11", InspectorEditor::ColorButton, InspectorProp::FontColor, kInspectorFontKinds},
    {"dxInspectorRow13", "Размер", "dxInspectorRow11", InspectorEditor::Spin, InspectorProp::FontSize, kInspectorFontKinds},
    {"dxInspectorRow14", "Стиль", "dxInspectorRow11", InspectorEditor::ReadOnly, InspectorProp::None, kInspectorFontKinds},
    {"dxInspectorRow15", "Толстый", "dxInspectorRow14", InspectorEditor::YesNo, InspectorProp::Bold, kInspectorFontKinds},
    {"dxInspectorRow16", "Наклонный", "dxInspectorRow14", InspectorEditor::YesNo, InspectorProp::Italic, kInspectorFontKinds},
    {"dxInspectorRow17", "Подчеркнутый", "dxInspectorRow14", InspectorEditor::YesNo, InspectorProp::Underline, kInspectorFontKinds},
    {"dxInspectorRow18", "Зачеркнутый", "dxInspectorRow14", InspectorEditor::YesNo, InspectorProp::StrikeOut, kInspectorFontKinds},
    {"dxInspectorRow22", "Текст", "", InspectorEditor::Text, InspectorProp::Text, elementKindBit(ElementKind::Label)},
    {"dxInspectorRow9", "№ обхода", "", InspectorEditor::Spin, InspectorProp::TabNumber, kInspectorFieldKinds},
    {"dxInspectorRow24", "Только для чтения", "", InspectorEditor::YesNo, InspectorProp::ReadOnly, kInspectorFieldKinds},
    {"dxInspectorRow27", "Скругленные края", "", InspectorEditor::NoYes, InspectorProp::Rounded, elementKindBit(ElementKind::Shape)},
    {"dxInspectorRow28", "Заливка", "", InspectorEditor::FillButton, InspectorProp::Fill, elementKindBit(ElementKind::Shape)},
    {"dxInspectorRow29", "Справочник", "", InspectorEditor::ReadOnly, InspectorProp::Guide,
     elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::LinkEdit) | elementKindBit(ElementKind::Grid)},
    {"dxInspectorRow30", "SQL-текст", "", InspectorEditor::ButtonOnly, InspectorProp::None, elementKindBit(ElementKind::SqlLabel)},
    {"dxInspectorRow31", "Редактировать", "", InspectorEditor::ButtonOnly, InspectorProp::None, elementKindBit(ElementKind::LinkGrid)},
};

// Gives the first row holding the property. InspectorProp::None stands on several rows, so a
// search for it merely finds dxInspectorRow1. The callers use the result without a null test, and
// a property they ask for must therefore have a row.
const InspectorRowDef* inspectorRowDef(InspectorProp prop)
{
    for (const InspectorRowDef& r : kInspectorRows)
        if (r.prop == prop)
            return &r;
    return nullptr;
}

// How the three apply routines differ (everything else they share).
struct InspectorApply {
    bool position;           // X and Y are applied
    bool resetScroll;        // the scroll positions go to 0 first
    bool colorFallback;      // a colour that is not a number falls back (else the apply fails)
    bool sqlPicture;         // SQL pictures are handled
    unsigned editKinds;      // the edit kinds handled
    bool grids;              // guide and link grids are handled
    bool shapeShape;         // a shape's alignment and corners (its colour always)
    bool guideButton;        // an edit field's guide button
    int sqlTextRow;          // 0: from the name, 1: from the bound field, 2: unchanged
    bool editRow;            // "Редактировать" from the name
    bool reapplyScrolling;   // the card's scrolling option afterwards
};

// The values follow the field order of InspectorApply, so a field inserted there must be added at
// the same place in all three constants.
const InspectorApply kFullApply{true, true, true, true,
                              elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::TimeEdit)
                                  | elementKindBit(ElementKind::LinkEdit) | elementKindBit(ElementKind::Memo),
                              true, true, true, 0, true, true};
// Leaves the element's position alone and treats a colour that is not a number as an error. Memos
// and time edits are not in its set: for those only size and anchors are applied.
const InspectorApply kInNameApply{false, false, false, false,
                                elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::LinkEdit),
                                true, false, false, 1, false, false};
// Moves the element and handles shapes and the guide button, but passes over grids, link edits and
// the SQL rows.
const InspectorApply kWithNameApply{true, false, false, false,
                                  elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit),
                                  false, true, true, 2, false, false};

// The cell's text is the stored value itself: applyTo compares it with this string, and whatever
// differs from it counts as no.
const QString& inspectorYes()
{
    static const QString s = QStringLiteral("Да");
    return s;
}
const QString& inspectorNo()
{
    static const QString s = QStringLiteral("Нет");
    return s;
}

QString inspectorYesNo(bool b)
{
    return b ? inspectorYes() : inspectorNo();
}

struct InspectorFill {
    TCardAlign align;
    const char* text;
};
// Used in both directions, to show an alignment and to read it back, so each text must stay
// unique. The fill chooser's answer is matched against these texts too.
const InspectorFill kInspectorFills[] = {
    {TCardAlign::Top, "[Верх]"}, {TCardAlign::Bottom, "[Низ]"}, {TCardAlign::Left, "[Лево]"},
    {TCardAlign::Right, "[Право]"}, {TCardAlign::All, "[Полная]"}, {TCardAlign::None, "[]"},
};

// An alignment absent from the table is shown as "[]", the same as None.
QString inspectorFillText(TCardAlign align)
{
    for (const InspectorFill& f : kInspectorFills)
        if (f.align == align)
            return QString::fromUtf8(f.text);
    return QStringLiteral("[]");
}

// Surrounding blanks are allowed, so " 12 " gives 12, while an empty cell or "12px" throws
// TInspectorValueError. The callers rely on the throw to stop before anything is changed.
int readInspectorInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw TInspectorValueError(QStringLiteral("\"%1\" не является целым числом.").arg(text));
    return v;
}

// The caption of the contact field an element is bound to; empty when none.
QString boundFieldCaption(const QString& elementName)
{
    // An element's name is the stored name with its number appended: "Edit" with number 5 matches
    // "Edit5" in any letter case. The coalesce is needed because joining a NULL number would make
    // the whole name NULL. Only the current user's design rows count.
    db::Query q(session::connection(),
                QStringLiteral("select f.Field_Name from Field_Name f where lower(trim(f.Field)) in "
                               "(select lower(trim(cd.Field)) from contacts_design cd "
                               "where lower(trim(cd.Name) || coalesce(cd.NumberName::text, '')) = lower(:@Name) "
                               "and cd.id_user = :@id_user) order by f.id"));
    q.setParam(QStringLiteral("Name"), elementName);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    // Several matching fields are possible; the order by f.id makes the choice of the first one
    // stable.
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Field_Name")).toString().trimmed();
}

QColor inspectorButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// The value cell editors: the pick lists and plain text.
class TInspectorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Builds the pick list for the yes and no rows and leaves the others to the base class. Spin
    // rows thus get a plain text editor, and their number is checked only when the rows are
    // applied.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The kind of editor is stored on the caption cell, while the index passed in is the value
        // cell, hence the step to column 0.
        const auto editor = InspectorEditor(index.siblingAtColumn(0).data(Qt::UserRole + 1).toInt());
        if (editor == InspectorEditor::YesNo || editor == InspectorEditor::NoYes) {
            auto* c = new QComboBox(parent);
            if (editor == InspectorEditor::YesNo)
                c->addItems({inspectorYes(), inspectorNo()});
            else
                c->addItems({inspectorNo(), inspectorYes()});
            // A pick is posted at once, so that the next apply sees it.
            QObject::connect(c, &QComboBox::activated, c, [this, c] {
                // commitData is a non-const signal and createEditor is const, so the cast is
                // needed to emit it from here.
                emit const_cast<TInspectorDelegate*>(this)->commitData(c);
            });
            return c;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // A pick list without an entry equal to the cell's text keeps its first item. That is where
    // YesNo and NoYes differ: an empty cell opens on yes in one and on no in the other.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* c = qobject_cast<QComboBox*>(editor))
            c->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // The shown word is written as it is, because the apply compares the cell with the same words.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* c = qobject_cast<QComboBox*>(editor))
            model->setData(index, c->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The window

TfrmDesigner::TfrmDesigner(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmDesigner"));
    setWindowTitle(QStringLiteral("Инспектор свойств"));
    resize(400, 560);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the notice that nothing is selected and page 1 is the row tree. rowsShown,
    // hideRows and fillFrom use these numbers, so the order of the two addWidget calls matters.
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);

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

    dxInspector = new QTreeWidget(m_stack);
    dxInspector->setObjectName(QStringLiteral("dxInspector"));
    // Column 0 holds the caption, 1 the value and 2 the button, if the row has one.
    dxInspector->setColumnCount(3);
    dxInspector->setHeaderHidden(true);
    dxInspector->header()->setStretchLastSection(false);
    dxInspector->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    dxInspector->setColumnWidth(0, 128);
    dxInspector->setColumnWidth(2, 100);
    // Only the value column gets the delegate with the pick lists.
    dxInspector->setItemDelegateForColumn(1, new TInspectorDelegate(dxInspector));
    dxInspector->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_stack->addWidget(dxInspector);

    // Maps row names to the items already made. A parent must stand before its children in
    // kInspectorRows, since an unknown name yields a null parent and the item would belong to no
    // tree.
    QHash<QString, QTreeWidgetItem*> items;
    for (const InspectorRowDef& r : kInspectorRows) {
        const QString parentName = QString::fromLatin1(r.parent);
        auto* it = parentName.isEmpty() ? new QTreeWidgetItem(dxInspector) : new QTreeWidgetItem(items.value(parentName));
        const QString name = QString::fromLatin1(r.name);
        it->setText(0, QString::fromUtf8(r.caption));
        // The two values kept here are what item() searches by and what the delegate reads to
        // choose an editor.
        it->setData(0, Qt::UserRole, name);
        it->setData(0, Qt::UserRole + 1, int(r.editor));
        const bool editable = r.editor == InspectorEditor::Text || r.editor == InspectorEditor::YesNo || r.editor == InspectorEditor::NoYes
                              || r.editor == InspectorEditor::Spin || r.editor == InspectorEditor::ColorButton;
        // Tree items are not editable by default. Font, fill and restore rows stay that way and
        // change only through their buttons, whereas a colour may also be typed as a number.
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
            auto* b = new QToolButton(dxInspector);
            b->setObjectName(name + QStringLiteral("Button"));
            b->setText(QStringLiteral("..."));
            if (r.editor == InspectorEditor::RestoreButton) {
                b->setText(QStringLiteral("Вернуть станд."));
                b->setFixedWidth(100);
            }
            // The item must already be in the tree at this point, and from here on the tree owns
            // the button.
            dxInspector->setItemWidget(it, 2, b);
            void (TfrmDesigner::*handler)() = nullptr;
            switch (r.prop) {
            case InspectorProp::Color: handler = &TfrmDesigner::backgroundColorButtonClick; break;
            case InspectorProp::FontColor: handler = &TfrmDesigner::fontColorButtonClick; break;
            case InspectorProp::FontName: handler = &TfrmDesigner::fontButtonClick; break;
            case InspectorProp::StandardColor: handler = &TfrmDesigner::restoreColorButtonClick; break;
            case InspectorProp::Fill: handler = &TfrmDesigner::fillButtonClick; break;
            default:
                // The ButtonOnly rows share the property None, so they are told apart by name:
                // dxInspectorRow30 opens the SQL text, the other one the link grid.
                handler = name == QLatin1String("dxInspectorRow30") ? &TfrmDesigner::sqlTextButtonClick
                                                                     : &TfrmDesigner::editLinkGridButtonClick;
            }
            // The handler is captured by value, as the local pointer is gone by the time of the
            // click.
            connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        }
    }
    // Opens the first six top rows, from "КОМПОНЕНТ" to "Фонт". The nested "Стиль" is not a top
    // row and stays closed.
    for (int i = 0; i < 6 && i < dxInspector->topLevelItemCount(); ++i)
        dxInspector->topLevelItem(i)->setExpanded(true);

    // Connected after the rows are built, so the texts set above raise no change. Later on,
    // m_filling separates the code's writes from the user's.
    connect(dxInspector, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int column) {
        if (column == 1 && !m_filling)
            rowValueChanged(it->data(0, Qt::UserRole).toString());
    });
    connect(dxInspector, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                // Only a move from one row to another applies the values; gaining a first current
                // row or losing the last one does not.
                if (now && before && !m_filling)
                    rowFocusChanged();
            });
    dxInspector->installEventFilter(this);
    // The signal is taken from the whole application because the focus often sits in a cell editor
    // or button inside the tree, not in the tree itself.
    connect(qApp, &QApplication::focusChanged, this, &TfrmDesigner::focusMoved);
    m_stack->setCurrentIndex(0);
}

TfrmDesigner::~TfrmDesigner()
{
    // Closing the window moves the focus: nothing is applied any more.
    disconnect(qApp, nullptr, this, nullptr);
    // The pointer is cleared only if it still refers to this window, so a different window stored
    // there is left in place.
    if (frmDesigner == this)
        frmDesigner = nullptr;
}

// Walks the tree comparing names and returns null for an unknown one. rowText then gives an empty
// string, and setRowText and setVisibleRow do nothing.
QTreeWidgetItem* TfrmDesigner::item(const QString& rowName) const
{
    for (QTreeWidgetItemIterator it(dxInspector); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == rowName)
            return *it;
    return nullptr;
}

QString TfrmDesigner::rowText(const QString& rowName) const
{
    const QTreeWidgetItem* it = item(rowName);
    return it ? it->text(1) : QString();
}

// Writing the text raises itemChanged, just as typing does. Code that is not acting for the user
// should set m_filling around the call.
void TfrmDesigner::setRowText(const QString& rowName, const QString& text)
{
    if (QTreeWidgetItem* it = item(rowName))
        it->setText(1, text);
}

// Looks at the row's own hidden flag and at the page shown; a collapsed or hidden parent is not
// taken into account.
bool TfrmDesigner::isRowVisible(const QString& rowName) const
{
    const QTreeWidgetItem* it = item(rowName);
    return it && !it->isHidden() && rowsShown();
}

bool TfrmDesigner::rowsShown() const
{
    return m_stack->currentIndex() == 1;
}

void TfrmDesigner::setVisibleRow(const QString& rowName, bool visible)
{
    if (QTreeWidgetItem* it = item(rowName))
        it->setHidden(!visible);
}

// Read back from the inspector's first row, so it names the element of the last fill even after
// the tree has been hidden.
QString TfrmDesigner::componentName() const
{
    return rowText(QStringLiteral("dxInspectorRow23"));
}

// The open editor is closed first, so that its text reaches the cell before the tree disappears.
void TfrmDesigner::hideRows()
{
    endEdit();
    m_stack->setCurrentIndex(0);
}

void TfrmDesigner::showWindow()
{
    show();
}

void TfrmDesigner::closeWindow()
{
    endEdit();
    hide();
}

bool TfrmDesigner::isShowing() const
{
    return isVisible();
}

void TfrmDesigner::moveToTopLeft()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen ? screen->geometry().topLeft() : QPoint(0, 0));
    show();
}

// Acts only when a child of the tree has the focus. Since the focus goes to the tree itself,
// focusMoved sees both ends inside and does not report that the grid was left.
void TfrmDesigner::endEdit()
{
    // The open cell editor posts its text when it loses the focus.
    if (QWidget* editor = QApplication::focusWidget(); editor && editor != dxInspector && dxInspector->isAncestorOf(editor))
        dxInspector->setFocus(Qt::OtherFocusReason);
}

// Uses each cell's number as its background, and clears the background when the text is not a
// number. Setting a brush raises itemChanged, which leads back here through rowValueChanged; that
// ends because an unchanged brush raises no further signal.
void TfrmDesigner::paintColorCells()
{
    for (const char* name : {"dxInspectorRow10", "dxInspectorRow26"}) {
        QTreeWidgetItem* it = item(QString::fromLatin1(name));
        bool ok = false;
        const int v = it->text(1).trimmed().toInt(&ok);
        const QColor c = ok ? colorcodec::fromBgr(v) : QColor();
        it->setBackground(1, c.isValid() ? QBrush(c) : QBrush());
    }
}

// ---------------------------------------------------------------------------
// Fill

void TfrmDesigner::fillFrom(TfrmContacts* card, QWidget* element)
{
    // Remembered for the handlers, which have no other way to reach the card.
    m_card = card;
    m_filling = true;
    const ElementKind kind = carddesign::elementKind(element);
    // The font is read from this widget, which need not be the element itself; applyTo sets it on
    // the same target.
    QWidget* look = carddesign::lookTarget(element);
    const QFont font = look->font();
    const TCardAnchors anchors = card->elementAnchors(element);
    const QRect g = element->geometry();
    const QString name = element->objectName();
    const unsigned bit = elementKindBit(kind);
    for (const InspectorRowDef& r : kInspectorRows) {
        const QString row = QString::fromLatin1(r.name);
        // Visibility follows the kind alone, but several hidden rows are still given a value
        // below.
        setVisibleRow(row, (r.kinds & bit) != 0);
        QString v;
        // Cleared for values the element does not have; the row then keeps its former text instead
        // of receiving a meaningless one.
        bool set = true;
        switch (r.prop) {
        case InspectorProp::Name: v = name; break;
        case InspectorProp::BoundField:
            // The query is run only for field kinds and images. An image's row stays hidden, yet
            // its text is filled; a label gets an empty text without a query.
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
        // A summary of the X and Y rows: an element at 10, 20 shows "[10,20]".
        case InspectorProp::Place: v = QStringLiteral("[%1,%2]").arg(g.x()).arg(g.y()); break;
        case InspectorProp::Size: v = QStringLiteral("[%1,%2]").arg(g.width()).arg(g.height()); break;
        case InspectorProp::Color:
            m_canvasColor = carddesign::background(element);
            v = QString::number(colorcodec::toBgr(m_canvasColor));
            break;
        // The card's own window colour, the one the restore button puts back.
        case InspectorProp::StandardColor: v = QString::number(colorcodec::toBgr(card->palette().color(QPalette::Window))); break;
        case InspectorProp::FontName: set = (r.kinds & bit) != 0; v = font.family(); break;
        case InspectorProp::FontColor:
            set = (r.kinds & bit) != 0;
            v = QString::number(colorcodec::toBgr(carddesign::fontColor(element)));
            break;
        case InspectorProp::FontSize: set = (r.kinds & bit) != 0; v = QString::number(font.pointSize()); break;
        case InspectorProp::Bold: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.bold()); break;
        case InspectorProp::Italic: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.italic()); break;
        case InspectorProp::Underline: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.underline()); break;
        case InspectorProp::StrikeOut: set = (r.kinds & bit) != 0; v = inspectorYesNo(font.strikeOut()); break;
        case InspectorProp::Text: {
            auto* label = qobject_cast<QLabel*>(element);
            // Both conditions are needed: an SQL label does not get this row even if its widget is
            // a QLabel.
            set = kind == ElementKind::Label && label;
            v = label ? label->text() : QString();
            break;
        }
        case InspectorProp::TabNumber: set = (r.kinds & bit) != 0; v = QString::number(carddesign::tabNumber(element)); break;
        case InspectorProp::ReadOnly: {
            set = (r.kinds & bit) != 0;
            bool ro = carddesign::designReadOnly(element);
            // A grid has its answer in its toolbar: hidden means read-only, the counterpart of
            // what applyTo does. An edit with a visible guide button shows no here, whatever its
            // flag says.
            if (kind == ElementKind::Grid || kind == ElementKind::LinkGrid)
                ro = carddesign::gridToolBar(element)->isHidden();
            else if (auto* b = qobject_cast<TCardButtonEdit*>(element); b && kind == ElementKind::Edit && b->buttonVisible())
                ro = false;
            v = inspectorYesNo(ro);
            break;
        }
        case InspectorProp::Rounded: {
            auto* s = qobject_cast<TCardShape*>(element);
            set = s != nullptr;
            v = inspectorYesNo(s && s->rounded);
            break;
        }
        case InspectorProp::Fill: set = kind == ElementKind::Shape; v = inspectorFillText(card->elementAlign(element)); break;
        case InspectorProp::Guide: {
            auto* b = qobject_cast<TCardButtonEdit*>(element);
            set = (r.kinds & bit) != 0;
            // A link edit or a grid always gets no, as only the Edit kind is asked about its
            // button.
            v = inspectorYesNo(b && kind == ElementKind::Edit && b->buttonVisible());
            break;
        }
        case InspectorProp::None: set = false; break;
        }
        if (set)
            setRowText(row, v);
    }
    // "Справочник" is shown for a link grid's kin only as the table says.
    paintColorCells();
    if (QTreeWidgetItem* f = item(QStringLiteral("dxInspectorRow11")))
        f->setExpanded(true);
    // The tree is brought forward after its rows are complete.
    m_stack->setCurrentIndex(1);
    // Reset last, because the painting and the text changes above signal at once and would
    // otherwise count as edits.
    m_filling = false;
}

// ---------------------------------------------------------------------------
// Apply

void TfrmDesigner::applyTo(TfrmContacts* card, QWidget* element, Apply variant)
{
    m_card = card;
    // The variant chooses one set of switches, and the rest of the method is common to all three.
    const InspectorApply& v = variant == Apply::Full ? kFullApply : variant == Apply::InName ? kInNameApply : kWithNameApply;
    // Posts the text of a cell that is still open, so that it is included. The other variants read
    // the cells as they stand.
    if (variant == Apply::InName)
        endEdit();
    const ElementKind kind = carddesign::elementKind(element);
    const unsigned bit = elementKindBit(kind);
    const auto text = [this](InspectorProp p) { return rowText(QString::fromLatin1(inspectorRowDef(p)->name)); };
    // Both tests must hold, so the same element may be handled by one variant and passed over by
    // another: a memo counts as an edit in Full but not in InName.
    const bool editKind = carddesign::isEditKind(kind) && (v.editKinds & bit);
    const bool gridKind = (kind == ElementKind::Grid || kind == ElementKind::LinkGrid) && v.grids;
    const bool labelKind = kind == ElementKind::Label || kind == ElementKind::SqlLabel;
    const bool fontKind = labelKind || editKind || gridKind;
    const bool shape = kind == ElementKind::Shape;

    // Every value is read first: a row that cannot be read leaves the
    // element as it was.
    const int width = readInspectorInt(text(InspectorProp::Width));
    const int height = readInspectorInt(text(InspectorProp::Height));
    // Without the position switch the element's present coordinates are used, and the X and Y
    // cells are not even parsed.
    const int x = v.position ? readInspectorInt(text(InspectorProp::X)) : element->x();
    const int y = v.position ? readInspectorInt(text(InspectorProp::Y)) : element->y();
    // Read only for kinds that have the row, so a stale or empty cell cannot make the apply fail
    // for a shape.
    const int size = fontKind ? readInspectorInt(text(InspectorProp::FontSize)) : 0;
    const int tab = editKind || gridKind ? readInspectorInt(text(InspectorProp::TabNumber)) : 0;
    // Turns a row into a colour. When the text is not a number, the outcome depends on the
    // variant: either the fallback is returned and also written into the row, or an error is
    // thrown.
    const auto colorOf = [&](InspectorProp p, const QColor& fallback) {
        bool ok = false;
        const int n = text(p).trimmed().toInt(&ok);
        if (ok)
            return colorcodec::fromBgr(n);
        // The same text has just failed to parse, so this call throws and the fallback lines below
        // are not reached.
        if (!v.colorFallback)
            readInspectorInt(text(p));   // fails with the conversion message
        setRowText(QString::fromLatin1(inspectorRowDef(p)->name), QString::number(colorcodec::toBgr(fallback)));
        return fallback;
    };
    // An image takes part only where SQL pictures are handled, which is the Full variant.
    const bool background = labelKind || editKind || gridKind || shape || (kind == ElementKind::Image && v.sqlPicture);
    const QColor back = background ? colorOf(InspectorProp::Color, inspectorButtonFace()) : QColor();
    const QColor fore = fontKind ? colorOf(InspectorProp::FontColor, QColor(Qt::black)) : QColor();

    TCardAnchors anchors{false, false, false, false};
    anchors.top = text(InspectorProp::AnchorTop) == inspectorYes();
    anchors.bottom = text(InspectorProp::AnchorBottom) == inspectorYes();
    anchors.left = text(InspectorProp::AnchorLeft) == inspectorYes();
    anchors.right = text(InspectorProp::AnchorRight) == inspectorYes();
    // Starts from the present alignment, which remains if the element is no shape or the cell's
    // text matches none of the known ones.
    TCardAlign align = card->elementAlign(element);
    if (shape && v.shapeShape) {
        const QString fill = text(InspectorProp::Fill);
        for (const InspectorFill& f : kInspectorFills)
            if (fill == QString::fromUtf8(f.text))
                align = f.align;
    }
    // Comes before the placing, so that the coordinates are set with the card at offset 0, 0.
    if (v.resetScroll)
        card->setScrollOffset(QPoint(0, 0));
    card->placeElement(element, QRect(x, y, width, height), anchors, align);

    if (background)
        carddesign::setBackgroundColor(element, back);
    if (fontKind) {
        QWidget* look = carddesign::lookTarget(element);
        QFont f = look->font();
        // A size of 0 or less keeps the font's own size.
        f.setPointSize(size > 0 ? size : f.pointSize());
        f.setBold(text(InspectorProp::Bold) == inspectorYes());
        f.setItalic(text(InspectorProp::Italic) == inspectorYes());
        f.setUnderline(text(InspectorProp::Underline) == inspectorYes());
        f.setStrikeOut(text(InspectorProp::StrikeOut) == inspectorYes());
        const QString face = text(InspectorProp::FontName).trimmed();
        // An empty cell keeps the present family.
        if (!face.isEmpty())
            f.setFamily(face);
        look->setFont(f);
        carddesign::setFontColorOf(element, fore);
        m_filling = true;
        // Shows the family the system really uses, which differs from the typed one when that font
        // is not installed. The flag around it keeps this write from counting as an edit.
        setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::FontName)->name), QFontInfo(f).family());
        m_filling = false;
    }
    if (kind == ElementKind::Label)
        if (auto* label = qobject_cast<QLabel*>(element))
            label->setText(text(InspectorProp::Text));
    const bool readOnly = text(InspectorProp::ReadOnly) == inspectorYes();
    if (editKind) {
        carddesign::setDesignReadOnly(element, readOnly);
        // A line with a visible guide button stays closed to typing even when the row says no. The
        // design flag set above still keeps the row's own answer.
        if (auto* e = qobject_cast<QLineEdit*>(element))
            e->setReadOnly(readOnly || (qobject_cast<TCardButtonEdit*>(e) && static_cast<TCardButtonEdit*>(e)->buttonVisible()));
        else if (auto* m = qobject_cast<QPlainTextEdit*>(element))
            m->setReadOnly(readOnly);
        carddesign::setTabNumber(element, tab);
    }
    if (gridKind) {
        // For grids, read-only is expressed by hiding the toolbar; fillFrom reads it back the same
        // way.
        carddesign::gridToolBar(element)->setVisible(!readOnly);
        carddesign::setTabNumber(element, tab);
    }
    m_filling = true;
    // The two summary rows are rebuilt from the numbers just applied: width 120 and height 24 give
    // "[120,24]". They are not read as input.
    setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::Size)->name), QStringLiteral("[%1,%2]").arg(width).arg(height));
    setRowText(QString::fromLatin1(inspectorRowDef(InspectorProp::Place)->name), QStringLiteral("[%1,%2]").arg(x).arg(y));
    m_filling = false;
    if (shape && v.shapeShape)
        static_cast<TCardShape*>(element)->rounded = text(InspectorProp::Rounded) == inspectorYes();
    // The rounded corners are a plain field, and changing it repaints nothing by itself.
    if (shape)
        element->update();
    if (v.guideButton && kind == ElementKind::Edit)
        if (auto* b = qobject_cast<TCardButtonEdit*>(element))
            b->setButtonVisible(text(InspectorProp::Guide) == inspectorYes());
    // The remaining switches go by the element's name: "SqlLabel3" becomes "SQLLABEL3", which
    // shows the SQL text row and hides the plain text row.
    const QString upper = componentName().toUpper();
    if (v.sqlTextRow == 0) {
        setVisibleRow(QStringLiteral("dxInspectorRow30"), upper.contains(QLatin1String("SQLLABEL")));
        if (upper.contains(QLatin1String("SQLLABEL")))
            setVisibleRow(QStringLiteral("dxInspectorRow22"), false);
    } else if (v.sqlTextRow == 1) {
        // This variant goes by the caption of the bound field instead of the element's name.
        setVisibleRow(QStringLiteral("dxInspectorRow30"),
                      text(InspectorProp::BoundField).toUpper().contains(QLatin1String("SQL")));
    }
    if (v.editRow)
        setVisibleRow(QStringLiteral("dxInspectorRow31"), upper.contains(QLatin1String("LINKGRID")));
    if (background)
        m_canvasColor = back;
    paintColorCells();
    if (v.reapplyScrolling)
        card->NewPositionScrollBar();
}

// The common way from an edit to the element: it goes through the card and does nothing before a
// card is known. A cell that does not hold a number is reported to the user.
void TfrmDesigner::applyShown()
{
    if (!m_card)
        return;
    try {
        m_card->SaveNewPropertyInComponent();
    } catch (const TInspectorValueError& e) {
        TDMFunction::ZOTShowMessage(e.message());
    }
}

// ---------------------------------------------------------------------------
// Handlers

bool TfrmDesigner::eventFilter(QObject* o, QEvent* e)
{
    // Acts on the release of the key. Enter pressed in a cell editor first posts the text and
    // returns the focus to the tree, so by the release the cell holds the new value.
    if (o == dxInspector && e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            dxInspectorKeyEnter();
    }
    return QWidget::eventFilter(o, e);
}

// Moving from a cell to its editor has both ends inside and is ignored. When the focus goes to
// another application, now is null and the grid counts as left.
void TfrmDesigner::focusMoved(QWidget* before, QWidget* now)
{
    // The row grid with its cell editors counts as one control: entering and
    // leaving it is what the card hears of.
    const auto inside = [this](QWidget* w) { return w && (w == dxInspector || dxInspector->isAncestorOf(w)); };
    if (!inside(before) && inside(now))
        dxInspectorEnter();
    else if (inside(before) && !inside(now))
        dxInspectorExit();
}

void TfrmDesigner::dxInspectorEnter()
{
    if (m_card)
        m_card->ShowInspector();
}

// Applies the rows under the name shown in the first row. With the notice page in front there is
// nothing to apply. A wrong number is only logged here, whereas applyShown puts up a message.
void TfrmDesigner::dxInspectorExit()
{
    if (!m_card || !rowsShown())
        return;
    try {
        m_card->SaveNewPropertyInComponentWithName(componentName());
    } catch (const TInspectorValueError& e) {
        qCDebug(lcDesign) << "the rows were not applied on leaving:" << e.message();
    }
}

void TfrmDesigner::dxInspectorKeyEnter()
{
    applyShown();
}

void TfrmDesigner::rowFocusChanged()
{
    if (rowsShown())
        applyShown();
}

// Called for the user's edits and for the buttons' writes, but not while m_filling is set. That
// makes InspectorTextChanged a sign of a real change to the label's text.
void TfrmDesigner::rowValueChanged(const QString& rowName)
{
    if (rowName == QLatin1String("dxInspectorRow22"))
        InspectorTextChanged = true;
    if (rowName == QLatin1String("dxInspectorRow10") || rowName == QLatin1String("dxInspectorRow26"))
        paintColorCells();
}

void TfrmDesigner::backgroundColorButtonClick()
{
    const QString row = QStringLiteral("dxInspectorRow10");
    bool ok = false;
    const int n = rowText(row).trimmed().toInt(&ok);
    // A text that is not a number is replaced before the chooser opens, and the replacement stays
    // even if the choice is cancelled.
    if (!ok)
        setRowText(row, QString::number(colorcodec::toBgr(inspectorButtonFace())));
    m_canvasColor = ok ? colorcodec::fromBgr(n) : inspectorButtonFace();
    const QColor c = ChooseDesignColor(m_canvasColor);
    // An invalid colour means that nothing was chosen.
    if (!c.isValid())
        return;
    m_canvasColor = c;
    // The row is written before applyShown, since the rows are what gets applied; setting
    // m_canvasColor alone would change nothing on the card.
    setRowText(row, QString::number(colorcodec::toBgr(c)));
    applyShown();
}

void TfrmDesigner::fontColorButtonClick()
{
    const QString row = QStringLiteral("dxInspectorRow12");
    bool ok = false;
    const int n = rowText(row).trimmed().toInt(&ok);
    // As with the background, a wrong text is replaced first; here the default is black, which is
    // 0.
    if (!ok)
        setRowText(row, QStringLiteral("0"));
    m_fontColor = ok ? colorcodec::fromBgr(n) : QColor(Qt::black);
    const QColor c = ChooseDesignColor(m_fontColor);
    if (!c.isValid())
        return;
    m_fontColor = c;
    setRowText(row, QString::number(colorcodec::toBgr(c)));
    applyShown();
}

// Puts a font together from the rows, lets the user change it and writes the result back to the
// same rows. If the colour or the size is not a number, the chooser is not opened.
void TfrmDesigner::fontButtonClick()
{
    QFont f;
    QColor color;
    try {
        f.setFamily(rowText(QStringLiteral("dxInspectorRow11")));
        color = colorcodec::fromBgr(readInspectorInt(rowText(QStringLiteral("dxInspectorRow12"))));
        // Qt does not accept a point size below 1, so a 0 in the row opens the chooser with 1.
        f.setPointSize(qMax(1, readInspectorInt(rowText(QStringLiteral("dxInspectorRow13")))));
    } catch (const TInspectorValueError& e) {
        TDMFunction::ZOTShowMessage(e.message());
        return;
    }
    f.setBold(rowText(QStringLiteral("dxInspectorRow15")) == inspectorYes());
    f.setItalic(rowText(QStringLiteral("dxInspectorRow16")) == inspectorYes());
    f.setUnderline(rowText(QStringLiteral("dxInspectorRow17")) == inspectorYes());
    f.setStrikeOut(rowText(QStringLiteral("dxInspectorRow18")) == inspectorYes());
    const TFontChoice choice = ChooseDesignFont(f, color);
    if (!choice.accepted)
        return;
    setRowText(QStringLiteral("dxInspectorRow11"), choice.font.family());
    setRowText(QStringLiteral("dxInspectorRow15"), inspectorYesNo(choice.font.bold()));
    setRowText(QStringLiteral("dxInspectorRow16"), inspectorYesNo(choice.font.italic()));
    setRowText(QStringLiteral("dxInspectorRow17"), inspectorYesNo(choice.font.underline()));
    setRowText(QStringLiteral("dxInspectorRow18"), inspectorYesNo(choice.font.strikeOut()));
    // Without a valid colour from the chooser the colour row keeps its value.
    if (choice.color.isValid())
        setRowText(QStringLiteral("dxInspectorRow12"), QString::number(colorcodec::toBgr(choice.color)));
    setRowText(QStringLiteral("dxInspectorRow13"), QString::number(choice.font.pointSize()));
    // One apply after all the rows are written, so the element gets the new font in a single step.
    applyShown();
}

void TfrmDesigner::restoreColorButtonClick()
{
    if (!m_card)
        return;
    // Read from the card now rather than from the row, so a palette changed since the fill is
    // respected. This is why the button needs a card.
    const QColor own = m_card->palette().color(QPalette::Window);
    setRowText(QStringLiteral("dxInspectorRow26"), QString::number(colorcodec::toBgr(own)));
    setRowText(QStringLiteral("dxInspectorRow10"), QString::number(colorcodec::toBgr(own)));
    m_canvasColor = own;
    applyShown();
}

void TfrmDesigner::fillButtonClick()
{
    // The chooser is a hook that may be unset, in which case the button does nothing.
    if (!CardDesignHooks::chooseShapeFill)
        return;
    const QString chosen = CardDesignHooks::chooseShapeFill(rowText(QStringLiteral("dxInspectorRow28")));
    // An empty answer means no choice was made. It is not the same as "[]", which is a real choice
    // and removes the alignment.
    if (chosen.isEmpty())
        return;
    setRowText(QStringLiteral("dxInspectorRow28"), chosen);
    applyShown();
}

void TfrmDesigner::sqlTextButtonClick()
{
    // The hook gets the element's name and has to find the element on the card by it. No apply
    // follows here.
    if (m_card && CardDesignHooks::editSqlLabel)
        CardDesignHooks::editSqlLabel(m_card, componentName());
}

void TfrmDesigner::editLinkGridButtonClick()
{
    // Only the card is passed on, without the name of the grid.
    if (m_card && CardDesignHooks::editLinkGrid)
        CardDesignHooks::editLinkGrid(m_card);
}
