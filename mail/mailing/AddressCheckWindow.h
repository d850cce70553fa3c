#pragma once

#include "shell/SingleWindow.h"
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The one e-mail address rule of the client: a local part that does not
// begin with "-", "." or "_", one "@", a domain of at least four characters
// with at least two after its first dot, not ending with "-", "." or "_", and
// nothing but the characters of validEmailChars on either side. The text is
// taken as it is (callers trim it).
bool isValidEmail(const QString& address);
// Every character is one of "&", "-", ".", "/", a digit, a Latin letter or
// "_" (true for an empty text).
bool validEmailChars(const QString& text);

// "Проверка электронных адресов": every address stored in a chosen contact
// field checked by isValidEmail; the bad ones are listed, and a double click
// on one leads to its contact.
class AddressCheckWindow : public QWidget, public SingleWindow<AddressCheckWindow> {
    Q_OBJECT
public:
    explicit AddressCheckWindow(QWidget* parent = nullptr);

    // The menu's opener: the one window, shown.
    static AddressCheckWindow* run();

    // "Проверить".
    void bbYesClick();
    // A double click on a listed address: its first contact in the main window.
    void lbErrorsDblClick();
    // The contact whose field holds the address as one of its parts; 0 when none.
    qint64 findAddressContact(const QString& address) const;
    bool busy() const { return m_busy; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString chosenColumn() const;
    void progress(const QString& text);

    QComboBox* dbcbAddr = nullptr;
    QListWidget* lbErrors = nullptr;
    QWidget* pnlRez = nullptr;
    QLabel* lblRez = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;
    bool m_busy = false;
    QString strrsDfVsego, strrsDfProv, strrsDfAddr;
};
