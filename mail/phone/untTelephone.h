#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Connection; }

// The telephony module: reduces a text to its digits and hands a number to
// the softphone. Created once, on first use, with the application as owner
// (global dmTelephone), on the program's connection.
//
// The softphone is an outside program that takes a "callto:" request as its
// argument. Which program runs: the settings value Telephone\SoftphoneCommand
// when set; otherwise the company's SCH.PhoneName (without ".exe";
// "PhonerLite" when empty) when such a program is on the PATH; otherwise the
// desktop's handler for "callto:" (xdg-open).
class TdmTelephone : public QObject {
    Q_OBJECT
public:
    TdmTelephone(db::Connection& conn, QObject* owner);
    ~TdmTelephone() override;

    // The characters 0-9 of the text, in order.
    static QString OnlyDigits(const QString& text);
    // Dials the number (digits) through the softphone. Nothing is reported:
    // a softphone that cannot be started gives no message.
    void CallNumber(const QString& number);

    // The program and arguments CallNumber runs for a number.
    QStringList SoftphoneCommand(const QString& number);

    // Receives the line the main window shows in its bottom panel while dialling.
    std::function<void(const QString&)> ShowStatus;

private:
    db::Connection& m_conn;
};

extern TdmTelephone* dmTelephone;
