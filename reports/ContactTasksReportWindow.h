#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QComboBox;
class QDateEdit;
class QPushButton;
class QRadioButton;
class GridView;
namespace actreport { class CaptionedModel; }

// "Контакты-Задачи": the live responsibility periods of contacts (which user
// is responsible for a contact in which task of the workflow) begun on or
// after a date, for all users or one. A double click opens the contact.
// One instance, modeless, on top.
class ContactTasksReportWindow : public QWidget, public SingleWindow<ContactTasksReportWindow> {
    Q_OBJECT
public:
    explicit ContactTasksReportWindow(QWidget* parent = nullptr);

    static void mmReportContTaskClick();

    QRadioButton* rbAll = nullptr;        // "Все пользователи"
    QRadioButton* rbOneUser = nullptr;    // "Один пользователь"
    QComboBox* lookupUserFrom = nullptr;  // data: id_user
    GridView* gridRes = nullptr;
    QDateEdit* deBegin = nullptr;
    QPushButton* bbSave = nullptr;        // "Выполнить"
    QPushButton* bbNone = nullptr;        // "Отмена"

    void prepareOnShow();
    void reopenList();
    void gridResDblClick();
    int rowCount() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    actreport::CaptionedModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

