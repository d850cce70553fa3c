/*
 * Asks the user for the parameters of a free SQL report. prepareOnShow reads their definitions and
 * builds one input field for each, chosen by SQL type and filled with the last saved text.
 * bbSaveClick reads the fields back by the same index in m_rows and m_values, and turns them into
 * typed SQL arguments and texts. Saving and closing both end in done, which records a cancel and
 * stores the texts for the next time.
 */
#include "reports/ReportParametersDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/DateCodec.h"
#include "reports/AdvReportCompiler.h"
#include "shell/Messages.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// A number typed as the program shows numbers ("1 234,5").
bool rpIsNumber(const QString& text)
{
    return datecodec::numberFromText(text).has_value();
}

QString rpDateFormat()
{
    return advreport::englishDates() ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("dd.MM.yyyy");
}

} // namespace

FreeSqlReportParametersDialog::FreeSqlReportParametersDialog(QWidget* parent)
    : ReportParametersDialog("frmReportParam", 400, parent)
{
    // The button is looked up by name, so the base constructor must have created it already. A
    // refused value leaves the dialog open, because accept follows only a successful save.
    connect(findChild<QPushButton*>(QStringLiteral("bbSave")), &QPushButton::clicked, this, [this] {
        if (bbSaveClick())
            accept();
    });
}

bool FreeSqlReportParametersDialog::prepareOnShow()
{
    readExcelBox();
    // Parameters whose type has no match in Field_Type get no field. The order by id also fixes
    // which saved text belongs to which parameter.
    db::Query q(conn(), QStringLiteral(
        "select a.ParName, a.ParType, a.CheckGuideName from AdvParSql a where a.id_advreport = :@id_advreport "
        "and exists (select 1 from Field_Type f where f.Field_Type_Sql = a.ParType) order by a.id"));
    q.setParam(QStringLiteral("id_advreport"), openReportId);
    for (q.open(); !q.eof(); q.next()) {
        Parameter p{q.fieldByName(QStringLiteral("ParName")).toString(), q.fieldByName(QStringLiteral("ParType")).toString(),
                    q.fieldByName(QStringLiteral("CheckGuideName")).toString().trimmed()};
        // The row is not yet in m_rows, hence the 1 added: the first parameter uses ed1, the
        // second ed2.
        const QString saved = loadParamValue(QStringLiteral("ed%1").arg(m_rows.size() + 1));
        const QString type = p.type.trimmed();
        QWidget* field = nullptr;
        if (type == QLatin1String("int")) {
            auto* s = new QSpinBox;
            // The range must be widened before setValue, as a spin box clamps to its range and
            // starts with 0 to 99.
            s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            bool ok = false;
            const int v = saved.trimmed().toInt(&ok);
            s->setValue(ok ? v : 0);
            field = s;
        } else if (type == QLatin1String("datetime")) {
            auto* d = new QDateEdit(QDate::currentDate());
            d->setDisplayFormat(rpDateFormat());
            d->setCalendarPopup(true);
            const QDate v = QDate::fromString(saved.trimmed(), rpDateFormat());
            // A saved text that does not parse in the current date format leaves today's date in
            // place.
            if (v.isValid())
                d->setDate(v);
            field = d;
        } else if (type == QLatin1String("varchar(250)") && !p.guide.isEmpty()) {
            QComboBox* box = guideBox(p.guide, 150);
            if (p.guide != QLatin1String("-2"))
                box->setCurrentText(saved);
            field = box;
        } else {
            auto* e = new QLineEdit(type == QLatin1String("float") ? QStringLiteral("0,0") : QString());
            if (!saved.isEmpty())
                e->setText(saved);
            if (type == QLatin1String("float"))   // a text that is no number keeps the focus
                connect(e, &QLineEdit::editingFinished, e, [e] {
                    // The refocus waits for the event loop, since the focus is still moving to
                    // another widget while editingFinished is handled. With the field as context,
                    // the timer is dropped if the field is destroyed first.
                    if (!rpIsNumber(e->text()))
                        QTimer::singleShot(0, e, [e] { e->setFocus(); });
                });
            field = e;
        }
        field->setFixedWidth(150);
        m_rows << p;
        addRow(p.name, field);
    }
    finishRows();
    return !m_rows.isEmpty();
}

bool FreeSqlReportParametersDialog::bbSaveClick()
{
    // Answers are gathered locally and reach m_answers only after the loop, so a refused number
    // leaves the earlier answers untouched.
    advreport::RunAnswers answers;
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString type = m_rows[i].type;
        QString text = fieldText(m_values[i]);
        QVariant value = text;
        if (type == QLatin1String("int")) {
            // The cast relies on prepareOnShow having made a QSpinBox for this type, and likewise
            // a QDateEdit for datetime.
            const int v = static_cast<QSpinBox*>(m_values[i])->value();
            text = QString::number(v);
            value = qlonglong(v);
        } else if (type == QLatin1String("float")) {
            const auto plain = datecodec::numberPlainText(text);
            if (!plain) {
                shared::showMessage(datecodec::numberRefusal(m_rows[i].name, text));
                m_values[i]->setFocus();
                return false;
            }
            text = *plain;
            value = plain->toDouble();
        } else if (type == QLatin1String("datetime")) {
            const QDate d = static_cast<QDateEdit*>(m_values[i])->date();
            // The text form gets dots as separators, 03/25/2024 becoming 03.25.2024, while the
            // typed value comes from the widget and is the start of that day.
            text.remove(QLatin1Char('\'')).replace(QLatin1Char('/'), QLatin1Char('.')).replace(QLatin1Char('\\'), QLatin1Char('.'));
            value = d.startOfDay();
        }
        answers.arguments << advreport::SqlArgument{m_rows[i].name, type, value, text};
        pairs << qMakePair(m_rows[i].name, text);
    }
    advreport::reportParams().reportParamCancelled = false;
    fillStore(pairs);
    m_answers = answers;
    return true;
}

void FreeSqlReportParametersDialog::bbCloseClick()
{
    reject();
}

void FreeSqlReportParametersDialog::done(int r)
{
    // Any way out other than Accepted counts as a cancel, but the Excel box and the field texts
    // are stored in both cases.
    if (r != QDialog::Accepted)
        advreport::reportParams().reportParamCancelled = true;
    writeExcelBox();
    saveFieldTexts();
    ReportParametersDialog::done(r);
}
