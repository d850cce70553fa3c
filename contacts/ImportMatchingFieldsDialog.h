#pragma once

#include "shell/SingleWindow.h"
#include "contacts/ImportCreatingFieldsDialog.h"

// "Импорт данных с сопоставлением полей": the sheet's columns whose heading
// matches the display name of an existing, not guide-backed contact field
// ("#" and "." ignored on both sides, letter case and trailing blanks too);
// every sheet row becomes a new contact in the chosen folder.
class ImportMatchingFieldsDialog : public ImportDialogBase, public SingleWindow<ImportMatchingFieldsDialog> {
    Q_OBJECT
public:
    enum Column { colName = 0, colTypeBase = 1, colTypeField = 2, colCheck = 3 };
    explicit ImportMatchingFieldsDialog(QWidget* parent = nullptr);

    void bbYesClick();
    void setRowChecked(int row, bool on);
    // The row's database and sheet types differ (drawn highlighted).
    bool rowMismatch(int row) const;
    // The matched field's column of a heading, empty when none matches.
    static QString matchField(const QString& heading, QString* displayName = nullptr);

protected:
    void fillColumns() override;
    void importFinished(bool stopped, const QString& error) override;
};

