/*
 * Asks for the values of a filter's parameter rows and stores the answers back in those rows. The
 * constructor builds one caption and one input per row, choosing the input by the row's parameter
 * type and filling it with the stored value. On confirmation the same type selects the check and
 * the conversion, and the dialog is accepted only after the answers are written together. Two
 * helpers translate between the decimal comma shown to the user and the decimal point stored.
 */
#include "reports/FilterParametersDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"
#include "reports/FilterRows.h"
#include "reports/Log.h"
#include "reports/FilterDesignerWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The pattern is anchored at both ends, so a single letter or space makes the text not a number.
// Empty text does not match either.
bool paramIsNumberText(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9.,]+$"));
    return re.match(text).hasMatch();
}
const QString kBadDate = QStringLiteral("Вы неверно ввели дату.");
} // namespace

// "12.5" is shown as "12,5", while "10 шт." comes back unchanged.
QString numberToDisplay(const QString& text)
{
    return paramIsNumberText(text) ? QString(text).replace(QLatin1Char('.'), QLatin1Char(',')) : text;
}

// The reverse of numberToDisplay: "12,5" becomes "12.5", and other text passes through.
QString numberToSql(const QString& text)
{
    return paramIsNumberText(text) ? QString(text).replace(QLatin1Char(','), QLatin1Char('.')) : text;
}

FilterParametersDialog::FilterParametersDialog(int filterId, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint), openFilterId(filterId)
{
    setObjectName(QStringLiteral("frmFiltersParam"));
    setWindowTitle(QStringLiteral("Параметры"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    resize(520, 300);
    auto* lay = new QVBoxLayout(this);
    sbParams = new QScrollArea(this);
    sbParams->setObjectName(QStringLiteral("sbParams"));
    sbParams->setWidgetResizable(true);
    m_box = new QWidget;
    sbParams->setWidget(m_box);
    lay->addWidget(sbParams, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* yes = new QPushButton(QStringLiteral("Выполнить"), this);
    yes->setObjectName(QStringLiteral("bbYes"));
    auto* no = new QPushButton(QStringLiteral("Отмена"), this);
    no->setObjectName(QStringLiteral("bbNo"));
    row->addWidget(yes);
    row->addWidget(no);
    lay->addLayout(row);
    connect(yes, &QPushButton::clicked, this, [this] {
        // Stays false unless bbYesClick reports success, so a refused answer leaves the dialog
        // open with what was typed.
        bool ok = false;
        runCommand([&] { ok = bbYesClick(); });
        if (ok)
            accept();
    });
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
    buildParamInputs();
}

// Counts from 1 like the object names: input(1) is m_params[0]. Numbers outside the list give
// null.
QWidget* FilterParametersDialog::input(int n) const
{
    return n >= 1 && n <= m_params.size() ? m_params[n - 1].input : nullptr;
}

void FilterParametersDialog::buildParamInputs()
{
    db::Connection& conn = session::connection();
    // Takes rows flagged as parameters that already hold a value, leaving out the pseudo-field
    // "-2". A row without a known type counts as varchar. The order by id fixes the numbering of
    // the inputs.
    db::Query q(conn, QStringLiteral(
        "select i.ifing, f.Field_Name, isnull(fp.ParamType,'varchar') as ParamType, f.Field_CrReal, f.* "
        "from filters f left join filters_ifing i on i.id = f.ifing "
        "left join FILTERS_PARAMTYPE fp on fp.id = f.FParamType where f.id_filtersname=:@id_filtersname "
        "and isnull(f.FParam,0)=1 and f.Field_Name<>'-2' and isnull(f.Field_CrReal,'')<>'' order by f.id"));
    q.bind(QStringLiteral("id_filtersname"), openFilterId).open();
    // Inputs start at x = 214, and 246 leaves another 32 pixels free on the right: a viewport of
    // 500 gives 254. The width never drops below 120 and is not recalculated when the dialog is
    // resized.
    const int inputWidth = qMax(120, sbParams->viewport()->width() - 246);
    for (int n = 1; !q.eof(); q.next(), ++n) {
        // Rows are 32 pixels apart and 24 high: the first is at 16, the second at 48.
        const int y = 16 + 32 * (n - 1);
        const QString field = q.fieldByName(QStringLiteral("Field_Name")).toString();
        const bool multiLine = field.trimmed() == QLatin1String("-1");
        auto* lbl = new QLineEdit(m_box);
        lbl->setObjectName(QStringLiteral("lbl%1").arg(n));
        lbl->setReadOnly(true);
        lbl->setFocusPolicy(Qt::NoFocus);
        lbl->setStyleSheet(QStringLiteral("background-color: %1").arg(colorcodec::fromBgr(11332093).name()));
        lbl->setText((multiLine ? filterMultiGuideName() : field) + QStringLiteral("      ")
                     + q.fieldByName(QStringLiteral("ifing")).toString());
        // The caption is 150 pixels wide and may be cut off; the tooltip shows it whole.
        lbl->setToolTip(lbl->text());
        lbl->setGeometry(32, y, 150, 24);

        Param p;
        p.id = q.fieldByName(QStringLiteral("id")).toInt();
        // Normalized once here, because the comparisons below and in bbYesClick are exact and in
        // lower case.
        p.type = q.fieldByName(QStringLiteral("ParamType")).toString().trimmed().toLower();
        const QString stored = filterValueText(q.fieldByName(QStringLiteral("Field_CrReal")).toString());
        if (p.type == QLatin1String("guide")) {
            auto* box = new QComboBox(m_box);
            box->setEditable(true);
            box->addItem(QStringLiteral("Выбрать всё"));
            const QString guideName = q.fieldByName(QStringLiteral("MGuideName")).toString().trimmed();
            db::Query values(conn);
            // An ordinary field lists the guide of its own real name, without a leading "#"
            // ("#City" looks up "City", in any letter case). The pseudo-field "-1" lists the guide
            // named in its row, or, with none named, the values of all the fields in the user's
            // grid components.
            if (!multiLine) {
                QString realName = q.fieldByName(QStringLiteral("Field_RealName")).toString().trimmed();
                if (realName.startsWith(QLatin1Char('#')))
                    realName.remove(0, 1);
                values.setSQL(QStringLiteral("select Value from MultiGuide where lower(FieldName)=lower(:@name) "
                                             "and isnull(FlagDelete,0)=0 order by Value"));
                values.setParam(QStringLiteral("name"), realName);
            } else if (!guideName.isEmpty()) {
                values.setSQL(QStringLiteral("select Value from MultiGuide where lower(FieldName)=lower(:@name) "
                                             "and isnull(FlagDelete,0)=0 order by Value"));
                values.setParam(QStringLiteral("name"), guideName);
            } else {
                values.setSQL(QStringLiteral(
                    "select Value from MultiGuide where isnull(FlagDelete,0)=0 and FieldName in "
                    "(select distinct d.Field from Contacts_Design d where d.id_user=:@id_user and d.Component='Grid') "
                    "order by Value"));
                values.setParam(QStringLiteral("id_user"), currentUserId);
            }
            values.open();
            for (; !values.eof(); values.next())
                box->addItem(values.fieldByName(QStringLiteral("Value")).toString());
            box->setMaxVisibleItems(qMin(20, box->count()));
            // Set after the items, since adding the first one would change the current text. The
            // box is editable, so a stored value that is no longer in the guide still appears.
            box->setCurrentText(numberToDisplay(stored));
            p.input = box;
        } else if (p.type == QLatin1String("datetime") || p.type == QLatin1String("date")) {
            auto* ed = new QLineEdit(m_box);
            // A stored text that is not a date is replaced by today in the input; the row itself
            // changes only on confirmation.
            const QDate d = filterDateFromText(stored);
            ed->setText((d.isValid() ? d : QDate::currentDate()).toString(QStringLiteral("dd.MM.yyyy")));
            connect(ed, &QLineEdit::editingFinished, this, [this, ed] { checkDateInput(ed); });
            p.input = ed;
        } else {
            // Text, and the whole and fractional numbers (which take
            // digits only).
            auto* ed = new QLineEdit(m_box);
            ed->setMaxLength(248);
            ed->setText(numberToDisplay(stored));
            // The patterns also accept unfinished input such as an empty text or a lone "-", so
            // bbYesClick still has to convert the text.
            if (p.type == QLatin1String("int") || p.type == QLatin1String("float"))
                ed->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(p.type == QLatin1String("int") ? QStringLiteral("-?[0-9]*")
                                                                      : QStringLiteral("-?[0-9]*[.,]?[0-9]*")),
                    ed));
            p.input = ed;
        }
        p.input->setObjectName(QStringLiteral("ed%1").arg(n));
        p.input->setGeometry(214, y, inputWidth, 24);
        m_params << p;
    }
    // The inputs are placed by hand, without a layout, so the scroll area learns the needed height
    // from here: three parameters need 112 pixels.
    m_box->setMinimumHeight(16 + 32 * m_params.size());
}

// Connected only to the date inputs, which are line edits, so the static cast holds.
void FilterParametersDialog::checkDateInput(QWidget* input)
{
    auto* ed = static_cast<QLineEdit*>(input);
    if (filterDateFromText(ed->text()).isValid())
        return;
    shared::showMessage(kBadDate);
    ed->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

bool FilterParametersDialog::bbYesClick()
{
    // Every answer is checked before anything is written.
    QStringList values;
    for (const Param& p : m_params) {
        QString v;
        // Guide rows have a combo box, the other types a line edit.
        if (auto* box = qobject_cast<QComboBox*>(p.input)) {
            v = box->currentText().trimmed();
        } else {
            v = static_cast<QLineEdit*>(p.input)->text().trimmed();
        }
        QString message;
        if (p.type == QLatin1String("datetime") || p.type == QLatin1String("date")) {
            const QDate d = filterDateFromText(v);
            if (!d.isValid())
                message = kBadDate;
            // An invalid date gives an empty string here, but the message set above returns before
            // it can be used.
            v = d.toString(QStringLiteral("dd.MM.yyyy"));
        } else if (p.type == QLatin1String("int")) {
            bool ok = false;
            // Only the success flag matters; the text itself is stored. Empty text, a lone "-" and
            // numbers beyond 64 bits are refused.
            v.toLongLong(&ok);
            if (!ok)
                message = QStringLiteral("Вы неверно ввели целое число.");
        } else if (p.type == QLatin1String("float")) {
            v = numberToSql(v);
            bool ok = false;
            v.toDouble(&ok);
            if (!ok)
                message = QStringLiteral("Вы неверно ввели число.");
        } else if (p.type != QLatin1String("guide")) {
            // Plain text made of digits and separators also gets decimal points. Guide values skip
            // this conversion.
            v = numberToSql(v);
        }
        if (!message.isEmpty()) {
            p.input->setFocus();
            shared::showMessage(message);
            return false;
        }
        // The update adds its own pair of quotes, so outer ones typed by the user are removed
        // first. Quotes inside the text stay.
        while (v.startsWith(QLatin1Char('\'')))
            v.remove(0, 1);
        while (v.endsWith(QLatin1Char('\'')))
            v.chop(1);
        values << v;
    }
    db::Connection& conn = session::connection();
    // One transaction covers the rows, so a run does not see some new answers next to old ones.
    // `values` has one entry per parameter, in the same order.
    db::Transaction tr(conn);
    for (int i = 0; i < m_params.size(); ++i) {
        // chr(39) is the single quote, so Москва is stored as 'Москва' with the quotes as part of
        // the value.
        db::Query upd(conn, QStringLiteral("update Filters set Field_CrReal=chr(39) || :@value || chr(39) where id=:@id"));
        upd.setParam(QStringLiteral("value"), values[i]);
        upd.setParam(QStringLiteral("id"), m_params[i].id);
        upd.execSQL();
    }
    tr.commit();
    return true;
}

// Accepting, rejecting and closing the dialog all pass through here, so the window place is saved
// whichever way it ends.
void FilterParametersDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
