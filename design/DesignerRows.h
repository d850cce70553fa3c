#pragma once

// The rows of the card designer's property inspector (ElementPropertiesWindow): how
// each is edited, what it holds of the element and the kinds of elements it
// is shown for, and the value texts that the fill writes and the apply reads.
#include "card/CardElements.h"
#include "card/CardPropertiesEditor.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace designerrows {

using carddesign::ElementKind;

// How a row is edited.
enum class InspectorEditor { ReadOnly, Text, YesNo, NoYes, Spin, ColorButton, FontButton, RestoreButton, FillButton,
                       ButtonOnly };

// What a row holds of the element.
enum class InspectorProp { None, Name, BoundField, AnchorLeft, AnchorTop, AnchorRight, AnchorBottom, Place, X, Y, Size,
                     Width, Height, Color, StandardColor, FontName, FontColor, FontSize, Bold, Italic, Underline,
                     StrikeOut, Text, TabNumber, ReadOnly, Rounded, Fill, Guide };

// Kinds of elements, as a set of bits.
constexpr unsigned elementKindBit(ElementKind k)
{
    return 1u << unsigned(k);
}
inline constexpr unsigned kInspectorAllKinds = 0xFFFFu;
inline constexpr unsigned kInspectorFieldKinds = elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::LinkEdit)
                                 | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::TimeEdit)
                                 | elementKindBit(ElementKind::Memo) | elementKindBit(ElementKind::Grid)
                                 | elementKindBit(ElementKind::LinkGrid);
inline constexpr unsigned kInspectorFontKinds = kInspectorFieldKinds | elementKindBit(ElementKind::Label) | elementKindBit(ElementKind::SqlLabel);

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
// "Начальная точка" and "Размеры" show the rows under them as one text:
// the user types into "X", "Y", "Ширина" and "Высота".
inline constexpr InspectorRowDef kInspectorRows[] = {
    {"dxInspectorRow23", "КОМПОНЕНТ", "", InspectorEditor::ReadOnly, InspectorProp::Name, kInspectorAllKinds},
    {"dxInspectorRow25", "Связан с полем", "dxInspectorRow23", InspectorEditor::ReadOnly, InspectorProp::BoundField, kInspectorFieldKinds},
    {"dxInspectorRow1", "Якорь", "", InspectorEditor::ReadOnly, InspectorProp::None, kInspectorAllKinds},
    {"dxInspectorRow2", "Лево", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorLeft, kInspectorAllKinds},
    {"dxInspectorRow4", "Верх", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorTop, kInspectorAllKinds},
    {"dxInspectorRow3", "Право", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorRight, kInspectorAllKinds},
    {"dxInspectorRow5", "Низ", "dxInspectorRow1", InspectorEditor::YesNo, InspectorProp::AnchorBottom, kInspectorAllKinds},
    {"dxInspectorRow19", "Начальная точка", "", InspectorEditor::ReadOnly, InspectorProp::Place, kInspectorAllKinds},
    {"dxInspectorRow20", "X", "dxInspectorRow19", InspectorEditor::Spin, InspectorProp::X, kInspectorAllKinds},
    {"dxInspectorRow21", "Y", "dxInspectorRow19", InspectorEditor::Spin, InspectorProp::Y, kInspectorAllKinds},
    {"dxInspectorRow6", "Размеры", "", InspectorEditor::ReadOnly, InspectorProp::Size, kInspectorAllKinds},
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

const InspectorRowDef* inspectorRowDef(InspectorProp prop);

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

inline constexpr InspectorApply kFullApply{true, true, true, true,
                              elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::TimeEdit)
                                  | elementKindBit(ElementKind::LinkEdit) | elementKindBit(ElementKind::Memo),
                              true, true, true, 0, true, true};
inline constexpr InspectorApply kInNameApply{false, false, false, false,
                                elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit) | elementKindBit(ElementKind::LinkEdit),
                                true, false, false, 1, false, false};
inline constexpr InspectorApply kWithNameApply{true, false, false, false,
                                  elementKindBit(ElementKind::Edit) | elementKindBit(ElementKind::DateEdit),
                                  false, true, true, 2, false, false};

const QString& inspectorYes();
const QString& inspectorNo();

QString inspectorYesNo(bool b);

struct InspectorFill {
    CardAlign align;
    const char* text;
};
inline constexpr InspectorFill kInspectorFills[] = {
    {CardAlign::Top, "[Верх]"}, {CardAlign::Bottom, "[Низ]"}, {CardAlign::Left, "[Лево]"},
    {CardAlign::Right, "[Право]"}, {CardAlign::All, "[Полная]"}, {CardAlign::None, "[]"},
};

QString inspectorFillText(CardAlign align);

int readInspectorInt(const QString& text);

// The caption of the contact field an element is bound to; empty when none.
QString boundFieldCaption(const QString& elementName);

QColor inspectorButtonFace();

// The "Фонт" row of a font: its face, and where the system lacks that face
// the one shown instead, "Arial (заменён на DejaVu Sans)".
QString inspectorFontText(const QFont& font);
// The face a "Фонт" row names (the stored one, without the substitute).
QString inspectorFontFace(const QString& text);

} // namespace designerrows
