#pragma once

#include <QDialog>

class TGridView;
namespace db { class ResultModel; }

// "Справочники": picks the guide of a free-SQL report parameter of the
// guide type; a new window for each use.
class TfrmAdvReportGuide : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAdvReportGuide(QWidget* parent = nullptr);
    ~TfrmAdvReportGuide() override;

    // The Field of the guide's contact field on the current row; empty
    // without one.
    QString ChosenField() const;

    TGridView* dxDBGridRes = nullptr;

protected:
    void done(int result) override;

private:
    db::ResultModel* m_model = nullptr;
};
