/*
 * Asks for the values of a saved report's parameter conditions and turns the answers into the
 * conditions of a run. prepareOnShow needs openReportId set beforehand; it reads the conditions
 * and makes one field for each, so that m_rows, m_values and m_captions share an index.
 * bbSaveClick walks those lists and fills m_answers once every date is valid. done stores the
 * Excel box and the field texts on cancel as well as on save.
 */
#include "reports/ReportParametersDialog.h"

#include "platform/db/Query.h"
#include "reports/AdvReportCompiler.h"
#include "shell/Messages.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QString pnIncorrectDate = QStringLiteral("Вы неверно ввели дату.");

// Trims the blanks, then takes off at most one quote at each end: '5/3/2009' in quotes becomes
// 5/3/2009. Quotes inside the text stay, and a lone quote gives an empty string.
QString pnUnquoted(QString v)
{
    v = v.trimmed();
    if (v.startsWith(QLatin1Char('\'')))
        v.remove(0, 1);
    if (v.endsWith(QLatin1Char('\'')))
        v.chop(1);
    return v;
}

} // namespace

WizardReportParametersDialog::WizardReportParametersDialog(QWidget* parent)
    : ReportParametersDialog("frmParamNew", 250, parent)
{
    // The button is looked up by object name, so the base constructor must already have made it. A
    // false from bbSaveClick keeps the dialog open for correction.
    connect(findChild<QPushButton*>(QStringLiteral("bbSave")), &QPushButton::clicked, this, [this] {
        if (bbSaveClick())
            accept();
    });
}

db::Query WizardReportParametersDialog::conditionsQuery(db::Connection& conn, int reportId)
{
    // The order by id matters: a row's position gives the key of its remembered value, so another
    // order would hand answers to the wrong conditions.
    db::Query q(conn, QStringLiteral(
        "select id, field1alias, coalesce(nullif(btrim(SaveIfing), ''), IfingAlias) as ifingalias, CheckParamType, "
        "field2alias, CheckGuideName from AdvTable3 where id_advreport = :@id_advreport and coalesce(CheckParam, 0) = 1 "
        "and coalesce(CheckParamType, '') <> '' order by id"));
    q.setParam(QStringLiteral("id_advreport"), reportId);
    return q;
}

bool WizardReportParametersDialog::prepareOnShow()
{
    readExcelBox();
    db::Query q = conditionsQuery(conn(), openReportId);
    const int width = 150;   // widened with the window
    for (q.open(); !q.eof(); q.next()) {
        Condition c{q.fieldByName(QStringLiteral("id")).toInt(), q.fieldByName(QStringLiteral("CheckParamType")).toString(),
                    q.fieldByName(QStringLiteral("CheckGuideName")).toString().trimmed()};
        const QString caption = q.fieldByName(QStringLiteral("field1alias")).toString().trimmed() + QStringLiteral("      ")
                                + q.fieldByName(QStringLiteral("ifingalias")).toString().trimmed();
        // This user's last answer, else the value the report was saved with.
        QString value = loadParamValue(QStringLiteral("ed%1").arg(m_rows.size() + 1));
        // The key above is built before m_rows grows, so the first condition reads "ed1" and the
        // second "ed2".
        if (value.isEmpty())
            value = pnUnquoted(q.fieldByName(QStringLiteral("field2alias")).toString());
        QWidget* field = nullptr;
        if (c.type.trimmed().compare(QLatin1String("date"), Qt::CaseInsensitive) == 0) {
            // Text that does not read as a date gives way to today's, so a date field starts out
            // valid.
            auto* e = new QLineEdit(advreport::readDate(value).isValid() ? value : advreport::dateText(QDate::currentDate()));
            connect(e, &QLineEdit::editingFinished, e, [e] {
                if (!advreport::readDate(e->text()).isValid()) {
                    // The text is put right before the message appears; if the message takes the
                    // focus and the signal fires again, the check passes.
                    e->setText(advreport::dateText(QDate::currentDate()));
                    shared::showMessage(pnIncorrectDate);
                }
            });
            field = e;
        } else if (!c.guide.isEmpty()) {
            QComboBox* box = guideBox(c.guide, width);
            // In a box that is not editable, a value absent from its list leaves the selection
            // unchanged.
            box->setCurrentText(value);
            field = box;
        } else {
            field = new QLineEdit(value);
        }
        field->setFixedWidth(width);
        m_rows << c;
        addRow(caption, field);
    }
    finishRows();
    return !m_rows.isEmpty();
}

bool WizardReportParametersDialog::bbSaveClick()
{
    advreport::RunAnswers answers;
    QList<QPair<QString, QString>> pairs;
    // Answers gather in locals, so a bad date in a later row leaves m_answers and the store
    // untouched.
    for (int i = 0; i < m_rows.size(); ++i) {
        QString value = fieldText(m_values[i]);
        if (m_rows[i].type.trimmed().compare(QLatin1String("date"), Qt::CaseInsensitive) == 0) {
            const QDate d = advreport::readDate(value);
            if (!d.isValid()) {
                // The cast holds because prepareOnShow gives every row of type date a QLineEdit.
                static_cast<QLineEdit*>(m_values[i])->setText(advreport::dateText(QDate::currentDate()));
                shared::showMessage(pnIncorrectDate);
                m_values[i]->setFocus();
                return false;
            }
            value = advreport::dateText(d);
        }
        const bool all = !m_rows[i].guide.isEmpty() && value == QString::fromUtf8(advreport::selectAllItem);
        answers.conditions << advreport::ConditionAnswer{m_rows[i].id, value, all};
        pairs << qMakePair(m_captions[i]->text(), value);
    }
    fillStore(pairs);
    m_answers = answers;
    return true;
}

void WizardReportParametersDialog::resizeEvent(QResizeEvent* e)
{
    ReportParametersDialog::resizeEvent(e);
    // At a width of 500 the fields get 254; from 396 down they stay at 150.
    for (QWidget* field : m_values)   // the value fields follow the right edge
        field->setFixedWidth(qMax(150, sbSPIS->width() - 246));
}

void WizardReportParametersDialog::done(int r)
{
    writeExcelBox();
    saveFieldTexts();
    ReportParametersDialog::done(r);
}
