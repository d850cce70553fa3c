#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QPushButton;
class GridView;
namespace db { class ResultModel; }

// "Редактирование рассылок": the logged-in user's mailings; one opens in the
// mailing wizard, or is deleted (its rows stay, marked deleted).
class MailingListWindow : public QWidget, public SingleWindow<MailingListWindow> {
    Q_OBJECT
public:
    explicit MailingListWindow(QWidget* parent = nullptr);

    // Reads the list for the current user; the row of that mailing id becomes
    // current (0: the first row).
    void openList(int mailingId = 0);
    // "Редактировать" (and a double click): the current mailing in the
    // wizard; a wizard open for a new mailing is brought to the front instead.
    void btnEditClick();
    // "Удалить", after the question.
    void btnDeleteClick();
    // Fills the wizard from the current row.
    void createThisProperty();
    void updateTexts();
    int rowCount() const;

    QString strsTaskDel, strsDel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateButtons();
    GridView* grEditSh = nullptr;
    db::ResultModel* model = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnExit = nullptr;
};
