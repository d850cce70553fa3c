#pragma once

#include "guides/PageGuidePickerDialog.h"

// The guide picker of a guide field of the page-row entry window: the same
// tree and tools as the page cell's picker, but applying only hands the
// chosen value back to the entry window (which saves the row itself) and
// runs the value's script.
class PageEntryGuidePickerDialog : public PageGuidePickerDialog {
    Q_OBJECT
public:
    explicit PageEntryGuidePickerDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Set by the entry window (besides pageTable, pageField, targetContactId, writtenRowId):
    QString currentValue;      // the text the field shows

    // The result of an apply.
    qint64 selectedId = 0;
    QString selectedText;
    // The value's script asked for the page to be read again: the entry
    // window saves what was typed and closes.
    bool refreshRequested = false;

    void btnAppleClick() override;

protected:
    QList<ValueRow> loadRows() override;
    void positionOnOpen() override;
};
