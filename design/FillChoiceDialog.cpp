/*
 * Lets the user pick one fill value through five tick boxes that act as a single exclusive choice.
 * chooseFill loads the current text, runs the window modally and returns the saved text. Ticking a
 * box goes through boxToggled, which unticks the others and rewrites fillText, the state shared by
 * loading, ticking and saving.
 */
#include "design/FillChoiceDialog.h"

#include "design/DesignWindowKit.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

FillChoiceDialog::FillChoiceDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmVardo"));
    setWindowTitle(QStringLiteral("Заливка"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    // Each entry holds the address of a member pointer, so one loop can create a box and store it.
    // The caption is also part of the value: changing it changes the texts that are produced and
    // recognised.
    const struct {
        QCheckBox** box;
        const char* name;
        const char* text;
    } boxes[] = {{&topBox, "CheckBox1", "Верх"}, {&bottomBox, "CheckBox2", "Низ"}, {&rightBox, "CheckBox3", "Право"},
                 {&leftBox, "CheckBox4", "Лево"}, {&wholeBox, "CheckBox5", "Полная"}};
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(QString::fromUtf8(b.text), this);
        box->setObjectName(QLatin1String(b.name));
        *b.box = box;
        lay->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) { boxToggled(box, on); });
    }
    const auto b = designkit::addDialogButtons(this, lay, {"Button2", QStringLiteral("Сохранить")},
                                               {"Button1", QStringLiteral("Выход")}, designkit::ButtonRow::Filling);
    saveButton = b.ok;
    exitButton = b.cancel;
    exitButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, &FillChoiceDialog::saveFillClicked);
}

QString FillChoiceDialog::chooseFill(const QString& current)
{
    FillChoiceDialog* open = instance();
    QPointer<FillChoiceDialog> w = open ? open : new FillChoiceDialog;
    // Set before the ticks, because a box that becomes ticked writes fillText again through
    // boxToggled: " [Низ] " ends up as "[Низ]".
    w->fillText = current;
    for (QCheckBox* box : {w->topBox, w->bottomBox, w->rightBox, w->leftBox, w->wholeBox})
        box->setChecked(current.trimmed() == QLatin1Char('[') + box->text() + QLatin1Char(']'));
    QString chosen;
    // Read during the signal, because exec() deletes a WA_DeleteOnClose window before it returns.
    // A rejected dialog does not emit accepted, so chosen stays empty.
    connect(w, &QDialog::accepted, [&chosen, w] {
        if (w)
            chosen = w->fillText;
    });
    w->exec();
    return chosen;
}

void FillChoiceDialog::boxToggled(QCheckBox* box, bool checked)
{
    if (!checked)
        return;   // clearing a box keeps the text
    // Each untick re-enters boxToggled with false and returns at once, so only the newly ticked
    // box writes the text.
    for (QCheckBox* other : {topBox, bottomBox, rightBox, leftBox, wholeBox})
        if (other != box)
            other->setChecked(false);
    fillText = QLatin1Char('[') + box->text() + QLatin1Char(']');
}

void FillChoiceDialog::done(int r)
{
    // Closed windows are freed: the next use makes a new one.
    forgetInstance();
    QDialog::done(r);
}

void FillChoiceDialog::saveFillClicked()
{
    bool any = false;
    for (QCheckBox* box : {topBox, bottomBox, rightBox, leftBox, wholeBox})
        any = any || box->isChecked();
    // Unticking leaves the last text in place, so the empty choice has to be written here.
    if (!any)
        fillText = QStringLiteral("[]");
    accept();
}
