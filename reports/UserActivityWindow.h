#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class GridView;
namespace actreport { class CaptionedModel; }

// "Активность пользователей": what one user did to contacts in a period -
// contact fields, reminders and history, passage-scheme steps and page
// changes, each kind closed by its total row - with the totals in a header
// line. A double click leads to the contact; "Excel" exports the grid.
// One instance, modeless, on top; freed on closing.
class UserActivityWindow : public QWidget, public SingleWindow<UserActivityWindow> {
    Q_OBJECT
public:
    explicit UserActivityWindow(QWidget* parent = nullptr);

    // The menu command: creates the window when there is none and shows it.
    static void mmActClick();

    QLabel* pnlTopResult = nullptr;     // the totals line
    GridView* activityGrid = nullptr;
    QCheckBox* contactsBox = nullptr;           // "Контакты"
    QCheckBox* historyBox = nullptr;           // "Напоминания и история"
    QCheckBox* schemeBox = nullptr;           // "Схема прохождения"
    QCheckBox* pagesBox = nullptr;           // "Закладки"
    QComboBox* lcUser = nullptr;        // data: id_user
    QDateEdit* deBegin = nullptr;
    QDateEdit* deEnd = nullptr;
    QPushButton* bbShow = nullptr;      // "Показать"
    QPushButton* bbExcel = nullptr;     // "Excel"
    QPushButton* bbClose = nullptr;     // "Выход"

    void prepareOnShow();
    // Runs the report for the boxes, the user and the dates; a failing run
    // says why and leaves the grid empty.
    void bbShowClick();
    void activityGridDoubleClicked();
    // Writes the grid as it shows it into a workbook (`fileName`, or a new
    // file in the temporary folder) and opens it when `open`; the file.
    QString exportReportAct(bool open, const QString& fileName = QString());

    // The text shown for a code of a column ("strtype", "NewValue",
    // "OldValue", "operation") and whether it is bold; other values as they are.
    static QString shownText(const QString& column, const QString& value, bool* bold = nullptr);
    int rowCount() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    actreport::CaptionedModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

