#include "design/untNewLabel.h"

#include "card/untContacts.h"
#include "design/untNewEdit.h"
#include "platform/db/DbError.h"
#include "shell/untDMFunction.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmNewLabel* frmNewLabel = nullptr;

TfrmNewLabel::TfrmNewLabel(TfrmContacts* card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_card(card)
{
    frmNewLabel = this;
    setObjectName(QStringLiteral("frmNewLabel"));
    setWindowTitle(QStringLiteral("Новая метка"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(340, 100);
    auto* lay = new QVBoxLayout(this);
    edNewFieldName = new QLineEdit(this);
    edNewFieldName->setObjectName(QStringLiteral("edNewFieldName"));
    lay->addWidget(edNewFieldName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Создать"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Отмена"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(Button1);
    lay->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TfrmNewLabel::btnSaveClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    TDMFunction::wRegFormLoad(this);
}

TfrmNewLabel::~TfrmNewLabel()
{
    if (frmNewLabel == this)
        frmNewLabel = nullptr;
}

void TfrmNewLabel::NewLabel(TfrmContacts* card, QPoint at)
{
    if (!frmNewLabel)
        new TfrmNewLabel(card, card);
    frmNewLabel->m_card = card;
    frmNewLabel->m_at = at;
    frmNewLabel->exec();
}

void TfrmNewLabel::btnSaveClick()
{
    const QString text = edNewFieldName->text().trimmed();
    if (text.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Внесите содержимое метки"));
        return;
    }
    try {
        const QVariant id = newelement::insertNewElement(QStringLiteral("Label"), text, QString(), m_at, false);
        if (!id.isNull() && m_card)
            m_card->AddNewElement(id.toInt());
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;
    }
    accept();
}

void TfrmNewLabel::done(int r)
{
    newelement::releaseTools(m_card);
    TDMFunction::wRegFormSave(this);
    // Closed windows are freed: the next use makes a new one.
    if (frmNewLabel == this)
        frmNewLabel = nullptr;
    QDialog::done(r);
}
