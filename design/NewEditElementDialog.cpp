/*
 * Connects the card's design tools to the dialogs that create elements, and implements the dialog
 * for a new edit field. installHooks fills the card's callbacks; the edit tool leads to newEdit,
 * which stores the click position and fills the field list. On saving, btnSaveClick looks up the
 * column's type, asks a second question where the type leaves a choice, and inserts the matching
 * element. The two question windows share one frame and one way of returning a number.
 */
#include "design/NewEditElementDialog.h"

#include "card/CardDesignHooks.h"
#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "design/NewGridElementDialog.h"
#include "design/NewSqlImageElementDialog.h"
#include "design/NewLabelElementDialog.h"
#include "design/NewSqlLabelElementDialog.h"
#include "design/NewMemoElementDialog.h"
#include "design/FillChoiceDialog.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace newelement {

// Assigns the callbacks through which the card reaches these dialogs. Until it has run, these
// assignments are not in place.
void installHooks()
{
    CardDesignHooks::newElement = [](ContactCardWindow* card, int tool, QPoint at) {
        switch (tool) {
        case CardDesignHooks::LabelTool:
            NewLabelElementDialog::newLabel(card, at);
            break;
        case CardDesignHooks::EditFieldTool:
            NewEditElementDialog::newEdit(card, at);
            break;
        case CardDesignHooks::MemoTool:
            NewMemoElementDialog::newMemo(card, at);
            break;
        case CardDesignHooks::GuideGridTool:
            NewGridElementDialog::newGrid(card, at);
            break;
        case CardDesignHooks::LinkGridTool:
            // This callback is itself a hook that is not set here, so it is tested before the
            // call.
            if (CardDesignHooks::editLinkGrid)
                CardDesignHooks::editLinkGrid(card);
            break;
        case CardDesignHooks::LabelSqlTool:
            NewSqlLabelElementDialog::newLabelSql(card, at);
            break;
        case CardDesignHooks::ImageTool:
            NewSqlImageElementDialog::newImageSql(card, at);
            break;
        // A tool number without a case creates nothing.
        default:
            break;
        }
    };
    CardDesignHooks::editSqlLabel = [](ContactCardWindow* card, const QString& element) {
        NewSqlLabelElementDialog::editLabelSql(card, element);
    };
    CardDesignHooks::chooseShapeFill = [](const QString& current) { return FillChoiceDialog::chooseFill(current); };
}

} // namespace newelement

namespace {

// The frame the two question windows share: a text and two answers.
void buildNewEditQuestion(QDialog* w, int* answer, const QString& text, const QString& firstName,
                          const QString& first, int firstAnswer, const QString& secondName, const QString& second,
                          int secondAnswer)
{
    // Builds the window in place for both question dialogs. The answer pointer is written from the
    // button handlers, so it must stay valid as long as the window; the callers pass a member of
    // the window itself.
    w->setWindowTitle(QStringLiteral("Вопрос"));
    w->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(w);
    auto* label = new QLabel(text, w);
    label->setObjectName(QStringLiteral("Label1"));
    lay->addWidget(label);
    auto* row = new QHBoxLayout;
    for (const auto& [name, caption, value] : {std::tuple{firstName, first, firstAnswer}, {secondName, second, secondAnswer}}) {
        auto* b = new QPushButton(caption, w);
        b->setObjectName(name);
        // Buttons in a dialog are auto-default unless told otherwise; turning this off keeps Enter
        // from choosing an answer.
        b->setAutoDefault(false);
        // The value is copied into the handler because the list being looped over is gone by the
        // time a button is clicked. It is stored before accept(), since the finished handler reads
        // it during that call.
        QObject::connect(b, &QPushButton::clicked, w, [w, answer, v = value] {
            *answer = v;
            w->accept();
        });
        row->addWidget(b);
    }
    lay->addLayout(row);
}

// Shows a question window modally: the kind chosen, -1 when it was closed
// without an answer.
template <typename W> int askNewEditQuestion(QWidget* parent)
{
    // The window deletes itself at the end of exec(), so the answer is copied out while finished
    // is being emitted. The guarded pointer keeps the handler from touching a window that is
    // already gone.
    QPointer<W> w = new W(parent);
    int answer = -1;
    QObject::connect(w, &QDialog::finished, [&answer, w] {
        if (w)
            answer = w->chosenKind;
    });
    w->exec();
    return answer;
}

// Column type code and length of a Contacts column: short means a length
// below 200 (any type but varchar, whose length is its own).
struct NewEditColumn {
    int xtype = 0;
    bool shortColumn = false;
};

// Looks the column up by its trimmed, lower-case name and decides whether it counts as short. The
// result steers btnSaveClick: a short column gets a plain edit without a question.
NewEditColumn newEditColumnOf(const QString& field)
{
    db::Query q(session::connection(),
                QStringLiteral("select t.xtype, c.character_maximum_length as LEN from ContactColumnXType() t "
                               "left join information_schema.columns c on c.table_schema = current_schema() "
                               "and c.table_name = 'contacts' and c.column_name = t.Field "
                               "where t.Field = lower(btrim(:@name))"));
    q.setParam(QStringLiteral("name"), field);
    q.open();
    NewEditColumn c;
    if (q.isEmpty())
        return c;   // unknown: not short, not a date
    c.xtype = q.fieldByName(QStringLiteral("xtype")).toInt();
    const QVariant len = q.fieldByName(QStringLiteral("LEN"));
    // For type 167 the length decides: 50 is short, 200 is not, and a missing length is not short
    // either. Any other type found counts as short.
    c.shortColumn = c.xtype != 167 || (!len.isNull() && len.toInt() < 200);
    return c;
}

} // namespace

NewEditElementDialog::NewEditElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    // Hands the base a callback that clears this class's own single instance.
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewEdit", QStringLiteral("Новое редактируемое поле "), 360, 110);
    dbLookExistsField = new QComboBox(this);
    dbLookExistsField->setObjectName(QStringLiteral("dbLookExistsField"));
    dbLookExistsField->setMaxVisibleItems(14);
    lay->addWidget(dbLookExistsField);
    const auto b = finishFrame(lay, {"btnSave", QStringLiteral("Создать")}, {"Button1", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &NewEditElementDialog::btnSaveClick);
}

void NewEditElementDialog::newEdit(ContactCardWindow* card, QPoint at)
{
    // The position is stored before the list is filled and is read back only when btnSaveClick
    // creates the element.
    openFor(NewEditElementDialog::instance(), card, [at](NewEditElementDialog& w) {
        w.elementX = at.x();
        w.elementY = at.y();
        w.prepareOnShow();
    });
}

void NewEditElementDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // This procedure runs before the field list is read; if it throws, the list keeps its old
    // content.
    db::Query(cn, QStringLiteral("exec INSERT_FIRSTNUMBER")).execSQL();
    db::Query q(cn, QStringLiteral("exec SELECT_WithoutImage :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    dbLookExistsField->clear();
    for (q.first(); !q.eof(); q.next()) {
        const QString caption = q.fieldByName(QStringLiteral("Field_Name")).toString();
        const QString button = q.fieldByName(QStringLiteral("ShowButton")).toString().trimmed();
        // The item data carries the field, the plain caption and the guide flag, so saving does
        // not depend on the visible text. A caption "Name" with the button text "B" is shown as
        // "Name  (B)", but the new element still gets "Name".
        QVariantMap row{{QStringLiteral("Field"), q.fieldByName(QStringLiteral("Field")).toString().trimmed()},
                        {QStringLiteral("Field_Name"), caption},
                        {QStringLiteral("Guide"), q.fieldByName(QStringLiteral("Guide")).toInt() == 1}};
        dbLookExistsField->addItem(button.isEmpty() ? caption : caption + QStringLiteral("  (") + button + QLatin1Char(')'),
                                   row);
    }
    // An empty list is left at -1, the value btnSaveClick tests before it reads any item data.
    dbLookExistsField->setCurrentIndex(dbLookExistsField->count() > 0 ? 0 : -1);
}

// Creates the element in four steps: read the chosen row, settle the kind, insert, then update the
// card. Closing a question without an answer ends the method before anything is inserted.
void NewEditElementDialog::btnSaveClick()
{
    if (dbLookExistsField->currentIndex() < 0) {
        shared::showMessage(QStringLiteral("Отсутствуют поля для выбора."));
        return;
    }
    const QVariantMap row = dbLookExistsField->currentData().toMap();
    const QString field = row.value(QStringLiteral("Field")).toString();
    const QString caption = row.value(QStringLiteral("Field_Name")).toString();
    const bool guide = row.value(QStringLiteral("Guide")).toBool();
    const QPoint at(elementX, elementY);
    // The questions run their own event loop, during which this window can be deleted. The guard
    // is therefore tested before any member is used after them.
    QPointer<NewEditElementDialog> self = this;
    try {
        const NewEditColumn column = newEditColumnOf(field);
        QVariant id;
        if (column.xtype != 61) {
            // A guide field or a short column takes kind 0 without asking. A 500-character varchar
            // that is no guide asks, and so does an unknown column, which comes back with type 0
            // and not short.
            const int kind = guide || column.shortColumn ? 0 : LongTextKindDialog::ask(this);
            if (!self || kind < 0)
                return;   // the question was closed without an answer: nothing is made
            elementType = kind;
            if (kind == 3)
                id = newelement::insertNewElement(QStringLiteral("LinkEdit"), caption, QStringLiteral("link"), at, guide);
            else
                id = newelement::insertNewElement(QStringLiteral("Edit"), caption, QString(), at, guide);
        } else {
            // Type 61 always asks: answer 1 makes a DateEdit, the other answer, 2, a TimeEdit. The
            // guide flag is passed as false here whatever the row says.
            const int kind = DateKindDialog::ask(this);
            if (!self || kind < 0)
                return;
            elementType = kind;
            id = newelement::insertNewElement(kind == 1 ? QStringLiteral("DateEdit") : QStringLiteral("TimeEdit"), caption,
                                              QString(), at, false);
        }
        // Without an id there is no element to add, and a card that has gone is skipped; the tools
        // are still released and the design change is still reported.
        if (!id.isNull() && m_card) {
            cardHost().refreshList();
            m_card->addNewElement(id.toInt());
        }
        newelement::releaseTools(m_card);
        cardHost().designChanged();
    } catch (const db::DbError& e) {
        // After a database error the window stays open, so the choice can be tried again.
        newelement::reportError(e);
        return;
    }
    if (self)
        accept();
}

// Offers 0 for a string and 3 for a link. Together with the 1 and 2 of DateKindDialog the numbers
// do not overlap, so elementType tells all four kinds apart.
LongTextKindDialog::LongTextKindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTypeEdit"));
    buildNewEditQuestion(this, &chosenKind, QStringLiteral("Выберите тип создаваемого поля"), QStringLiteral("btnString"),
                         QStringLiteral("Строка"), 0, QStringLiteral("btnLink"), QStringLiteral("Ссылка"), 3);
}

int LongTextKindDialog::ask(QWidget* parent)
{
    return askNewEditQuestion<LongTextKindDialog>(parent);
}

// Offers 1 for a date and 2 for a time; btnSaveClick compares against 1, so the numbers here and
// there must change together.
DateKindDialog::DateKindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTypeDateEdit"));
    buildNewEditQuestion(this, &chosenKind, QStringLiteral("Выберите тип создаваемого элемента"), QStringLiteral("btnDate"),
                         QStringLiteral("Дата"), 1, QStringLiteral("btnTime"), QStringLiteral("Время"), 2);
}

int DateKindDialog::ask(QWidget* parent)
{
    return askNewEditQuestion<DateKindDialog>(parent);
}
