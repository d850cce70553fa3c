// The contact-field picker's value extras: the row colour of a value, its
// letter and script, and the import of values from a workbook.
#include "guides/GuideColors.h"
#include "guides/GuideValueScript.h"
#include "guides/Log.h"
#include "guides/GuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/GuideImportDialog.h"
#include "guides/GuideValueLetterDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QColorDialog>
#include <QMenu>
#include <QTreeWidgetItem>

// Wires the import action and the three clickable columns. A click in the colour column opens a
// menu at the cursor, one in the letter or script column opens that editor at once, and a click in
// another column does nothing here. Each works on the clicked node, not on the selection.
void GuidePickerDialog::connectValueExtras()
{
    onTriggered(sbLoadGuide, this, &GuidePickerDialog::sbLoadGuideClick);
    connect(guideTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int column) {
        try {
            if (column == colColor) {
                QMenu menu(this);
                QAction* choose = menu.addAction(QStringLiteral("..."));
                QAction* clear = menu.addAction(style()->standardIcon(QStyle::SP_DialogResetButton),
                                                QStringLiteral("Очистить цвет"));
                // A dismissed menu returns nullptr, which matches neither action, so the colour
                // stays as it is.
                QAction* chosen = menu.exec(QCursor::pos());
                if (chosen == choose)
                    chooseValueColor(node);
                else if (chosen == clear)
                    setValueColor(node, QColor());
            } else if (column == colLetter) {
                editValueLetter(node);
            } else if (column == colSqlScript) {
                SqlScriptEditorDialog::editValueScript(session::connection(), keyOf(node), this);
            }
        } catch (const db::DbError& e) {
            // A lost connection is passed on to the caller; another database error ends only this
            // click, with a message.
            if (e.connectionLost())
                throw;
            shared::showMessage(shared::dbErrorText(e));
        }
    });
}

// Repaints the whole tree, child nodes included, from the text of the colour column, so that text
// must be up to date before the call.
void GuidePickerDialog::paintValueColors()
{
    for (QTreeWidgetItemIterator it(guideTree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        const QColor color = guides::colorFromText(node->text(colColor));
        // The empty brush takes away an earlier background. Skipping nodes without a valid colour
        // would leave a cleared row painted.
        for (int c = 0; c < guideTree->columnCount(); ++c)
            node->setBackground(c, color.isValid() ? QBrush(color) : QBrush());
        node->setToolTip(colColor, QStringLiteral("Щёлкните, чтобы выбрать цвет"));
        node->setText(colLetter, QStringLiteral("..."));
        node->setText(colSqlScript, QStringLiteral("..."));
    }
}

void GuidePickerDialog::chooseValueColor(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // setValueColor makes the same check; here it spares the user choosing a colour that would
    // then be refused.
    if (node->text(colValue).trimmed().isEmpty()) {
        shared::showMessage(QStringLiteral("Для пустых значений справочника цвет не устанавливается."));
        return;
    }
    QColorDialog dialog(guides::colorFromText(node->text(colColor)), this);
    dialog.setWindowTitle(QStringLiteral("Цвет строки"));
    if (guidewindows::runModal(&dialog) != QDialog::Accepted)
        return;
    setValueColor(node, dialog.selectedColor());
}

// A valid colour is stored without a question, an invalid one means clearing and needs Ok. In both
// cases the database is written before the node's text, so a failed write leaves the tree with the
// old colour.
void GuidePickerDialog::setValueColor(QTreeWidgetItem* node, const QColor& color)
{
    if (!node)
        return;
    if (node->text(colValue).trimmed().isEmpty()) {
        shared::showMessage(QStringLiteral("Для пустых значений справочника цвет не устанавливается."));
        return;
    }
    const int key = keyOf(node);
    if (color.isValid()) {
        const QString text = guides::colorText(color);
        guides::setValueColor(session::connection(), key, text);
        node->setText(colColor, text);
    } else {
        if (askUser(QStringLiteral("Вы уверены, что желаете очистить цвет строки?"), MessageKind::Question,
                           MessageButtons(MessageButton::Ok | MessageButton::Cancel), QStringLiteral("Цвет"))
            != Answer::Ok)
            return;
        guides::setValueColor(session::connection(), key, QStringLiteral("0"));
        node->setText(colColor, QStringLiteral("0"));
        // Holds only the last value cleared: after clearing 5 and then 8 it is 8.
        clearedColorValueId = key;
    }
    paintValueColors();
    // The contacts grid shows the new colours.
    // The contacts grid's colours after the change, which is stored: its next refresh shows them.
    if (onApplied)
        logOnly(lcGuides(), [this] { onApplied(); });
}

void GuidePickerDialog::editValueLetter(QTreeWidgetItem* node)
{
    // ok stays false for a null node and turns false for a key that is not a number, so both end
    // below without opening the letter.
    bool ok = false;
    const int key = node ? node->text(colKey).toInt(&ok) : 0;
    if (!ok)
        return;
    // A value's letter is written with the picker's editing tools.
    guides::editValueLetter(key, m_toolbarShown);
}

// The script runs before the letter is offered, so the contact's mail address is read after the
// script call has returned. A key of 0 or less stands for no value and runs nothing.
void GuidePickerDialog::runValueExtras(int keyGuide)
{
    if (keyGuide <= 0)
        return;
    QString pageName;
    qint64 pageRow = -1;
    if (currentPage) {
        try {
            currentPage(pageName, pageRow);
        } catch (const std::exception& e) {
            // The callback may have filled one of the two before it threw, so both go back to "no
            // page". The script still runs.
            qCWarning(lcGuides()) << "page of the card:" << e.what();
            pageName.clear();
            pageRow = -1;
        }
    }
    db::Connection& conn = session::connection();
    guides::runValueScript(conn, keyGuide, targetContactId, pageName, pageRow);
    // An exception from the script leaves the method before this step, so no letter is offered
    // then.
    runCommand([&] { guides::offerValueLetter(conn, keyGuide, targetContactId); });
}

// guideKeyField is filled on showing, so the import can be opened only from a shown picker. The
// callback holds this picker, which must live as long as the import may call it.
void GuidePickerDialog::sbLoadGuideClick()
{
    GuideImportTarget target;
    target.kind = GuideImportTarget::Kind::ContactGuide;
    target.key = guideKeyField;
    target.typeName = shared::fieldType(editedFieldName);
    guides::openLoadGuide(nullptr, target, [this] { tbRefreshClick(); });
}
