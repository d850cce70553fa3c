#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Connection; }

// The telephony module: reduces a text to its digits and hands a number to
// the softphone. Created once, on first use, with the application as owner
// (installedTelephone()), on the program's connection.
//
// The softphone is an outside program that takes a "callto:" request as its
// argument. The settings value Telephone\SoftphoneCommand, when set, is a
// command that is given the request directly. Otherwise the company's
// SCH.PhoneName names the program: it is looked for in the folder of the
// setting Telephone\SoftphoneFolder (empty: on the search path). A program
// that runs (a process of that name without ".exe") gets the request at
// once; one that does not is started and gets it startWait ms later, by a
// timer. With SCH.PhoneName empty the request goes to the desktop's handler
// of "callto:" addresses.
class SoftphoneDialler : public QObject {
    Q_OBJECT
public:
    SoftphoneDialler(db::Connection& conn, QObject* owner);

    // The characters 0-9 of the text, in order.
    static QString onlyDigits(const QString& text);
    // Dials the number (digits) through the softphone. Nothing is reported:
    // a softphone that cannot be started gives no message.
    void callNumber(const QString& number);

    // The softphone's folder (setting Telephone\SoftphoneFolder) with a final
    // "/"; empty when none is set.
    static QString softphoneFolder();
    // Whether a process of that program name (without ".exe") runs.
    static bool softphoneRunning(const QString& programName);

    // The configured command (Telephone\SoftphoneCommand) and the request;
    // empty when none is set.
    QStringList softphoneCommand(const QString& number);

    // The wait between starting the softphone and handing it the number.
    int startWait = 5000;

    // Receives the line the main window shows in its bottom panel while dialling.
    std::function<void(const QString&)> showStatus;
    // Shows a message to the user (a softphone that cannot be started).
    std::function<void(const QString&)> reportMessage;

private:
    QString phoneName();
    bool start(const QString& program, const QStringList& arguments);

    db::Connection& m_conn;
};

// Registers the telephony module as the main window's softphone: the module
// is made on first use on the program's connection, shows its progress under
// the contacts grid and its messages through the message service.
void installTelephone();
// The module the softphone registration made (a child of the main window);
// none before the first use.
SoftphoneDialler* installedTelephone();
