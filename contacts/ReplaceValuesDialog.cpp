/*
 * Builds a dialog that replaces one value of a contact field with another, across contacts or with
 * a saved filter applied. The constructor lays out the controls and loads the user's filters;
 * prepareOnShow then fills the field list, and each change of field reloads both value boxes
 * together with a parallel list of ids. The save button confirms, checks mask use, runs the chosen
 * filter and calls a stored procedure that does the replacement. Box positions and the id list
 * must stay in the same order, because a guide field is sent as the id found at the chosen
 * position. The chosen field and the window size go to the registry on close.
 */
#include "contacts/ReplaceValuesDialog.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The user's fields as the replacement offers them.
QString fieldsStatement()
{
    // One text serves both hasFields and prepareOnShow, so the check for available fields and the
    // list itself are built from the same rows. Each caller must bind id_user before opening.
    return QStringLiteral("exec SELECT_FIND_FIELD :@id_user");
}

// Drops the contact key and fields marked OnlyRead = 1. The name is trimmed and compared without
// case, so " ID_Contacts " is dropped just like "id_contacts".
bool offered(const db::Query& q)
{
    return q.fieldByName(QStringLiteral("Field")).toString().trimmed().compare(QLatin1String("id_contacts"),
                                                                                Qt::CaseInsensitive) != 0
           && q.fieldByName(QStringLiteral("OnlyRead")).toInt() != 1;
}
} // namespace

// The old ids go first, so a query that was never opened leaves an empty list, not the ids of the
// previous field. Rows are read from the first one again, whatever position the caller's own loop
// left.
void MultiGuideValueIds::fill(db::Query& rows)
{
    m_ids.clear();
    if (!rows.isOpen())
        return;
    for (rows.first(); !rows.eof(); rows.next())
        m_ids << rows.fieldByName(QStringLiteral("id")).toString();
}

// Gives -1 both for a position outside the list and for an id that is not a whole number. A combo
// box with nothing chosen has index -1, so it can be passed straight in.
int MultiGuideValueIds::idAt(int index) const
{
    if (index < 0 || index >= m_ids.size())
        return -1;
    bool ok = false;
    const int id = m_ids.at(index).trimmed().toInt(&ok);
    return ok ? id : -1;
}

ReplaceValuesDialog::ReplaceValuesDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmReplace"));
    setWindowTitle(QStringLiteral("Замена значений"));
    // Closing destroys the dialog, so it must be created on the heap, and a pointer to it must not
    // be used after close.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    dbComboReplace = new QComboBox(this);
    dbComboReplace->setObjectName(QStringLiteral("dbComboReplace"));
    form->addRow(QStringLiteral("Поле"), dbComboReplace);
    edReplace = new QComboBox(this);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    edReplace->setToolTip(QStringLiteral("Быстрый поиск"));
    form->addRow(QStringLiteral("Значение"), edReplace);
    edReplaceNew = new QComboBox(this);
    edReplaceNew->setObjectName(QStringLiteral("edReplaceNew"));
    edReplaceNew->setToolTip(QStringLiteral("Быстрый поиск"));
    form->addRow(QStringLiteral("Заменить"), edReplaceNew);
    lay->addLayout(form);

    cbFilter = new QCheckBox(QStringLiteral("Использовать фильтр"), this);
    cbFilter->setObjectName(QStringLiteral("cbFilter"));
    lay->addWidget(cbFilter);
    pnlFilter = new QWidget(this);
    pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
    auto* filterLay = new QHBoxLayout(pnlFilter);
    filterLay->setContentsMargins(0, 0, 0, 0);
    comboFilter = new QComboBox(pnlFilter);
    comboFilter->setObjectName(QStringLiteral("comboFilter"));
    filterLay->addWidget(comboFilter, 1);
    // Matches the unchecked filter box at the start: toggled fires only on a change, so the signal
    // alone would not hide the panel initially.
    pnlFilter->setVisible(false);
    lay->addWidget(pnlFilter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Замена"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);

    pmClear = new QMenu(this);
    pmClear->setObjectName(QStringLiteral("pmClear"));
    QAction* clearAction = pmClear->addAction(QStringLiteral("Очистить"));
    clearAction->setObjectName(QStringLiteral("N1"));
    clearAction->setShortcut(QKeySequence(Qt::Key_Delete));
    clearAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    onTriggered(clearAction, this, &ReplaceValuesDialog::clearFocusedValue);
    for (QComboBox* box : {edReplace, edReplaceNew}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        // The clear menu is offered only on a pick-only list, where the user has no text to delete
        // by hand.
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& pos) {
            if (!box->isEditable())
                pmClear->exec(box->mapToGlobal(pos));
        });
    }

    connect(cbFilter, &QCheckBox::toggled, pnlFilter, &QWidget::setVisible);
    connect(dbComboReplace, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        runCommand([this] { dbComboReplaceChange(); });
    });
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::close);

    // The object name is the key for the stored size, here and in closeEvent, so it has to be set
    // before this call.
    int w = 420, h = 220;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);

    // The user's saved filters, the first one chosen.
    db::Query filters(session::connection(), QStringLiteral("select id_filtersname, name from Filters_Name "
                                                            "where id_user = :@id_user and bitPreview = 0 order by name"));
    filters.setParam(QStringLiteral("id_user"), currentUserId);
    filters.open();
    for (filters.first(); !filters.eof(); filters.next())
        comboFilter->addItem(filters.fieldByName(QStringLiteral("name")).toString(),
                             filters.fieldByName(QStringLiteral("id_filtersname")));
    // With no saved filters the index is -1, and the save step then refuses a checked filter box.
    comboFilter->setCurrentIndex(comboFilter->count() > 0 ? 0 : -1);
    // Both value boxes begin as empty plain edits; they become lists only when a field with guide
    // values is loaded.
    makeBox(edReplace, false);
    makeBox(edReplaceNew, false);
}

bool ReplaceValuesDialog::hasFields()
{
    db::Query q(session::connection(), fieldsStatement());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    for (q.first(); !q.eof(); q.next())
        if (offered(q))
            return true;
    return false;
}

// Refills the field list with signals blocked, since clearing and adding items would each change
// the index and reload the values. The one reload needed is made by hand at the end.
void ReplaceValuesDialog::prepareOnShow()
{
    dbComboReplace->blockSignals(true);
    dbComboReplace->clear();
    db::Query q(session::connection(), fieldsStatement());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        if (!offered(q))
            continue;
        dbComboReplace->addItem(q.fieldByName(QStringLiteral("Field_Name")).toString(),
                                q.fieldByName(QStringLiteral("Field")).toString().trimmed());
        // The Guide flag sits in a second role beside the field name, which is the item's default
        // data. chosenGuide reads it back from the same role.
        dbComboReplace->setItemData(dbComboReplace->count() - 1, q.flag(QStringLiteral("Guide")), Qt::UserRole + 1);
    }
    // The field is remembered by its displayed name. If that name is no longer offered, findText
    // gives -1 and the first field is taken; with no fields at all the index stays -1.
    const QString stored = Registry(objectName()).readString(QStringLiteral("Field_Name"));
    const int at = stored.isEmpty() ? -1 : dbComboReplace->findText(stored);
    dbComboReplace->setCurrentIndex(at >= 0 ? at : (dbComboReplace->count() > 0 ? 0 : -1));
    dbComboReplace->blockSignals(false);
    dbComboReplaceChange();
    edReplace->setFocus();
}

void ReplaceValuesDialog::dbComboReplaceChange()
{
    fillValueLists();
}

void ReplaceValuesDialog::makeBox(QComboBox* box, bool pick)
{
    // A box with guide values is a pick-only list; otherwise a plain edit.
    box->setEditable(!pick);
    box->setFrame(pick);
    // Qt selects the first item added to an empty combo box. Resetting to -1 after filling makes
    // the user pick a value instead of starting with the first one.
    box->setCurrentIndex(-1);
    // A line edit exists only while the box is editable, so setEditable has to come before this.
    if (!pick && box->lineEdit())
        box->lineEdit()->clear();
}

// One result set feeds both boxes and the id list, which keeps the positions aligned. With ids 4,
// 9 and 12 the third entry has index 2, and idAt(2) returns 12.
void ReplaceValuesDialog::fillValueLists()
{
    edReplace->clear();
    edReplaceNew->clear();
    db::Query values(session::connection(), QStringLiteral("select id, Value from MultiGuide where FieldName = :@FieldName "
                                                           "and coalesce(FlagDelete, 0) = 0 order by id"));
    values.setParam(QStringLiteral("FieldName"), dbComboReplace->currentData().toString());
    // Without a chosen field the query stays closed: the boxes remain empty and editable, and fill
    // below still clears the old ids.
    if (dbComboReplace->currentIndex() >= 0) {
        values.open();
        for (values.first(); !values.eof(); values.next()) {
            const QString v = values.fieldByName(QStringLiteral("Value")).toString();
            edReplace->addItem(v);
            edReplaceNew->addItem(v);
        }
    }
    saveMultiGuide.fill(values);
    makeBox(edReplace, edReplace->count() > 0);
    makeBox(edReplaceNew, edReplaceNew->count() > 0);
}

void ReplaceValuesDialog::clearFocusedValue()
{
    // Focus may be on the box itself or on a child of it, so both are tested; a box without focus
    // keeps its value.
    for (QComboBox* box : {edReplace, edReplaceNew})
        if (box->hasFocus() || box->isAncestorOf(QApplication::focusWidget()))
            box->setCurrentIndex(-1);
}

// Uses the field's own Guide flag, not whether its value list has entries. It decides whether
// bbSaveClick sends ids or typed text.
bool ReplaceValuesDialog::chosenGuide() const
{
    return dbComboReplace->currentIndex() >= 0 && dbComboReplace->currentData(Qt::UserRole + 1).toBool();
}

// Steps run from question to mask check to filter to replacement, and each refusal or handled
// error returns before the success message, leaving the dialog open with its choices.
void ReplaceValuesDialog::bbSaveClick()
{
    const QString value = edReplace->currentText();
    const QString newValue = edReplaceNew->currentText();
    if (askUser(QStringLiteral("Вы уверены, что хотите заменить все значения: ") + QLatin1Char('\'') + value
                           + QLatin1Char('\'') + QLatin1Char('\n') + QStringLiteral("на значения: ") + QLatin1Char('\'')
                           + newValue + QLatin1Char('\'') + QLatin1Char('?'),
                       MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Замена"))
        != Answer::Ok)
        return;

    db::Connection& conn = session::connection();
    // An asterisk anywhere in the value being replaced counts as a mask; the new value is not
    // tested. Such a replacement needs role 1 and a second confirmation.
    if (value.trimmed().contains(QLatin1Char('*'))) {
        const int admin = db::Query(conn, QStringLiteral("select count(id_role) as Res from tUserRole "
                                                         "where id_role = 1 and id_user = :@id_user"))
                              .bind(QStringLiteral("id_user"), currentUserId)
                              .run()
                              .valueOrNull(QStringLiteral("Res"))
                              .toInt();
        if (admin == 0) {
            shared::showMessage(QStringLiteral("Замена по маске разрешена только админимтраторам системы. "
                                                       "Уберите символ \"*\". "));
            return;
        }
        if (askUser(QStringLiteral("Вы осуществляете замену по маске, что требует повышенной аккуратности. "
                                          "Вы уверены, что желаете продолжить?"),
                           MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос"))
            != Answer::Ok)
            return;
    }

    // The procedure receives -1 when no filter is used; a real filter id is always above zero
    // here.
    int filterId = -1;
    if (cbFilter->isChecked()) {
        if (comboFilter->count() == 0) {
            shared::showMessage(QStringLiteral("Нет фильтров для выбора. Создайте фильтр."));
            return;
        }
        const int chosen = comboFilter->currentIndex() >= 0 ? comboFilter->currentData().toInt() : 0;
        if (chosen <= 0) {
            shared::showMessage(QStringLiteral("Не выбран фильтр."));
            return;
        }
        // The filter is run so that its stored result is current.
        try {
            // The highest step number is passed to the evaluation. A filter without steps gives 0,
            // so the run is skipped but its id still goes to the replacement.
            const int steps = db::Query(conn, QStringLiteral("select coalesce(max(id_step), 0) as KOL from filters "
                                                             "where id_filtersname = :@id_filters"))
                                  .bind(QStringLiteral("id_filters"), chosen)
                                  .run()
                                  .valueOrNull(QStringLiteral("KOL"))
                                  .toInt();
            if (steps > 0) {
                // Stores the result; its rows are not needed here.
                db::Query run(conn, QStringLiteral("select 1 from FilterEvaluate(:@id_filters, :@id_user, :@KOL)"));
                run.setParam(QStringLiteral("id_filters"), chosen);
                run.setParam(QStringLiteral("id_user"), currentUserId);
                run.setParam(QStringLiteral("KOL"), steps);
                run.open();
            }
        } catch (const db::DbError& e) {
            // A lost connection is passed on to the caller. Other database errors stop here,
            // before any replacement is made with a filter that could not be run.
            if (e.connectionLost())
                throw;
            qCWarning(lcContacts) << "filter run failed" << e.message();
            shared::showMessage(QStringLiteral("Не смог выполнить фильр. Переформируйте его."));
            return;
        }
        filterId = chosen;
    }

    const bool guide = chosenGuide();
    int kol = 0;
    try {
        db::Query upd(conn, QStringLiteral("exec UPDATE_CONTACTSFULL :@id_user, :@Field, :@Value, :@NewValue, :@Guide, "
                                           ":@id_filters"));
        upd.setParam(QStringLiteral("id_user"), currentUserId);
        upd.setParam(QStringLiteral("Field"), dbComboReplace->currentData().toString());
        if (guide) {
            // Ids are sent as text, the position being turned into an id by the list filled with
            // the boxes. If nothing is chosen, the text is "-1".
            upd.setParam(QStringLiteral("Value"), QString::number(saveMultiGuide.idAt(edReplace->currentIndex())));
            upd.setParam(QStringLiteral("NewValue"), QString::number(saveMultiGuide.idAt(edReplaceNew->currentIndex())));
        } else {
            // Outer blanks are cut here, while the question above showed the text as typed.
            upd.setParam(QStringLiteral("Value"), value.trimmed());
            upd.setParam(QStringLiteral("NewValue"), newValue.trimmed());
        }
        upd.setParam(QStringLiteral("Guide"), guide ? 1 : 0);
        upd.setParam(QStringLiteral("id_filters"), filterId);
        upd.open();
        // The procedure reports the number of replaced records in its result row, which is why it
        // is opened as a query.
        kol = upd.valueOrNull(QStringLiteral("KOL")).toInt();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        // A value the field cannot read is named as every search names it.
        if (e.unreadableValue()) {
            shared::showMessage(shared::dbErrorText(e));
            return;
        }
        qCWarning(lcContacts) << "replacement failed" << e.message();
        shared::showMessage(QStringLiteral("Не могу осуществить замену по заданному вами значению. "
                                           "Проверьте введенное значение.")
                            + QLatin1Char('\n') + shared::dbErrorText(e));
        return;
    }
    shared::showMessage(QStringLiteral("Произведена замена значений.") + QLatin1Char('\n')
                                + QStringLiteral("Количество записей: ") + QString::number(kol));
    // The main grid's refresh after the replacement, which is stored: the user's next refresh shows it.
    if (mainWindow())
        logOnly(lcContacts(), [] { mainWindow()->tbRefreshGridClick(); });
    // Goes through closeEvent, which stores the field and the size, and then leads to deletion, so
    // it comes last.
    close();
}

void ReplaceValuesDialog::closeEvent(QCloseEvent* e)
{
    // The window's last choices kept: it opens at its defaults.
    logOnly(lcContacts(), [this] {
        // Stores the displayed name, the form prepareOnShow searches for. With no field chosen,
        // the earlier stored name stays.
        if (dbComboReplace->currentIndex() >= 0)
            Registry(objectName()).writeString(QStringLiteral("Field_Name"), dbComboReplace->currentText());
    });
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QDialog::closeEvent(e);
}
