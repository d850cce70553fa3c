#pragma once

#include "shell/untDialogs.h"

#include <QObject>
#include <QString>

class QWidget;

// The shared helper module. Its static routines (messages, geometry,
// scramblers) work before the module exists, since the login uses them while
// nobody is logged in; the instance holds the shared queries of a session.
class TDMFunction : public QObject {
    Q_OBJECT
public:
    explicit TDMFunction(QObject* parent = nullptr);
    ~TDMFunction() override;

    // Messages (the shared message window).
    static void ZOTShowMessage(const QString& text);
    static void SkrShowMessage(const QString& text);

    // Window geometry under \SOFTWARE\DEZ Averud\<window name>.
    static void wRegFormLoad(QWidget* window);
    static void wRegFormSave(QWidget* window);
    static QString FindCurrentuser();

    // Scramblers.
    static QString Encrypt(const QString& text, int startKey, int multiplier, int addend);
    static void ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble);
    static QString EncodePassword(const QString& text);
    static QString DecodePassword(const QString& scrambled);

    void UpdateStrings();
};

extern TDMFunction* DMFunction;

// Named strings of the module, loaded by UpdateStrings.
extern QString strsOk, strsAb, strsYes, strsNo, strsNoDir;
