/*
 * Takes the text of a new fixed label and passes it to placeElement; newLabel stores the clicked
 * point in the dialog beforehand, in the callback it gives openFor.
 */
#include "design/NewLabelElementDialog.h"

#include "card/ContactCardWindow.h"
#include "shell/Messages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewLabelElementDialog::NewLabelElementDialog(ContactCardWindow* card, QWidget* parent) : NewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewLabel", QStringLiteral("Новая метка"), 340, 100);
    edNewFieldName = new QLineEdit(this);
    edNewFieldName->setObjectName(QStringLiteral("edNewFieldName"));
    lay->addWidget(edNewFieldName);
    const auto b = finishFrame(lay, {"btnSave", QStringLiteral("Создать")}, {"Button1", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &NewLabelElementDialog::btnSaveClick);
}

void NewLabelElementDialog::newLabel(ContactCardWindow* card, QPoint at)
{
    openFor(NewLabelElementDialog::instance(), card, [at](NewLabelElementDialog& w) { w.m_at = at; });
}

void NewLabelElementDialog::btnSaveClick()
{
    // Outer spaces are dropped before the test, so a text of blanks counts as empty and " Phone "
    // is placed as "Phone". An empty text leaves the dialog open.
    const QString text = edNewFieldName->text().trimmed();
    if (text.isEmpty()) {
        shared::showMessage(QStringLiteral("Внесите содержимое метки"));
        return;
    }
    placeElement(QStringLiteral("Label"), text);
}
