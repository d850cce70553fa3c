// The card's elements, built from the user's design rows.
#include "card/CardLinkGrid.h"
#include "card/CardValueTable.h"
#include "card/untContactsDesign.h"
#include "card/untContactsShared.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "shell/untDMFunction.h"

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QToolBar>

using namespace cardunit;

namespace {

// Row of the open design query: the first column of a name is the computed
// one; the stored component_position value is the last column of that name.
struct DesignRow {
    // A reference, not a copy: the struct reads the row the query stands on at the moment of the
    // call. After next() it returns other values, and it must not outlive the query.
    const db::Query& q;
    QVariant operator[](const char* name) const { return q.fieldByName(QString::fromLatin1(name)); }
    QVariant stored(const char* name) const { return q.lastFieldByName(QString::fromLatin1(name)); }
};

// Turns the four stored flags into anchors. A cleared top or left flag does not remove the
// default: with no flag set the result is left and top, and with only bottom set it is left, top
// and bottom. With top and right set it is top and right, because the top flag drops the default
// left.
TCardAnchors anchorsOf(const QVariant& top, const QVariant& bottom, const QVariant& left, const QVariant& right)
{
    TCardAnchors a;   // left and top
    // This assignment replaces the whole value, so it has to come before the other three flags;
    // placed after them it would erase what they set.
    if (db::flagValue(top))
        a = TCardAnchors{false, true, false, false};
    if (db::flagValue(bottom))
        a.bottom = true;
    if (db::flagValue(left))
        a.left = true;
    if (db::flagValue(right))
        a.right = true;
    return a;
}

// A grid element's place, anchors and background (200 wide when no width is stored).
void placeGridPanel(TCardSurface* surface, TCardGridPanel* p, const DesignRow& row)
{
    // A null or unreadable width converts to 0 and so takes the fallback, as does a negative one.
    // The height has no fallback and is used as stored.
    const int w = row["Width"].toInt();
    surface->place(p, QRect(row["X"].toInt(), row["Y"].toInt(), w > 0 ? w : 200, row["Height"].toInt()),
                   anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
    // The colour goes to the grid inside the panel, not to the panel itself.
    setBackground(p->grid(), colorcodec::fromBgr(row["Color"].toLongLong()));
    p->show();
}

// Size of an edit whose stored look is skipped, see applyEditLook.
const QSize kDefaultEditSize(121, 21);
// Kinds that can take part in the tab chain. The lookup is case-sensitive, so these spellings must
// match the keys of the creators table in CreateContacts.
const QSet<QString> kTabKinds = {QStringLiteral("Edit"), QStringLiteral("DateEdit"), QStringLiteral("TimeEdit"),
                                 QStringLiteral("Memo"), QStringLiteral("LinkEdit")};

} // namespace

// ---------------------------------------------------------------------------
// Building the elements

void TfrmContacts::CreateContacts()
{
    {
        Registry reg(QStringLiteral("TypeDoScrollBar"));
        const QString v = reg.readString(QStringLiteral("Yes"));
        // An absent or empty value counts as "0" and switches scrolling off; another text, such as
        // "1", leaves it on.
        CardScrollingOff = v.isEmpty() || v == QLatin1String("0");
    }
    SkipNextLinkClick = true;

    // This query stays open for the whole build. The Create methods take no arguments and read the
    // row it stands on, so none of them may move or reopen it.
    qryOpenComponents->close();
    qryOpenComponents->setParam(QStringLiteral("id_user"), CurrentUserId);
    qryOpenComponents->open();

    // Memo elements need the length of their columns: one catalogue read.
    m_columns.clear();
    // Stops at the first Memo, so a design without memos costs no catalogue read. The cursor may
    // be left in the middle, which is why the build loop starts with first() again.
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next())
        if (qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed() == QLatin1String("Memo")) {
            db::Query cols(cn(), QStringLiteral("select column_name, character_maximum_length as L, data_type as D "
                                                 "from information_schema.columns where table_schema = current_schema() "
                                                 "and table_name = 'contacts'"));
            cols.open();
            // Keys are lower-cased because CreateMemo looks its field up in lower case. The length
            // is kept as a variant so that a null, meaning no declared length, stays distinct from
            // a number.
            for (; !cols.eof(); cols.next())
                m_columns.insert(cols.fieldByName(QStringLiteral("column_name")).toString().toLower(),
                                 {cols.fieldByName(QStringLiteral("L")), cols.fieldByName(QStringLiteral("D")).toString()});
            break;
        }

    using Creator = void (TfrmContacts::*)();
    // Maps a design kind to the method that builds it. The table is created once and holds plain
    // member pointers, so it is tied to no particular card; a new kind needs an entry here, and
    // one in kTabKinds if Tab should reach it.
    static const QHash<QString, Creator> creators = {
        {QStringLiteral("Edit"), &TfrmContacts::CreateEdit},
        {QStringLiteral("LinkEdit"), &TfrmContacts::CreateLinkEdit},
        {QStringLiteral("DateEdit"), &TfrmContacts::CreateDateEdit},
        {QStringLiteral("TimeEdit"), &TfrmContacts::CreateTimeEdit},
        {QStringLiteral("Label"), &TfrmContacts::CreateLabel},
        {QStringLiteral("SqlLabel"), &TfrmContacts::CreateLabelSql},
        {QStringLiteral("Shape"), &TfrmContacts::CreateShape},
        {QStringLiteral("Memo"), &TfrmContacts::CreateMemo},
        {QStringLiteral("Grid"), &TfrmContacts::CreateGrid},
        {QStringLiteral("LinkGrid"), &TfrmContacts::CreateLinkGrid},
        {QStringLiteral("SqlImage"), &TfrmContacts::CreateSqlImage},
    };
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const QString kind = qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed();
        const auto it = creators.constFind(kind);
        // A row of an unknown kind is passed over without a message and gets no widget;
        // ShowCurrentBlank likewise skips names it finds no element for.
        if (it == creators.constEnd())
            continue;
        // A database error while building a picture is shown and the loop moves on to the next
        // row. From the other kinds the exception leaves this method, and the tab order and scroll
        // bar steps are not reached.
        if (kind == QLatin1String("SqlImage")) {
            try {
                (this->*(*it))();
            } catch (const db::DbError& e) {
                TDMFunction::ZOTShowMessage(QStringLiteral("MESS:\r\n") + e.message());
            }
        } else {
            (this->*(*it))();
        }
    }
    // Runs after the loop because it looks the finished widgets up by name.
    applyTabOrder();
    NewPositionScrollBar();
}

// Walks the design query a second time, so the query must still be open. Collects the elements
// that have a tab number, sorts them and links each one to its successor.
void TfrmContacts::applyTabOrder()
{
    QList<QPair<int, QWidget*>> chain;
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const DesignRow row{*qryOpenComponents};
        // Takes the stored number, not the computed one of the same name. Null converts to 0, so
        // an element without a number stays out of the chain along with those numbered 0 or below.
        const int tab = row.stored("TabNumber").toInt();
        if (tab <= 0 || !kTabKinds.contains(row["component"].toString().trimmed()))
            continue;
        if (QWidget* w = element(row["Name"].toString().trimmed()))
            chain.append({tab, w});
    }
    // Equal numbers keep the order of the design rows: A, B and C numbered 2, 1 and 2 become B, A,
    // C.
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Qt links one pair per call, so the pairs must be given from front to back: B to A, then A to
    // C. With fewer than two elements there is nothing to link.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
}

// The look shared by the edits, labels and shapes: size, anchors, colours and font.
void TfrmContacts::applyLook(QWidget* w, bool withTab)
{
    const DesignRow row{*qryOpenComponents};
    const QRect rect(row["X"].toInt(), row["Y"].toInt(), row["Width"].toInt(), row["Height"].toInt());
    surface()->place(w, rect, anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
    setBackground(w, colorcodec::fromBgr(row["Color"].toLongLong()));
    QFont f = w->font();
    const int size = row["SizeText"].toInt();
    // Null also reads as 0 here, and Qt accepts only point sizes above zero.
    f.setPointSize(size == 0 ? 8 : size);
    setFontColor(w, colorcodec::fromBgr(row["FontColor"].toLongLong()));
    const bool bold = db::flagValue(row["fsBold"]);
    f.setBold(bold);
    f.setItalic(db::flagValue(row["fsItalic"]));
    f.setStrikeOut(db::flagValue(row["fsStrikeOut"]));
    f.setUnderline(db::flagValue(row["fsUnderline"]));
    const QString face = row["FontName"].toString().trimmed();
    // Without a stored face the widget keeps the family it already had, since the font was copied
    // from it above.
    if (!face.isEmpty())
        f.setFamily(face);
    w->setFont(f);
    // Only the edits pass true. The design's read-only flag is also handed over on its own,
    // because the widget's current state does not last: ShowCurrentBlank sets it anew for each
    // contact.
    if (withTab) {
        w->setFocusPolicy(Qt::StrongFocus);
        setReadOnly(w, db::flagValue(row["EditReadOnly"]));
        carddesign::setDesignReadOnly(w, db::flagValue(row["EditReadOnly"]));
        carddesign::setTabNumber(w, row["TabNumber"].toInt());
    }
}

// Common last step of the edit kinds: name, frame, hint, then place and look. The caller decides
// whether the look is skipped, and the test differs: a null Field_Name for Edit, a height below 1
// for DateEdit, a width below 1 for the others.
void TfrmContacts::applyEditLook(QWidget* w, bool lookSkipped)
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    // The name is more than a label: dxButtonEditButtonClick passes it to the guide as the field
    // to fill.
    w->setObjectName(name);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(false);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(QFrame::NoFrame);
    const QString caption = row["Field_Name"].toString().trimmed();
    if (!caption.isEmpty())
        w->setToolTip(QStringLiteral("Связан с полем ") + caption);
    if (lookSkipped) {
        // Only the position comes from the design here. Font, focus policy, tab number and the
        // read-only flag are set in applyLook, so this path leaves them as the widget was created.
        surface()->place(w, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), kDefaultEditSize), TCardAnchors{});
        setBackground(w, QApplication::palette().color(QPalette::Button));
    } else {
        applyLook(w, true);
    }
    w->show();
}

void TfrmContacts::CreateEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardButtonEdit(surface());
    const bool showButton = db::flagValue(row["ShowButton"]);
    e->setButtonVisible(showButton);
    // The handler is chosen at the click, not here, because ShowCurrentBlank changes
    // buttonReadOnlyHandler from contact to contact. Using the card as context object ends the
    // connection when the card is destroyed.
    connect(e, &TCardButtonEdit::buttonClicked, this, [this, e] {
        if (e->buttonReadOnlyHandler)
            dxButtonEditButtonReadOnlyClick();
        else
            dxButtonEditButtonClick(e);
    });
    applyEditLook(e, row["Field_Name"].isNull());
    // Must follow applyEditLook, which may set the read-only state from the design's flag. An edit
    // with a button takes its value from the guide, not from typing.
    if (showButton)
        e->setReadOnly(true);
    bindElement(e);
}

void TfrmContacts::CreateLinkEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardLinkEdit(surface());
    applyEditLook(e, row["Width"].toInt() < 1);
    // Lets the edit receive mouse moves while no button is pressed.
    e->setMouseTracking(true);
    bindElement(e);
}

void TfrmContacts::CreateDateEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardDateEdit(surface());
    // Height, not width, decides here whether the stored look is used.
    applyEditLook(e, row["Height"].toInt() < 1);
    bindElement(e);
}

void TfrmContacts::CreateTimeEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardTimeEdit(surface());
    applyEditLook(e, row["Width"].toInt() < 1);
    bindElement(e);
}

void TfrmContacts::CreateMemo()
{
    const DesignRow row{*qryOpenComponents};
    const QString field = row["Field"].toString().trimmed();
    // Stays in force when the column is not in the catalogue list or has no declared length.
    int maxLength = 250;
    QString type;
    if (const auto it = m_columns.constFind(field.toLower()); it != m_columns.constEnd()) {
        if (!it->first.isNull())
            maxLength = it->first.toInt();
        type = it->second;
    }
    // A character varying column of 300 is widened and the memo accepts 1000 characters; one of
    // 2000 is left alone and the memo accepts 2000. A text column has a null length and another
    // type name, so it keeps 250 and is not widened.
    if (maxLength < 1000 && type == QLatin1String("character varying")) {
        // The column belongs to the company's owner: the routine widens it
        // with the owner's rights, whoever's card is being built.
        db::Query widen(cn(), QStringLiteral("select WidenMemoColumn(:@field) as L"));
        widen.bind(QStringLiteral("field"), field);
        widen.run();
        // Keeps the cached length in step with the database, so a second memo on the same column
        // finds 1000 and does not call the routine again.
        m_columns[field.toLower()] = {1000, type};
        maxLength = 1000;
    }
    auto* m = new TCardMemo(surface());
    m->setMaxLength(maxLength);
    applyEditLook(m, row["Width"].toInt() < 1);
    bindElement(m);
}

void TfrmContacts::CreateLabel()
{
    const DesignRow row{*qryOpenComponents};
    auto* l = new QLabel(surface());
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // For a label the Field value is the caption itself. It is set before placing, because without
    // a stored width the label is sized by its text.
    l->setText(row["Field"].toString().trimmed());
    if (row["Width"].toInt() > 0)
        applyLook(l, false);
    else
        surface()->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), TCardAnchors{});
    l->show();
}

void TfrmContacts::CreateLabelSql()
{
    const DesignRow row{*qryOpenComponents};
    auto* l = new QLabel(surface());
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A placeholder until ShowCurrentBlank runs the label's statement through fillSqlLabel.
    l->setText(QStringLiteral(" "));
    if (row["Width"].toInt() > 0) {
        applyLook(l, false);
    } else {
        surface()->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), TCardAnchors{});
        QFont f = l->font();
        if (row["SizeText"].toInt() == 0)
            f.setPointSize(8);
        l->setFont(f);
    }
    l->show();
}

void TfrmContacts::CreateShape()
{
    const DesignRow row{*qryOpenComponents};
    auto* s = new TCardShape(surface());
    s->setObjectName(row["Name"].toString().trimmed());
    const int x = row["X"].toInt();
    const int y = row["Y"].toInt();
    // The width only selects the branch. The real size below is the distance to the second corner:
    // X 10 and shapeX2 110 give a shape 100 wide.
    if (row["Width"].toInt() < 1) {
        surface()->place(s, QRect(x, y, 40, 40), TCardAnchors{});
    } else {
        // The tests are independent, so the last flag set wins: top and right together give Right.
        TCardAlign align = TCardAlign::None;
        if (db::flagValue(row["AlignTop"]))
            align = TCardAlign::Top;
        if (db::flagValue(row["AlignBottom"]))
            align = TCardAlign::Bottom;
        if (db::flagValue(row["AlignLeft"]))
            align = TCardAlign::Left;
        if (db::flagValue(row["AlignRight"]))
            align = TCardAlign::Right;
        const QColor fill = colorcodec::fromBgr(row["Color"].toLongLong());
        // A colour that cannot be decoded leaves the shape with its own default fill.
        if (fill.isValid())
            s->fill = fill;
        s->rounded = db::flagValue(row["RoundRect"]);
        surface()->place(s, QRect(x, y, row["shapeX2"].toInt() - x, row["shapeY2"].toInt() - y),
                         anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]),
                         align);
    }
    s->show();
    // Puts the shape under its siblings so that it does not cover them. Widgets created later are
    // stacked above it anyway, and a later shape goes below the earlier ones.
    s->lower();
}

void TfrmContacts::CreateGrid()
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    const QString field = row["Field"].toString().trimmed();
    // Tool bar and grid names carry the element's name, and the action names below carry the
    // field, so several grids on a card can be told apart: field Phones gives tbAddPhones and
    // tbDelPhones.
    auto* p = new TCardGridPanel(QStringLiteral("ToolBar") + name, QStringLiteral("grid") + name, surface());
    p->setObjectName(name);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить"))
        ->setObjectName(QStringLiteral("tbAdd") + field);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"))
        ->setObjectName(QStringLiteral("tbDel") + field);
    // This is only the state after the build; CheckCardControlsReadOnly decides the visibility
    // again from the bar's tag.
    p->toolBar()->setVisible(!db::flagValue(row.stored("EditReadOnly")));
    placeGridPanel(surface(), p, row);
    // Created last, when the panel has its actions and place. It is given the query itself, which
    // still stands on this element's row.
    new TCardValueTable(this, p, *qryOpenComponents);
}


// Unlike CreateGrid, the tool bar, grid and action names are fixed, so two link grids on one card
// share them. Only the panel's own name tells them apart, and a search by name has to start from
// the panel.
void TfrmContacts::CreateLinkGrid()
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    auto* p = new TCardGridPanel(QStringLiteral("Tb"), QStringLiteral("LinkGrid"), surface());
    p->setObjectName(name);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"))
        ->setObjectName(QStringLiteral("tbDel"));
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Редактировать"))
        ->setObjectName(QStringLiteral("tbEdit"));
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить"))
        ->setObjectName(QStringLiteral("tbAdd"));
    placeGridPanel(surface(), p, row);
    // Rows, columns, rights of the tool bar and handlers.
    new TCardLinkGrid(this, p, *qryOpenComponents);
}

void TfrmContacts::CreateSqlImage()
{
    const DesignRow row{*qryOpenComponents};
    auto* img = new TCardImage(surface());
    img->setObjectName(row["Name"].toString().trimmed());
    img->setFrameShape(QFrame::NoFrame);
    // ShowCurrentBlank reads this property back to know which contact column holds the picture.
    img->setProperty("field", row["Field"].toString().trimmed());
    const QPoint at(row["X"].toInt(), row["Y"].toInt());
    // Without a stored id the picture takes its natural size and gets no background. Otherwise
    // size and colour come from the stored columns, while position and anchors come from the
    // computed ones.
    if (row.stored("id").isNull()) {
        surface()->place(img, QRect(at, img->sizeHint()), TCardAnchors{});
    } else {
        surface()->place(img, QRect(at, QSize(row.stored("Width").toInt(), row.stored("Height").toInt())),
                         anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
        img->setFocusPolicy(Qt::NoFocus);
        setBackground(img, colorcodec::fromBgr(row.stored("Color").toLongLong()));
    }
    img->show();
    // Lifts the picture above the elements built so far. Non-shape elements from later rows still
    // end up on top of it.
    img->raise();
}
