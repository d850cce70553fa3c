#pragma once

#include <QDialog>

class GridView;
namespace db { class ResultModel; }

// "Справочники": picks the guide of a free-SQL report parameter of the
// guide type; a new window for each use.
class AdvReportGuideDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdvReportGuideDialog(QWidget* parent = nullptr);
    ~AdvReportGuideDialog() override;

    // The Field of the guide's contact field on the current row; empty
    // without one.
    QString chosenField() const;

    GridView* guidesGrid = nullptr;

protected:
    void done(int result) override;

private:
    db::ResultModel* m_model = nullptr;
};
