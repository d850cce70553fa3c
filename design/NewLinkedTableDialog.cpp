/*
 * Sets up one or two linked tables on the contact card: column captions for both, and a guide per
 * column for the first. newLinkGrid opens the dialog, prepareOnShow loads the stored columns, and
 * bbSaveClick checks the input, writes it in one transaction and then rebuilds the grids on the
 * open card. The grids are rows of contacts_design per user, with level 0 for the first table and
 * 1 for the second, while Contacts_AdditionalInfoDesign holds one set of columns that each save
 * replaces. Control row i stands for field i of columnFields in both tables.
 */
#include "design/NewLinkedTableDialog.h"

#include "card/CardDesignHooks.h"
#include "card/CardLinkGrid.h"
#include "card/ContactCardWindow.h"
#include "design/DesignWindowKit.h"
#include "design/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The item's default data, Qt::UserRole, holds the guide's key; the next role holds its field
// name, so neither overwrites the other.
const int kGuideFieldRole = Qt::UserRole + 1;

// The helpers below send their statements through this one session connection, which is what puts
// them inside the transaction bbSaveClick opens on it.
db::Connection& linkGridConn()
{
    return session::connection();
}

// The data field of a column: "name", "Comment2" ... "Comment8".
QString linkGridEditorField(int column)
{
    return LinkedTablesElement::columnFields()[column];
}

// Switching a column off clears its caption but leaves the guide selection as it was, so code that
// reads the guide must also test that the column is on. Table 2 has no guide lists and passes
// null.
void setLinkGridColumnEnabled(QLineEdit* edit, QComboBox* guide, bool on)
{
    edit->setReadOnly(!on);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, on ? QColor(Qt::white) : QColor(Qt::lightGray));
    edit->setPalette(pal);
    if (!on)
        edit->clear();
    if (guide) {
        guide->setEnabled(on);
        guide->setPalette(pal);
    }
}

// The user's link-grid design row of a table (level 0 or 1): its id and
// number; id 0 when there is none.
struct LinkGridRow {
    int id = 0;
    int number = 0;
};

LinkGridRow userLinkGridRow(int level)
{
    db::Query q(linkGridConn(), QStringLiteral("select id, NumberName from contacts_design where id_user=:@id_user "
                                                "and lower(trim(Name))='linkgrid' and LinkGridLevel=:@level order by id"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("level"), level);
    q.open();
    if (q.isEmpty())
        return {};
    return {q.fieldByName(QStringLiteral("id")).toInt(), q.fieldByName(QStringLiteral("NumberName")).toInt()};
}

// A new link-grid design row, numbered one above every link grid under the
// lock that every element-number allocation takes.
LinkGridRow insertLinkGridRow(const QString& caption, QPoint at, int level, int parent, const QStringList& names)
{
    // The lock lasts until the transaction ends, so this function needs one to be open. Outside it
    // the lock would go at the end of the statement, and two sessions could read the same maximum
    // and use one number twice.
    linkGridConn().exec(QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.element.numbers'))"));
    db::Query num(linkGridConn(), QStringLiteral("select isnull(max(NumberName),0)+1 as NumberName from contacts_design "
                                                  "where lower(trim(component))='linkgrid'"));
    // The maximum runs over all users: with 4 as the highest number the new one is 5, and with no
    // link grid yet it is 1.
    num.open();
    const int number = num.fieldByName(QStringLiteral("NumberName")).toInt();
    db::Query ins(linkGridConn(),
                  QStringLiteral("insert into contacts_design (component, name, NumberName, Field, x, y, id_user, ShowButton, "
                                 "ItIsNewElement, ColumnWidth, ColumnIndex, LinkGridLevel, LinkGridParent, LinkGridName2, "
                                 "LinkGridName3, LinkGridName4, LinkGridName5, LinkGridName6, LinkGridName7, LinkGridName8) "
                                 "values ('LinkGrid', 'LinkGrid', :@n, :@Field, :@x, :@y, :@id_user, 0, 1, 150, 0, :@level, "
                                 ":@parent, :@N2, :@N3, :@N4, :@N5, :@N6, :@N7, :@N8) returning id"));
    ins.setParam(QStringLiteral("n"), number);
    ins.setParam(QStringLiteral("Field"), caption);
    ins.setParam(QStringLiteral("x"), at.x());
    ins.setParam(QStringLiteral("y"), at.y());
    ins.setParam(QStringLiteral("id_user"), currentUserId);
    ins.setParam(QStringLiteral("level"), level);
    ins.setParam(QStringLiteral("parent"), parent);
    // names starts at column 2, since the caption of column 1 is stored in Field: names[0] goes to
    // N2 and names[6] to N8. A shorter list gives empty strings.
    for (int i = 0; i < 7; ++i)
        ins.setParam(QStringLiteral("N%1").arg(i + 2), names.value(i));
    ins.open();
    return {ins.fieldByName(QStringLiteral("id")).toInt(), number};
}

// Rewrites the user's design rows of a table with the captions.
void updateLinkGridRows(int level, const QString& caption, const QStringList& names, QPoint at, int parent)
{
    // The level decides the end of the set list: the first table takes the given point, the second
    // takes its parent's id and keeps its stored position. The parameters bound below must follow
    // the same choice, because x, y and parent are each present in one form only.
    db::Query upd(linkGridConn(),
                  QStringLiteral("update contacts_design set Component='LinkGrid', Name='LinkGrid', Field=:@Field, "
                                 "LinkGridName2=:@N2, LinkGridName3=:@N3, LinkGridName4=:@N4, LinkGridName5=:@N5, "
                                 "LinkGridName6=:@N6, LinkGridName7=:@N7, LinkGridName8=:@N8%1 "
                                 "where id_user=:@id_user and lower(trim(Name))='linkgrid' and LinkGridLevel=:@level")
                      .arg(level == 0 ? QStringLiteral(", x=:@x, y=:@y") : QStringLiteral(", LinkGridParent=:@parent")));
    upd.setParam(QStringLiteral("Field"), caption);
    for (int i = 0; i < 7; ++i)
        upd.setParam(QStringLiteral("N%1").arg(i + 2), names.value(i));
    if (level == 0) {
        upd.setParam(QStringLiteral("x"), at.x());
        upd.setParam(QStringLiteral("y"), at.y());
    } else {
        upd.setParam(QStringLiteral("parent"), parent);
    }
    upd.setParam(QStringLiteral("id_user"), currentUserId);
    upd.setParam(QStringLiteral("level"), level);
    upd.execSQL();
}

} // namespace

NewLinkedTableDialog::NewLinkedTableDialog(ContactCardWindow* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog), m_card(card)
{
    setObjectName(QStringLiteral("frmNewLinkGrid"));
    setWindowTitle(QStringLiteral("связанные таблицы"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMaximumWidth(512);
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Кол."), this));
    cbCount = new QComboBox(this);
    cbCount->setObjectName(QStringLiteral("cbCount"));
    cbCount->addItems({QStringLiteral("1"), QStringLiteral("2")});
    top->addWidget(cbCount);
    top->addStretch(1);
    root->addLayout(top);

    gbTable1 = new QGroupBox(QStringLiteral("Таблица 1"), this);
    gbTable1->setObjectName(QStringLiteral("gbTable1"));
    auto* g1 = new QGridLayout(gbTable1);
    gbTable2 = new QGroupBox(QStringLiteral("Таблица 2"), this);
    gbTable2->setObjectName(QStringLiteral("gbTable2"));
    auto* g2 = new QGridLayout(gbTable2);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i + 1);
        cbComment[i] = new QCheckBox(QStringLiteral("Столбец ") + n, gbTable1);
        cbComment[i]->setObjectName(QStringLiteral("cbComment") + n);
        edT1Name[i] = new QLineEdit(gbTable1);
        edT1Name[i]->setObjectName(QStringLiteral("edT1Name") + n);
        cmbGuide[i] = new QComboBox(gbTable1);
        cmbGuide[i]->setObjectName(QStringLiteral("cmbGuide") + n);
        g1->addWidget(cbComment[i], i, 0);
        g1->addWidget(edT1Name[i], i, 1);
        g1->addWidget(cmbGuide[i], i, 2);
        cbCommentTT[i] = new QCheckBox(QStringLiteral("Столбец ") + n, gbTable2);
        cbCommentTT[i]->setObjectName(QStringLiteral("cbCommentTT") + n);
        edT2Name[i] = new QLineEdit(gbTable2);
        edT2Name[i]->setObjectName(QStringLiteral("edT2Name") + n);
        g2->addWidget(cbCommentTT[i], i, 0);
        g2->addWidget(edT2Name[i], i, 1);
        connect(cbComment[i], &QCheckBox::toggled, this, &NewLinkedTableDialog::applyColumnBoxes);
        connect(cbCommentTT[i], &QCheckBox::toggled, this, &NewLinkedTableDialog::applyColumnBoxes);
    }
    // Ticked only after the loop: toggled runs applyColumnBoxes, which touches every row of both
    // tables, and these must exist by then.
    cbComment[0]->setChecked(true);
    cbCommentTT[0]->setChecked(true);
    root->addWidget(gbTable1);
    root->addWidget(gbTable2);
    gbTable2->hide();

    const auto b = designkit::addDialogButtons(this, root, {"bbSave", QStringLiteral("Сохранить")},
                                               {"bbNone", QStringLiteral("Отмена")});
    bbSave = b.ok;
    bbNone = b.cancel;
    bbSave->setDefault(true);
    bbNone->setAutoDefault(false);
    root->setSizeConstraint(QLayout::SetFixedSize);

    connect(cbCount, &QComboBox::currentIndexChanged, this, &NewLinkedTableDialog::cbCountChange);
    // A failed check returns false and a database error skips accept(), so in both cases the
    // dialog isn't accepted and the input stays.
    connect(bbSave, &QPushButton::clicked, this, [this] {
        showingDbError([this] {
            if (bbSaveClick())
                accept();
        });
    });
    applyColumnBoxes();
    shared::restoreWindowPlace(this);
}

void NewLinkedTableDialog::newLinkGrid(ContactCardWindow* card)
{
    NewLinkedTableDialog* open = instance();
    // An open dialog is used again and told the current card. The pointer is guarded because
    // WA_DeleteOnClose frees a closed window; if that happens before exec, exec is skipped.
    QPointer<NewLinkedTableDialog> dlg = open ? open : new NewLinkedTableDialog(card, card);
    dlg->m_card = card;
    showingDbError([&] { dlg->prepareOnShow(); });
    if (dlg)
        dlg->exec();
}

// accept(), reject() and closing the window all end here, so the place is saved and the card's
// tool button released whichever way the dialog ends. QDialog::done comes last because it hides
// the window.
void NewLinkedTableDialog::done(int r)
{
    shared::saveWindowPlace(this);
    if (m_card)
        m_card->buttonUp(CardDesignHooks::ClearTool);
    QDialog::done(r);
}

void NewLinkedTableDialog::cbCountChange()
{
    gbTable2->setVisible(cbCount->currentText() == QLatin1String("2"));
}

void NewLinkedTableDialog::applyColumnBoxes()
{
    for (int i = 0; i < 8; ++i) {
        setLinkGridColumnEnabled(edT1Name[i], cmbGuide[i], cbComment[i]->isChecked());
        setLinkGridColumnEnabled(edT2Name[i], nullptr, cbCommentTT[i]->isChecked());
    }
}

void NewLinkedTableDialog::prepareOnShow()
{
    // Each column's list of the user's guides; the first entry is "no guide".
    for (QComboBox* list : cmbGuide) {
        list->clear();
        try {
            db::Query q(linkGridConn(), QStringLiteral("select -1 as \"key\", '' as Field, '' as RusName "
                                                        "union all select \"key\", Field, RusName "
                                                        "from SELECT_GUIDE_USER(:@id_user) order by RusName, \"key\""));
            q.setParam(QStringLiteral("id_user"), currentUserId);
            q.open();
            for (; !q.eof(); q.next()) {
                list->addItem(q.fieldByName(QStringLiteral("RusName")).toString(), q.fieldByName(QStringLiteral("key")));
                list->setItemData(list->count() - 1, q.fieldByName(QStringLiteral("Field")).toString().trimmed(),
                                  kGuideFieldRole);
            }
        } catch (const db::DbError& e) {
            // Without a connection the following queries would fail too, so that error goes up to
            // the caller. Another error costs only this column's list: it is logged and the loop
            // goes on.
            if (e.connectionLost())
                throw;
            logDbError(lcDesign(), e, Q_FUNC_INFO);
        }
        // The "no guide" entry is found by its key -1, whatever place the sort by name gave it.
        list->setCurrentIndex(list->findData(-1));
    }
    applyColumnBoxes();

    // The columns stored for the database.
    db::Query q(linkGridConn(), QStringLiteral("select id, intLevel, Field, CurName, GuideName "
                                                "from Contacts_AdditionalInfoDesign order by id"));
    q.open();
    for (; !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        int column = -1;
        // Case is ignored because saveAdditionalInfoDesign writes column 1 of table 1 as "Name"
        // and the fields of table 2 in lower case. A field that matches no column is skipped.
        for (int i = 0; i < 8; ++i)
            if (field.compare(linkGridEditorField(i), Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0)
            continue;
        const QString caption = q.fieldByName(QStringLiteral("CurName")).toString();
        if (q.fieldByName(QStringLiteral("intLevel")).toInt() == 0) {
            // The box is ticked before the caption is set: while it is off, applyColumnBoxes would
            // clear the text again.
            cbComment[column]->setChecked(true);
            applyColumnBoxes();
            edT1Name[column]->setText(caption);
            const QString guide = q.fieldByName(QStringLiteral("GuideName")).toString();
            // Guides are stored by their display name. If no entry has that name any more, the
            // column stays at "no guide".
            for (int k = 0; k < cmbGuide[column]->count() && !guide.isEmpty(); ++k)
                if (cmbGuide[column]->itemText(k) == guide) {
                    cmbGuide[column]->setCurrentIndex(k);
                    break;
                }
        } else {
            cbCommentTT[column]->setChecked(true);
            applyColumnBoxes();
            edT2Name[column]->setText(caption);
            cbCount->setCurrentIndex(1);
        }
    }
    // Called directly, because the combo box signals only a change of index and the group must
    // match the count in any case.
    cbCountChange();
}

bool NewLinkedTableDialog::bbSaveClick()
{
    // Checks.
    bool anyFirst = false;
    for (int i = 0; i < 8; ++i) {
        if (!cbComment[i]->isChecked())
            continue;
        anyFirst = true;
        if (edT1Name[i]->text().isEmpty()) {
            shared::showMessage(QStringLiteral("В таблице 1 столбец %1 не имеет имени%2")
                                            .arg(i + 1)
                                            .arg(i == 2 ? QString() : QStringLiteral(".")));
            return false;
        }
    }
    if (!anyFirst) {
        shared::showMessage(QStringLiteral("Введите наименование хотя бы одного столбца в таблицу 1."));
        return false;
    }
    // isHidden reads the group's own flag, set by cbCountChange, and doesn't depend on whether the
    // dialog itself is on screen.
    const bool two = !gbTable2->isHidden();
    if (two) {
        bool anySecond = false;
        for (int i = 0; i < 8; ++i) {
            if (!cbCommentTT[i]->isChecked())
                continue;
            anySecond = true;
            if (edT2Name[i]->text().trimmed().isEmpty()) {
                shared::showMessage(QStringLiteral("В таблице 2 столбец %1 не имеет имени.").arg(i + 1));
                return false;
            }
        }
        if (!anySecond) {
            shared::showMessage(QStringLiteral("Введите наименование хотя бы одного столбца в таблицу 2."));
            return false;
        }
    }

    const QPoint at = m_card ? m_card->newElementPoint() : QPoint();
    QStringList names1, names2;
    // Unticked columns keep their place as empty strings. With columns 1 and 3 of table 1 ticked,
    // caption1 holds the first caption and names1 is an empty string, the third caption, then five
    // empty strings.
    for (int i = 1; i < 8; ++i) {
        names1 << (cbComment[i]->isChecked() ? edT1Name[i]->text().trimmed() : QString());
        names2 << (cbCommentTT[i]->isChecked() ? edT2Name[i]->text().trimmed() : QString());
    }
    const QString caption1 = edT1Name[0]->text().trimmed();
    const QString caption2 = cbCommentTT[0]->isChecked() ? edT2Name[0]->text().trimmed() : QString();

    // Everything is written, or nothing.
    LinkGridRow first;
    LinkGridRow second;
    QString removedSecond;
    {
        db::Transaction tr(linkGridConn());
        // An existing table is rewritten in place and keeps its id and number, so its name on the
        // card stays too: number 3 is "LinkGrid3" before and after.
        first = userLinkGridRow(0);
        if (first.id > 0)
            updateLinkGridRows(0, caption1, names1, at, 0);
        else
            first = insertLinkGridRow(caption1, at, 0, 0, names1);
        const QString name1 = QStringLiteral("LinkGrid") + QString::number(first.number);

        // The old guide links go first, so a column that was unticked or set to "no guide" doesn't
        // keep its link.
        db::Query del(linkGridConn(), QStringLiteral("delete from LinkGridGuide where ComponentName=:@name"));
        del.setParam(QStringLiteral("name"), name1);
        del.execSQL();
        db::Query bind(linkGridConn(), QStringLiteral("insert into LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn) "
                                                       "values (:@name, :@guide, :@column)"));
        for (int i = 0; i < 8; ++i) {
            if (!cbComment[i]->isChecked() || !cmbGuide[i]->isEnabled() || cmbGuide[i]->currentData().toInt() <= -1)
                continue;
            bind.setParam(QStringLiteral("name"), name1);
            bind.setParam(QStringLiteral("guide"), cmbGuide[i]->currentData(kGuideFieldRole).toString());
            bind.setParam(QStringLiteral("column"), linkGridEditorField(i));
            bind.execSQL();
        }

        // Looked up even when only one table is wanted, because a second table from an earlier
        // save must then be removed.
        second = userLinkGridRow(1);
        if (two) {
            if (second.id > 0)
                updateLinkGridRows(1, caption2, names2, at, first.id);
            else
                second = insertLinkGridRow(caption2, at + QPoint(150, 0), 1, first.id, names2);
            // Table 2 has no guide lists, so links left under its name are only removed, and none
            // are written.
            del.setParam(QStringLiteral("name"), QStringLiteral("LinkGrid") + QString::number(second.number));
            del.execSQL();
        } else if (second.id > 0) {
            // The count "1" removes the second table of the user.
            removedSecond = QStringLiteral("LinkGrid") + QString::number(second.number);
            // Positions go before the design rows: their ids are found through contacts_design,
            // and after that delete the subquery would find none.
            db::Query drop(linkGridConn(), QStringLiteral("delete from component_position where id_component in "
                                                           "(select id from contacts_design where id_user=:@id_user "
                                                           "and lower(trim(Name))='linkgrid' and LinkGridLevel=1)"));
            drop.setParam(QStringLiteral("id_user"), currentUserId);
            drop.execSQL();
            drop.setSQL(QStringLiteral("delete from contacts_design where id_user=:@id_user "
                                       "and lower(trim(Name))='linkgrid' and LinkGridLevel=1"));
            drop.setParam(QStringLiteral("id_user"), currentUserId);
            drop.execSQL();
            del.setParam(QStringLiteral("name"), removedSecond);
            del.execSQL();
            second = {};
        }
        saveAdditionalInfoDesign();
        tr.commit();
    }

    // The open card shows the new grid at once.
    if (m_card) {
        // The card is touched only after the commit, so a failed save leaves what it shows as it
        // was.
        rebuildOnCard(first.id, QStringLiteral("LinkGrid") + QString::number(first.number), at);
        if (second.id > 0)
            rebuildOnCard(second.id, QStringLiteral("LinkGrid") + QString::number(second.number), at + QPoint(150, 0));
        if (!removedSecond.isEmpty())
            if (QWidget* old = m_card->element(removedSecond)) {
                m_card->surface()->forget(old);
                delete old;
            }
        // The open card's lists shown anew: its next opening reads them.
        logOnly(lcDesign(), [this] { m_card->fillListElements(); });
    }
    return true;
}

void NewLinkedTableDialog::rebuildOnCard(int designId, const QString& name, QPoint at)
{
    // A grid new to the card gets 100 by 150 at `at`; one already there hands on its place, and
    // its widths by column name, so they still fit if the columns change.
    QRect place(at, QSize(100, 150));
    QHash<QString, int> widths;
    if (QWidget* old = m_card->element(name)) {
        place = old->geometry();
        if (LinkedTablesElement* g = LinkedTablesElement::of(old))
            for (int c = 0; c < g->grid()->sourceModel()->columnCount(); ++c)
                widths.insert(g->grid()->columnName(c), g->grid()->columnWidth(c));
        m_card->surface()->forget(old);
        delete old;
    }
    QWidget* w = m_card->addNewElement(designId);
    if (!w)
        return;
    m_card->placeElement(w, place);
    if (LinkedTablesElement* g = LinkedTablesElement::of(w))
        for (const QString& field : LinkedTablesElement::columnFields()) {
            // A field without a column in this grid is passed over. A column that had no earlier
            // width gets 100.
            const int c = g->grid()->columnByName(field);
            if (c >= 0)
                g->grid()->setColumnWidth(c, widths.value(field, 100));
        }
}

// Empties the table and writes it anew, not filtered by user. It relies on the caller's
// transaction to bring the old rows back if an insert fails.
void NewLinkedTableDialog::saveAdditionalInfoDesign()
{
    linkGridConn().exec(QStringLiteral("delete from Contacts_AdditionalInfoDesign"));
    db::Query ins(linkGridConn(), QStringLiteral("insert into Contacts_AdditionalInfoDesign (id, intLevel, Field, CurName, "
                                                  "GuideName) values (:@id, :@level, :@Field, :@CurName, :@GuideName)"));
    int id = 0;
    // Ids restart at 1 on each save and count across both tables: columns 1 and 3 of table 1 and
    // column 1 of table 2 get 1, 2 and 3. prepareOnShow reads them in this order.
    auto write = [&](int level, const QString& field, const QString& caption, const QString& guide) {
        ins.setParam(QStringLiteral("id"), ++id);
        ins.setParam(QStringLiteral("level"), level);
        ins.setParam(QStringLiteral("Field"), field);
        ins.setParam(QStringLiteral("CurName"), caption);
        ins.setParam(QStringLiteral("GuideName"), guide);
        ins.execSQL();
    };
    for (int i = 0; i < 8; ++i) {
        if (!cbComment[i]->isChecked())
            continue;
        const bool guide = cmbGuide[i]->isEnabled() && cmbGuide[i]->currentData().toInt() > -1;
        write(0, i == 0 ? QStringLiteral("Name") : linkGridEditorField(i), edT1Name[i]->text(),
              guide ? cmbGuide[i]->currentText() : QString());
    }
    // With one table no level 1 row is written, so the next prepareOnShow finds nothing that sets
    // the count to 2.
    if (gbTable2->isHidden())
        return;
    for (int i = 0; i < 8; ++i)
        if (cbCommentTT[i]->isChecked() && !edT2Name[i]->text().trimmed().isEmpty())
            write(1, linkGridEditorField(i).toLower(), edT2Name[i]->text(), QString());
}
