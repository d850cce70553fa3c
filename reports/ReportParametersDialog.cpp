/*
 * Asks for a report's parameters before it runs and hands the answers on in two ways: as
 * RunAnswers to the caller and through the shared store behind reportParams(). askReportParameters
 * picks the dialog by the report's kind, gives it the connection and the report id, lets it build
 * its rows, and only then shows it. The base class holds what both dialogs need: rows built by
 * addRow and guideBox and sized by finishRows, values remembered in AdvReportParameterValue, and
 * the Excel box kept in the registry. runLogicRows later joins the answers to the rows of
 * AdvTable3.
 */
#include "reports/ReportParametersDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace advreport {

// Returns a reference to one function-local store, created at the first call and shared by all
// callers, so a change made through the reference is seen at the next call.
ReportParamStore& reportParams()
{
    static ReportParamStore store;
    return store;
}

namespace {

// Builds the statement without opening it. Both the batch in askReportParameters and
// isFreeSqlReport take it from here, which keeps their text and parameter identical.
db::Query rpdTypeQuery(db::Connection& conn, int reportId)
{
    db::Query q(conn, QStringLiteral("select coalesce(Type, 0) as Type from AdvReport where id_advreport = :@id"));
    q.setParam(QStringLiteral("id"), reportId);
    return q;
}

} // namespace

bool isFreeSqlReport(db::Connection& conn, int reportId)
{
    db::Query q = rpdTypeQuery(conn, reportId);
    q.open();
    // A report id with no row counts as a wizard report, and so does a null Type, which the
    // statement turns into 0.
    return !q.isEmpty() && q.flag(QStringLiteral("Type"));
}

// Returns empty answers with cancelled unset when the dialog has nothing to ask, so the caller can
// tell "run without parameters" from the user's refusal, where cancelled is true.
RunAnswers askReportParameters(db::Connection& conn, int reportId, QWidget* parent)
{
    // Emptied before anything else, so that a report with no dialog to show, or a cancelled one,
    // doesn't leave the previous report's parameters in the store.
    reportParams() = ReportParamStore{};
    // The connection and the report id must be set before show() runs: conn() and the remembered
    // values depend on them. The second argument is a callable because prepareOnShow belongs to
    // the two dialog classes and not to their base.
    auto ask = [&](ReportParametersDialog& dialog, auto show) {
        dialog.dbConnection = &conn;
        dialog.openReportId = reportId;
        if (!show())
            return RunAnswers{};
        RunAnswers answers;
        if (dialog.exec() == QDialog::Accepted)
            answers = dialog.answers();
        else
            answers.cancelled = true;
        return answers;
    };
    // The report's kind and a wizard report's conditions in one round trip
    // (a free-SQL report has none).
    db::Round round(conn);
    round.add(rpdTypeQuery(conn, reportId));
    round.add(WizardReportParametersDialog::conditionsQuery(conn, reportId));
    round.run();
    if (isFreeSqlReport(conn, reportId)) {
        FreeSqlReportParametersDialog dialog(parent);
        return ask(dialog, [&] { return dialog.prepareOnShow(); });
    }
    WizardReportParametersDialog dialog(parent);
    return ask(dialog, [&] { return dialog.prepareOnShow(); });
}

// The operator is SaveIfing unless that is null or blank, in which case IfingAlias is used. The
// order by id fixes the order in which runLogicRows returns the rows.
db::Query logicRowsQuery(db::Connection& conn, int reportId)
{
    db::Query q(conn, QStringLiteral(
        "select id, intStep, field1alias, coalesce(nullif(btrim(SaveIfing), ''), IfingAlias) as op, field2alias, Links "
        "from AdvTable3 where id_advreport = :@id order by id"));
    q.setParam(QStringLiteral("id"), reportId);
    return q;
}

// Returns one LogicRow per row of AdvTable3, answered or not. A row without a matching answer
// keeps the value and everyRow that LogicRow starts with.
QList<LogicRow> runLogicRows(db::Connection& conn, int reportId, const RunAnswers& answers)
{
    db::Query q = logicRowsQuery(conn, reportId);
    QList<LogicRow> rows;
    for (q.open(); !q.eof(); q.next()) {
        LogicRow r{q.fieldByName(QStringLiteral("intStep")).toInt(), q.fieldByName(QStringLiteral("field1alias")).toString(),
                   q.fieldByName(QStringLiteral("op")).toString(), q.fieldByName(QStringLiteral("field2alias")).toString(),
                   q.fieldByName(QStringLiteral("Links")).toString()};
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        for (const ConditionAnswer& a : answers.conditions)
            if (a.conditionId == id) {
                // The answer is stored already wrapped in apostrophes: 15 becomes '15'. The loop
                // runs on after a match, so of two answers with the same conditionId the later one
                // stands.
                r.value = QLatin1Char('\'') + a.value + QLatin1Char('\'');
                r.everyRow = a.selectAll;
            }
        rows << r;
    }
    return rows;
}

} // namespace advreport

// ---------------------------------------------------------------------------

ReportParametersDialog::ReportParametersDialog(const char* name, int minimumWidth, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(QStringLiteral("Параметры"));
    // Only a lower bound: finishRows raises it when the rows need more room.
    setMinimumWidth(minimumWidth);
    auto* l = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    sbSPIS = new QWidget(m_scroll);
    sbSPIS->setObjectName(QStringLiteral("sbSPIS"));
    m_scroll->setWidget(sbSPIS);
    l->addWidget(m_scroll, 1);
    m_checkPanel = new QWidget(this);
    auto* p = new QHBoxLayout(m_checkPanel);
    cbParam = new QCheckBox(QStringLiteral("Выводить параметры в Excel"), m_checkPanel);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    p->addWidget(cbParam);
    p->addStretch(1);
    auto* run = new QPushButton(QStringLiteral("Выполнить"), m_checkPanel);
    run->setObjectName(QStringLiteral("bbSave"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), m_checkPanel);
    cancel->setObjectName(QStringLiteral("bbClose"));
    p->addWidget(run);
    p->addWidget(cancel);
    l->addWidget(m_checkPanel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A dialog opened without askReportParameters has no dbConnection and works on the main window's
// connection.
db::Connection& ReportParametersDialog::conn() const
{
    return dbConnection ? *dbConnection : mainWindow()->connection();
}

// The key is the user, the report and the field's object name, such as "ed2". Should several rows
// share it, the one with the lowest id is read.
QString ReportParametersDialog::loadParamValue(const QString& component) const
{
    db::Query q(conn(), QStringLiteral("select value_form from AdvReportParameterValue where id_user = :@id_user "
                                       "and component = :@ComponentName and id_report = :@id_report order by id limit 1"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("ComponentName"), component);
    q.setParam(QStringLiteral("id_report"), openReportId);
    q.open();
    return q.valueOrNull(QStringLiteral("value_form")).toString();
}

// Works as an insert-or-update in two statements: the insert adds a row only where the key has
// none, then the update sets the value on whatever rows the key has. Both are needed, as the
// insert alone would leave an existing row with its old value.
void ReportParametersDialog::saveParamValue(const QString& component, const QString& value) const
{
    db::Query q(conn(), QStringLiteral(
        "insert into AdvReportParameterValue (id_user, id_report, component, value_form) "
        "select :@id_user::integer, :@id_report::integer, :@ComponentName::varchar, :@value::varchar "
        "where not exists (select 1 from AdvReportParameterValue "
        "where id_user = :@id_user::integer and id_report = :@id_report::integer and component = :@ComponentName::varchar)"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id_report"), openReportId);
    q.setParam(QStringLiteral("ComponentName"), component);
    // Values are cut to 250 characters, so a longer text comes back shortened the next time.
    q.setParam(QStringLiteral("value"), value.left(250));
    q.execSQL();
    // The second statement uses the same parameter names and relies on the values set above;
    // renaming one here means renaming it in both.
    q.setSQL(QStringLiteral("update AdvReportParameterValue set value_form = :@value where id_user = :@id_user "
                            "and id_report = :@id_report and component = :@ComponentName"));
    q.execSQL();
}

// The position in the list gives the object names, and these are the keys of the remembered
// values. Adding the rows in another order would therefore give a field the value remembered for
// its neighbour.
void ReportParametersDialog::addRow(const QString& caption, QWidget* value)
{
    const int n = m_values.size() + 1;
    // Rows stand 32 pixels apart from 16 down: the third has n = 3 and top = 16 + 32 * 2 = 80.
    // finishRows uses the same two numbers for the height.
    const int top = 16 + 32 * (n - 1);
    auto* lbl = new QLineEdit(caption, sbSPIS);
    lbl->setObjectName(QStringLiteral("lbl%1").arg(n));
    lbl->setReadOnly(true);
    lbl->setFocusPolicy(Qt::NoFocus);
    lbl->setToolTip(caption);
    lbl->setStyleSheet(QStringLiteral("background-color: rgb(253, 233, 172);"));
    lbl->setGeometry(32, top, 150, lbl->sizeHint().height());
    value->setParent(sbSPIS);
    value->setObjectName(QStringLiteral("ed%1").arg(n));
    // A provisional column, equal to 32 + 150 + 32; finishRows moves it when the captions turn out
    // wider.
    value->move(214, top);
    m_captions << lbl;
    m_values << value;
}

// The guide is either one of three codes with a fixed source or a field name looked up in
// MultiGuide without regard to case or outer spaces. The box is returned without a parent; addRow
// gives it one.
QComboBox* ReportParametersDialog::guideBox(const QString& guide, int width)
{
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setFixedWidth(width);
    box->addItem(QString::fromUtf8(advreport::selectAllItem));
    const QString g = guide.trimmed();
    QString sql;
    if (g == QLatin1String("-1"))
        sql = QStringLiteral("select Name from GuideTask where FlagDelete = 0 group by Name order by Name");
    else if (g == QLatin1String("-2"))
        sql = QStringLiteral("select Name from tUser where \"delete\" = 0 order by id_user");
    else if (g == QLatin1String("-3"))
        sql = QStringLiteral("select '1' as Name union all select '0' as Name");
    else
        sql = QStringLiteral("select Value as Name from MultiGuide where lower(btrim(FieldName)) = lower(:@FieldName) "
                             "and coalesce(FlagDelete, 0) = 0 order by Value");
    db::Query q(conn(), sql);
    // Only the MultiGuide statement has this placeholder, so the parameter is set for that one
    // alone.
    if (sql.contains(QLatin1String(":@FieldName")))
        q.setParam(QStringLiteral("FieldName"), g);
    q.open();
    for (; !q.eof(); q.next())
        box->addItem(q.fieldByName(QStringLiteral("Name")).toString());
    if (box->count() > 1)
        box->setMaxVisibleItems(box->count());
    return box;
}

// Call it once the rows are added, since widths and heights come from the finished lists.
void ReportParametersDialog::finishRows()
{
    // Captions are read whole: they widen to the longest one (within reason)
    // and the value column moves right of them.
    int captionWidth = 150;
    for (const QLineEdit* lbl : m_captions)
        captionWidth = qMax(captionWidth, lbl->fontMetrics().horizontalAdvance(lbl->text()) + 16);
    // With a longest caption of 300 pixels the width is 316 and the values start at 32 + 316 + 32
    // = 380. The cap of 420 puts them at 484 at the furthest.
    captionWidth = qMin(captionWidth, 420);
    int right = 0;
    for (int i = 0; i < m_captions.size(); ++i) {
        QLineEdit* lbl = m_captions[i];
        lbl->setGeometry(32, lbl->y(), captionWidth, lbl->height());
        // Shows the beginning of a caption that is longer than its field.
        lbl->setCursorPosition(0);
        m_values[i]->move(32 + captionWidth + 32, m_values[i]->y());
        right = qMax(right, m_values[i]->x() + m_values[i]->width());
    }
    sbSPIS->setMinimumWidth(right + 16);
    setMinimumWidth(qMax(minimumWidth(), right + 16 + 2 * m_scroll->frameWidth() + layout()->contentsMargins().left()
                                             + layout()->contentsMargins().right()));
    const int next = 16 + 32 * m_values.size();
    sbSPIS->setMinimumHeight(next);
    // Three rows give next = 16 + 96 = 112, hence a height of 192 plus that of the button panel.
    setFixedHeight(next + 80 + m_checkPanel->sizeHint().height());
    if (!m_values.isEmpty())
        m_values.first()->setFocus();
}

// Any stored text other than "1" leaves the box clear. openReportId is part of the key and must be
// set first.
void ReportParametersDialog::readExcelBox()
{
    cbParam->setChecked(Registry(QStringLiteral("ReportCheckExcel\\%1").arg(openReportId)).readString(QStringLiteral("ShowExcel"))
                        == QLatin1String("1"));
}

void ReportParametersDialog::writeExcelBox() const
{
    Registry(QStringLiteral("ReportCheckExcel\\%1").arg(openReportId))
        .writeString(QStringLiteral("ShowExcel"), cbParam->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

QString ReportParametersDialog::fieldText(const QWidget* field)
{
    if (auto* e = qobject_cast<const QLineEdit*>(field))
        return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(field))
        return c->currentText();
    // QAbstractSpinBox covers number and date fields alike, giving the text as displayed. A widget
    // of another kind yields an empty string.
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(field))
        return s->text();
    return {};
}

// Captions are stored beside the values under their "lbl" names. Each text costs two statements,
// so three rows send twelve.
void ReportParametersDialog::saveFieldTexts() const
{
    for (int i = 0; i < m_values.size(); ++i) {
        saveParamValue(m_captions[i]->objectName(), m_captions[i]->text());
        saveParamValue(m_values[i]->objectName(), fieldText(m_values[i]));
    }
}

// Replaces what the store held. The pairs (A, 1) and (B, 2) give the text '1','2' and the
// tab-separated lines "A 1" and "B 2".
void ReportParametersDialog::fillStore(const QList<QPair<QString, QString>>& pairs) const
{
    advreport::ReportParamStore& s = advreport::reportParams();
    s.reportParamLines.clear();
    s.reportParamNames.clear();
    s.reportParamValues.clear();
    QStringList quoted;
    for (const auto& [caption, value] : pairs) {
        quoted << QLatin1Char('\'') + value + QLatin1Char('\'');
        s.reportParamLines << caption + QLatin1Char('\t') + value;
        s.reportParamNames << caption;
        s.reportParamValues << value;
    }
    s.advReportParamText = quoted.join(QLatin1Char(','));
    s.reportParamsToExcel = cbParam->isChecked();
    // Without the Excel box the three lists are emptied again, while advReportParamText keeps the
    // quoted values.
    if (!s.reportParamsToExcel) {
        s.reportParamLines.clear();
        s.reportParamNames.clear();
        s.reportParamValues.clear();
    }
}
