/*
 * Asks for a fixed text and places it on the card as a Label element. NewLabel passes the click
 * point to the shared window, and btnSaveClick hands the trimmed text to placeElement.
 */
#include "design/untNewLabel.h"

#include "card/untContacts.h"
#include "shell/Messages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNewLabel::TfrmNewLabel(TfrmContacts* card, QWidget* parent) : TNewElementDialog(card, parent)
{
    m_forgetOnClose = [this] { forgetInstance(); };
    QVBoxLayout* lay = frame("frmNewLabel", QStringLiteral("Новая метка"), 340, 100);
    edNewFieldName = new QLineEdit(this);
    edNewFieldName->setObjectName(QStringLiteral("edNewFieldName"));
    lay->addWidget(edNewFieldName);
    const auto b = finishFrame(lay, {"btnSave", QStringLiteral("Создать")}, {"Button1", QStringLiteral("Отмена")}, true);
    connect(b.ok, &QPushButton::clicked, this, &TfrmNewLabel::btnSaveClick);
}

void TfrmNewLabel::NewLabel(TfrmContacts* card, QPoint at)
{
    openFor(TfrmNewLabel::instance(), card, [at](TfrmNewLabel& w) { w.m_at = at; });
}

void TfrmNewLabel::btnSaveClick()
{
    const QString text = edNewFieldName->text().trimmed();
    // Trimming comes first, so a text of spaces alone counts as empty; the dialog then stays open
    // for another try.
    if (text.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Внесите содержимое метки"));
        return;
    }
    placeElement(QStringLiteral("Label"), text);
}
