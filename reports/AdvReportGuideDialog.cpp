/*
 * Shows the Field_Name rows marked as guides in a one-column grid and hands back the Field of the
 * chosen one. The constructor loads the rows once; the caller runs the dialog modally and reads
 * chosenField after it was accepted. Columns that are not shown stay in the model, because the
 * answer comes from one of them.
 */
#include "reports/AdvReportGuideDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The guide fields under the one shown column "Справочник".
class ArgGuideModel : public db::ResultModel {
public:
    using db::ResultModel::ResultModel;
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // The comparison ignores case, since PostgreSQL returns unquoted column names in lower
        // case. Other sections and roles go to the base model.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && result() && result()->columnName(section).compare(QLatin1String("Field_Name"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Справочник");
        return db::ResultModel::headerData(section, o, role);
    }
};

} // namespace

AdvReportGuideDialog::AdvReportGuideDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAdvReportGuide"));
    setWindowTitle(QStringLiteral("Справочники"));
    auto* l = new QVBoxLayout(this);
    guidesGrid = new GridView(this);
    guidesGrid->setObjectName(QStringLiteral("dxDBGridRes"));
    guidesGrid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->addWidget(guidesGrid, 1);
    db::Query q(session::connection(), QStringLiteral("select id, Field, Field_Name from Field_Name where coalesce(Guide,0)=1 order by Field_Name, id"));
    q.open();
    m_model = new ArgGuideModel(this);
    m_model->setResult(q.result());
    guidesGrid->setModel(m_model);
    // Visibility is decided by column name, not by position, so a changed select order does not
    // expose id or Field.
    for (int c = 0; c < m_model->columnCount(); ++c)
        guidesGrid->setColumnVisible(c, m_model->result()->columnName(c).compare(QLatin1String("Field_Name"), Qt::CaseInsensitive) == 0);
    // The first row is made current, so Save has an answer without a click; with no rows
    // chosenField returns an empty string.
    if (m_model->rowCount() > 0)
        guidesGrid->setCurrentSourceRow(0);
    connect(guidesGrid->view(), &QAbstractItemView::doubleClicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    buttons->addStretch();
    auto* bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    auto* bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    connect(bbSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    resize(350, 400);
    // Called after resize, so that the default 350 by 400 cannot overwrite a restored place.
    shared::restoreWindowPlace(this);
}

AdvReportGuideDialog::~AdvReportGuideDialog() = default;

QString AdvReportGuideDialog::chosenField() const
{
    const int row = guidesGrid->currentSourceRow();
    return row < 0 ? QString() : m_model->value(row, QStringLiteral("Field")).toString().trimmed();
}

// QDialog's accept and reject both end here, so the window place is saved on Save, on Cancel and
// on Esc alike.
void AdvReportGuideDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
