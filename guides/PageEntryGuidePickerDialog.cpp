/*
 * Lists a guide's values for the page-row entry window and hands the picked one back through
 * public fields, leaving the row itself unwritten. The base dialog drives it: on opening it calls
 * loadRows and then positionOnOpen, and its refresh calls loadRows again. Applying fills
 * selectedId, selectedText and refreshRequested before accept, so the entry window can read them
 * once the dialog has closed.
 */
#include "guides/PageEntryGuidePickerDialog.h"

#include "guides/GuideTreeEditor.h"

#include "platform/db/Query.h"

#include <QTreeWidgetItem>

PageEntryGuidePickerDialog::PageEntryGuidePickerDialog(db::Connection& cn, QWidget* parent) : PageGuidePickerDialog(cn, false, parent)
{
    setObjectName(QStringLiteral("frmAddLinesGuide"));
    resize(339, 366);
    setMinimumSize(250, 200);
}

QList<PageGuidePickerDialog::ValueRow> PageEntryGuidePickerDialog::loadRows()
{
    // Every live value filed under the guide's caption; a strict-accounting
    // guide lists the free values and the one the field holds.
    db::Query strict(m_cn, QStringLiteral("select count(id) as Res from GuideUniq where lower(trim(Field))=lower(trim(:@f)) "
                                          "and bitCheck=1"));
    strict.setParam(QStringLiteral("f"), guideKeyField);
    strict.open();
    // With once = 0 the uniqueness condition below holds for each row. With once = 1 a row needs
    // CheckUniq = 0 or the field's own id: if the field holds 7, value 7 stays listed although it
    // is marked as used, while a used 9 is left out.
    const bool once = strict.fieldByName(QStringLiteral("Res")).toInt() > 0;
    db::Query q(m_cn, QStringLiteral("select id, FieldName, Value, TypeName, id_parent from MultiGuide "
                                     "where coalesce(FlagDelete,0)<>1 and lower(rtrim(PageSpravName))=lower(rtrim(:@RName)) "
                                     "and (:@once=0 or coalesce(CheckUniq,0)=0 or id=:@cur) order by id"));
    q.setParam(QStringLiteral("RName"), columnGuideName);
    q.setParam(QStringLiteral("once"), once ? 1 : 0);
    q.setParam(QStringLiteral("cur"), currentValueId);
    q.open();
    QList<ValueRow> rows;
    for (; !q.eof(); q.next())
        rows << ValueRow{q.fieldByName(QStringLiteral("id")).toLongLong(),
                         q.fieldByName(QStringLiteral("FieldName")).toString().trimmed(),
                         q.fieldByName(QStringLiteral("Value")).toString(),
                         q.fieldByName(QStringLiteral("TypeName")).toString().trimmed(),
                         q.fieldByName(QStringLiteral("id_parent")).toLongLong()};
    return rows;
}

void PageEntryGuidePickerDialog::positionOnOpen()
{
    // The id is tried first, then the text the field shows, which covers a field whose id is
    // unknown or no longer listed. If both fail, the first top-level value gets the focus and the
    // old text stays empty.
    QTreeWidgetItem* node = currentValueId > 0 ? nodeOf(currentValueId) : nullptr;
    if (!node && !currentValue.trimmed().isEmpty())
        node = tree()->findNode(colValue, currentValue.trimmed());
    oldCellValue = node ? node->text(colValue).trimmed() : QString();
    focusNode(node ? node : tree()->topLevelItem(0));
}

void PageEntryGuidePickerDialog::btnAppleClick()
{
    QTreeWidgetItem* node = tree()->currentItem();
    if (!node)
        return;
    selectedId = keyOf(node);
    selectedText = node->text(colValue);
    // The script runs before accept, so its answer is already in refreshRequested when the entry
    // window looks at the result. A key of 0 or less skips the script and leaves the flag false.
    refreshRequested = selectedId > 0 && runValueScript(selectedId, writtenRowId);
    accept();
}
