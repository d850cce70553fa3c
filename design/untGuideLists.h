#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class TGridView;

// The guides a user may bind a page column to ("Наименование"); a double
// click or "Применить" takes the current one. TfrmGuideLists serves the new
// page, TfrmGuideListsAdvanced new columns of a page. Modal; the one open
// (either kind) is TfrmGuideLists::instance().
class TfrmGuideLists : public QDialog, public SingleWindow<TfrmGuideLists> {
    Q_OBJECT
public:
    explicit TfrmGuideLists(QWidget* parent = nullptr, const char* objectName = "frmGuideLists");
    // Shows the list modally; the caption (RusName) of the guide taken, or
    // an empty text without a choice.
    static QString Choose(bool advanced);

    void FormShow();
    int rowCount() const;
    void setCurrentRow(int row);
    int rowOfGuide(const QString& caption) const;
    void bbSaveClick();
    QString chosen() const { return m_chosen; }

protected:
    void done(int r) override;

private:
    TGridView* gridGuide = nullptr;
    QStandardItemModel* model = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    QString m_chosen;
};

class TfrmGuideListsAdvanced : public TfrmGuideLists {
    Q_OBJECT
public:
    explicit TfrmGuideListsAdvanced(QWidget* parent = nullptr);
};
