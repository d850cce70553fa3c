#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class GridView;
namespace db { class Connection; class ResultModel; }

// "История изменения дат": the date changes of one history entry, with the
// old and new date, when the change was made and by whom.
class HistoryDateChangesDialog : public QDialog, public SingleWindow<HistoryDateChangesDialog> {
    Q_OBJECT
public:
    explicit HistoryDateChangesDialog(QWidget* parent = nullptr);

    // Reads the changes of the entry.
    void open(db::Connection& cn, int historyId);

    GridView* listGrid = nullptr;
    QPushButton* bbNone = nullptr;

protected:
    void done(int result) override;

private:
    db::ResultModel* m_model = nullptr;
};

