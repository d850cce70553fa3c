#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class GridView;
namespace db { class Query; class ResultModel; }

// "Почтовое поле": the administrator's choice of the contact field that holds
// e-mail addresses (POST_FIELD).
class MailFieldDialog : public QDialog, public SingleWindow<MailFieldDialog> {
    Q_OBJECT
public:
    explicit MailFieldDialog(QWidget* parent = nullptr);
    ~MailFieldDialog() override;

    // The main menu's "Назначить почтовое поле": the window shown modally.
    static void run();

    void prepareOnShow();
    // The grid's current field becomes the e-mail field; the window closes.
    void save();

private:
    GridView* dbGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    db::Query* qryQuery = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;
};
