#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class GridView;

// The guides a user may bind a page column to ("Наименование"); a double
// click or "Применить" takes the current one. GuideListDialog serves the new
// page, ColumnGuideListDialog new columns of a page. Modal; the one open
// (either kind) is GuideListDialog::instance().
class GuideListDialog : public QDialog, public SingleWindow<GuideListDialog> {
    Q_OBJECT
public:
    explicit GuideListDialog(QWidget* parent = nullptr, const char* objectName = "frmGuideLists");
    // Shows the list modally; the caption (RusName) of the guide taken, or
    // an empty text without a choice.
    static QString choose(bool advanced);

    void prepareOnShow();
    int rowCount() const;
    void setCurrentRow(int row);
    int rowOfGuide(const QString& caption) const;
    void bbSaveClick();
    QString chosen() const { return m_chosen; }

protected:
    void done(int r) override;

private:
    GridView* gridGuide = nullptr;
    QStandardItemModel* model = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    QString m_chosen;
};

class ColumnGuideListDialog : public GuideListDialog {
    Q_OBJECT
public:
    explicit ColumnGuideListDialog(QWidget* parent = nullptr);
};
