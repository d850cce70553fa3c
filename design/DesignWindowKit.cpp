/*
 * Builds the button rows, stored sizes and closing steps that the designer's dialogs share, and
 * writes new card elements to the database. A new-element dialog calls frame, adds its content and
 * then calls finishFrame, which restores its place. On OK, placeElement inserts the design row,
 * hands its id to the card and accepts. Accepting and rejecting both end in done, where the place
 * is saved and the card's tools are released.
 */
#include "design/DesignWindowKit.h"

#include "card/CardDesignHooks.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QBoxLayout>
#include <QStandardItemModel>

namespace designkit {

// The stretch decides the layout: before both buttons for AtRight, between them for Apart, none
// for Filling. Only cancel is connected here; the caller must connect OK.
DialogButtons addDialogButtons(QDialog* w, QBoxLayout* lay, const ButtonSpec& ok, const ButtonSpec& cancel,
                                ButtonRow row)
{
    auto* buttons = new QHBoxLayout;
    if (row == ButtonRow::AtRight)
        buttons->addStretch(1);
    DialogButtons b;
    b.ok = new QPushButton(ok.text, w);
    b.ok->setObjectName(QString::fromLatin1(ok.name));
    b.cancel = new QPushButton(cancel.text, w);
    b.cancel->setObjectName(QString::fromLatin1(cancel.name));
    buttons->addWidget(b.ok);
    if (row == ButtonRow::Apart)
        buttons->addStretch(1);
    buttons->addWidget(b.cancel);
    lay->addLayout(buttons);
    QObject::connect(b.cancel, &QPushButton::clicked, w, &QDialog::reject);
    return b;
}

QString itemText(const QStandardItemModel* model, int row, int column)
{
    // item() gives null for a cell that was never set or lies outside the model, hence the check.
    // The model itself must not be null.
    const QStandardItem* item = model->item(row, column);
    return item ? item->text() : QString();
}

void loadStoredSize(QWidget* w, const QString& key, int defaultWidth, int defaultHeight)
{
    Registry reg(key);
    // Each value is checked on its own, so one that is present survives when the other is missing.
    // With nothing stored and defaults of 400 and 300, "400" and "300" are written first and then
    // read back as the size.
    if (!reg.valueExists(QStringLiteral("WidthForm")))
        reg.writeString(QStringLiteral("WidthForm"), QString::number(defaultWidth));
    if (!reg.valueExists(QStringLiteral("HeightForm")))
        reg.writeString(QStringLiteral("HeightForm"), QString::number(defaultHeight));
    w->resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));
}

void saveStoredSize(const QWidget* w, const QString& key)
{
    Registry reg(key);
    // Uses the same value names and text form as loadStoredSize, so the next load finds these
    // instead of writing its defaults.
    reg.writeString(QStringLiteral("WidthForm"), QString::number(w->width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(w->height()));
}

} // namespace designkit

// ---------------------------------------------------------------------------

DesignDialog::DesignDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void DesignDialog::done(int r)
{
    // QDialog's accept and reject both come through done, so every such close is covered. The
    // place is saved first, while the window has not yet been hidden.
    shared::saveWindowPlace(this);
    QDialog::done(r);
}

// ---------------------------------------------------------------------------

namespace newelement {

QVariant insertNewElement(const QString& component, const QString& fieldName, const QString& typeNewField,
                          QPoint at, bool showButton, const char* routine)
{
    // The routine's name goes into the statement text, since a parameter cannot stand for it; all
    // other values are bound.
    db::Query q(session::connection(),
                QStringLiteral("exec %1 :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, :@id_user, "
                               ":@ShowButton, :@ID_ELEMENT output")
                    .arg(QLatin1String(routine)));
    q.setParam(QStringLiteral("Component"), component);
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.setParam(QStringLiteral("TypeNewField"), typeNewField);
    q.setParam(QStringLiteral("X"), at.x());
    q.setParam(QStringLiteral("Y"), at.y());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("ShowButton"), showButton ? 1 : 0);
    // An output parameter: bound as null, and holding the new row's id only once execSQL has run.
    q.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
    q.execSQL();
    return q.paramValue(QStringLiteral("ID_ELEMENT"));
}

void releaseTools(ContactCardWindow* card)
{
    if (card)
        card->buttonUp(CardDesignHooks::ClearTool);
}

void reportError(const db::DbError& e)
{
    // Must be called from a catch block's path that can let the error go on: a lost connection is
    // thrown again, so code after the call is then not reached.
    if (e.connectionLost())
        throw e;
    shared::showMessage(shared::dbErrorText(e));
}

} // namespace newelement

// ---------------------------------------------------------------------------

NewElementDialog::NewElementDialog(ContactCardWindow* card, QWidget* parent)
    : DesignDialog(parent, Qt::Dialog), m_card(card)
{
    // The dialog frees itself on closing, so it must be created with new, and a pointer kept
    // across exec() can dangle unless it is a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
}

QVBoxLayout* NewElementDialog::frame(const char* name, const QString& title, int width, int height)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
    resize(width, height);
    return new QVBoxLayout(this);
}

designkit::DialogButtons NewElementDialog::finishFrame(QVBoxLayout* lay, const designkit::ButtonSpec& ok,
                                                         const designkit::ButtonSpec& cancel, bool okDefault)
{
    const designkit::DialogButtons b = designkit::addDialogButtons(this, lay, ok, cancel);
    if (okDefault)
        b.ok->setDefault(true);
    // Push buttons in a QDialog are auto-default, so a focused cancel would otherwise answer
    // Enter.
    b.cancel->setAutoDefault(false);
    // Comes after frame has set the object name and first size, so that a stored place is found
    // and can replace that size.
    shared::restoreWindowPlace(this);
    return b;
}

void NewElementDialog::placeElement(const QString& component, const QString& fieldName)
{
    try {
        const QVariant id = newelement::insertNewElement(component, fieldName, QString(), m_at, false);
        // With a null id, or when the card is gone, nothing is added to the card, yet the dialog
        // still closes as accepted.
        if (!id.isNull() && m_card)
            m_card->addNewElement(id.toInt());
    } catch (const db::DbError& e) {
        newelement::reportError(e);
        return;
    }
    accept();
}

void NewElementDialog::done(int r)
{
    // m_card is a QPointer and turns null when the card is destroyed; releaseTools then does
    // nothing.
    newelement::releaseTools(m_card);
    shared::saveWindowPlace(this);
    // Closed windows are freed: the next use makes a new one.
    if (m_forgetOnClose)
        m_forgetOnClose();
    // Calls QDialog::done directly, because the place was already saved above and
    // DesignDialog::done would save it again.
    QDialog::done(r);
}
