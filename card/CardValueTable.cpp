// The card's value tables: the several values of a multi-value guide field.
#include "card/CardValueTable.h"
#include "card/Log.h"
#include "card/PageFooters.h"

#include "card/ContactCardWindowShared.h"
#include "guides/MultiValueGuideDialog.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QHeaderView>
#include <QIdentityProxyModel>

using namespace cardunit;

namespace {

// The numbers are positions in the select list of valuesQuery, so a change to that list must be
// made here too.
enum ValueTableColumn { vtId = 0, vtGuide = 1, vtContact = 2, vtField = 3, vtValue = 4 };

// The value column's caption over the rows.
class ValueTableCaptions : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QString valueCaption;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the horizontal display text is replaced; other roles and sections come from the
        // result model below.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            if (section == vtValue)
                return valueCaption;
            if (section == vtId)
                return QStringLiteral("#");
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

db::Query captionQuery(const QString& field)
{
    // Names are compared without regard to case, and when several rows carry the same field the
    // one with the lowest id gives the caption.
    db::Query q(cn(), QStringLiteral("select Field_Name from Field_Name where lower(Field)=lower(:@Field) order by id"));
    q.setParam(QStringLiteral("Field"), field);
    return q;
}

QString valueTableCaption(const QString& field)
{
    db::Query q = captionQuery(field);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Field_Name")).toString();
}

} // namespace

ValueTableElement* ValueTableElement::of(const QWidget* element)
{
    // Only direct children are searched, so a value table nested deeper in another element is not
    // taken for this element's own. A null element gives nullptr.
    return element ? element->findChild<ValueTableElement*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The panel is the parent: it deletes this object, and being its direct child is what lets of()
// find it. The design query must stand on the element's row during the whole construction, since
// the field name, the read-only flag and the font are read from it.
ValueTableElement::ValueTableElement(ContactCardWindow* card, CardGridPanel* panel, const db::Query& design, int contact)
    : QObject(panel), m_card(card), m_panel(panel)
{
    setObjectName(QStringLiteral("valueTableRows"));
    m_field = design.fieldByName(QStringLiteral("Field")).toString().trimmed();
    m_rows = new db::ResultModel(this);
    auto* captions = new ValueTableCaptions(this);
    captions->setSourceModel(m_rows);
    QString caption;
    // The value column's caption: a plain caption stands in.
    logOnly(lcCard(), [&] { caption = valueTableCaption(m_field); });
    // A missing, blank or unreadable caption gives "Value", so the header is not left empty.
    captions->valueCaption = caption.trimmed().isEmpty() ? QStringLiteral("Value") : caption;

    // The design's read-only flag keeps the tool bar hidden on every filling.
    QWidget* bar = panel->toolBar();
    const bool readOnly = db::flagValue(design.lastFieldByName(QStringLiteral("EditReadOnly")));
    bar->setProperty("tag", readOnly ? 0 : 1);
    bar->setVisible(!readOnly);
    // The buttons are recognised by object name, prefix plus field: for a field "Region" they are
    // "tbAddRegion" and "tbDelRegion". The comparison is case-sensitive, and actions with other
    // names are left as they are.
    for (QAction* a : bar->actions()) {
        if (a->objectName() == QStringLiteral("tbAdd") + m_field) {
            a->setToolTip(QStringLiteral("Добавить значение"));
            onTriggered(a, this, [this] {
                try {
                        onTbAddMGuide();
                } catch (const db::DbError& e) {
                        shared::showMessage(shared::dbErrorText(e));
                }
            });
        } else if (a->objectName() == QStringLiteral("tbDel") + m_field) {
            a->setToolTip(QStringLiteral("Удалить значение"));
            onTriggered(a, this, [this] {
                try {
                        onTbDelMGuide();
                } catch (const db::DbError& e) {
                        shared::showMessage(shared::dbErrorText(e));
                }
            });
        }
    }

    GridView* g = panel->grid();
    pagefooters::attachBigEditMenu(card, g->view());
    fill(contact);   // before the grid shows the rows: its columns are made and fitted once
    g->setModel(captions);
    // The hidden columns stay in the model because the handlers read the row id and the guide id
    // from them.
    g->setColumnVisible(vtId, false);
    g->setColumnVisible(vtGuide, false);
    g->setColumnVisible(vtContact, false);
    g->setColumnVisible(vtField, false);
    g->header()->setStretchLastSection(true);
    applyDesignFont(g, design);
}

void ValueTableElement::readAhead(db::Round& round, const QString& field, int contact)
{
    // These are the same two queries the constructor runs through valueTableCaption and fill,
    // built by the same functions so that their texts and parameters agree.
    round.addShared(captionQuery(field));
    round.addShared(valuesQuery(field, contact));
}

db::Query ValueTableElement::rowsQuery(int contact) const
{
    return valuesQuery(m_field, contact);
}

db::Query ValueTableElement::valuesQuery(const QString& field, int contact)
{
    // The left join keeps a row whose guide value no longer exists: it shows with an empty value
    // and can still be selected and deleted.
    db::Query q(cn(), QStringLiteral("select cm.id, cm.id_guide, cm.id_contacts, cm.Field, m.Value "
                                      "from Contacts_MGuide cm left join MultiGuide m on m.id=cm.id_guide "
                                      "where lower(cm.Field)=lower(:@Field) and cm.id_contacts=:@id_contacts "
                                      "order by cm.id"));
    q.setParam(QStringLiteral("Field"), field);
    q.setParam(QStringLiteral("id_contacts"), contact);
    return q;
}

void ValueTableElement::fill(int contact)
{
    m_contact = contact;
    db::Query q = rowsQuery(contact);
    q.open();
    // The result is replaced inside the same model, so the caption proxy and the grid stay
    // attached through every refill.
    m_rows->setResult(q.result());
}

// Opens the guide window for the open contact with the focused value preselected. The window does
// the writing, and its onApplied callback refills the card.
void ValueTableElement::onTbAddMGuide()
{
    // Without an open contact there is nothing to attach values to, so the button does nothing.
    if (openContactId <= 0)
        return;
    // An existing window is reused, so each setting below must be assigned every time, or one from
    // an earlier use would remain.
    MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
    if (!w)
        w = new MultiValueGuideDialog;
    w->writesAddInfo = false;
    w->editedFieldName = m_field;
    QString caption;
    logOnly(lcCard(), [&] { caption = valueTableCaption(m_field); });
    w->fieldCaption = caption;
    w->targetContactId = openContactId;
    // The focused value is preselected.
    const int row = m_panel->grid()->currentSourceRow();
    // The value is -1 when no row is focused or the row has no guide id; otherwise it is the
    // guide's id, not the id of the contact's row.
    w->guideValueId = row >= 0 && !m_rows->isNull(row, vtGuide) ? m_rows->value(row, vtGuide).toInt() : -1;
    w->multiSelect = true;
    // The callback holds the card pointer itself and does not use this element, so it does not
    // depend on the element still existing when it runs.
    w->onApplied = [card = m_card] { card->showCurrentBlank(); };
    w->exec();
}

void ValueTableElement::onTbDelMGuide()
{
    const int row = m_panel->grid()->currentSourceRow();
    if (row < 0 || m_rows->isNull(row, vtId)) {
        shared::showMessage(QStringLiteral("Позиция не выбрана: удалять нечего."));
        return;
    }
    // The id is taken before the question, so the deletion hits the row the user was asked about
    // even if the table is refilled while the question is open.
    const qint64 id = m_rows->value(row, vtId).toLongLong();
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить позицию из таблицы?"), MessageKind::Question,
                       MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос"))
        == Answer::Cancel)
        return;
    // Only the link between contact and value is deleted; the value itself stays in MultiGuide for
    // other contacts.
    db::Query del(cn(), QStringLiteral("delete from Contacts_MGuide where id=:@id"));
    del.setParam(QStringLiteral("id"), id);
    del.execSQL();
    m_card->showCurrentBlank();
}

void applyDesignFont(QWidget* element, const db::Query& design)
{
    // Starting from the element's own font keeps its family. Each style flag is set either way, so
    // a bold left from before is cleared when the design does not ask for it.
    QFont font = element->font();
    const int size = design.fieldByName(QStringLiteral("SizeText")).toInt();
    // An empty or non-numeric size also converts to 0 and so becomes 8 points.
    font.setPointSize(size == 0 ? 8 : size);
    font.setBold(db::flagValue(design.fieldByName(QStringLiteral("fsBold"))));
    font.setItalic(db::flagValue(design.fieldByName(QStringLiteral("fsItalic"))));
    font.setUnderline(db::flagValue(design.fieldByName(QStringLiteral("fsUnderline"))));
    font.setStrikeOut(db::flagValue(design.fieldByName(QStringLiteral("fsStrikeOut"))));
    element->setFont(font);
}
