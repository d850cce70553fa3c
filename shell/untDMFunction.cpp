#include "shell/untDMFunction.h"

#include "platform/registry/Registry.h"
#include "shell/Crypt32.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TDMFunction* DMFunction = nullptr;
QString strsOk, strsAb, strsYes, strsNo, strsNoDir;

TDMFunction::TDMFunction(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMFunction"));
    UpdateStrings();
    DMFunction = this;
}

TDMFunction::~TDMFunction()
{
    if (DMFunction == this)
        DMFunction = nullptr;
}

void TDMFunction::UpdateStrings()
{
    strsOk = QStringLiteral("Ок");
    strsAb = QStringLiteral("Отмена");
    strsYes = QStringLiteral("Да");
    strsNo = QStringLiteral("Нет");
    strsNoDir = QStringLiteral("Не могу создать директорию");
}

void TDMFunction::ZOTShowMessage(const QString& text)
{
    dialogs::showMessage(text, true);
}

void TDMFunction::SkrShowMessage(const QString& text)
{
    dialogs::showMessage(text, false);
}

void TDMFunction::wRegFormLoad(QWidget* window)
{
    Registry reg(window->objectName());
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    // A value that is not a number stops the reading; what came before stays.
    bool ok = true;
    if (!w.isEmpty()) {
        const int v = w.toInt(&ok);
        if (!ok)
            return;
        window->resize(v, window->height());
    }
    if (!h.isEmpty()) {
        const int v = h.toInt(&ok);
        if (!ok)
            return;
        window->resize(window->width(), v);
    }
    const QString l = reg.readString(QStringLiteral("LeftForm"));
    const QString t = reg.readString(QStringLiteral("TopForm"));
    bool okL = false, okT = false;
    const int left = l.toInt(&okL), top = t.toInt(&okT);
    if (!l.isEmpty() && !t.isEmpty() && okL && okT) {
        window->move(left, top);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        window->move(r.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

void TDMFunction::wRegFormSave(QWidget* window)
{
    Registry reg(window->objectName());
    const QRect g = window->geometry();
    const QPoint pos = window->pos();
    reg.writeString(QStringLiteral("WidthForm"), QString::number(g.width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(g.height()));
    reg.writeString(QStringLiteral("LeftForm"), QString::number(pos.x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(pos.y()));
}

QString TDMFunction::FindCurrentuser()
{
    return Registry().readString(QStringLiteral("CurrentEmailUser"));
}

QString TDMFunction::Encrypt(const QString& text, int startKey, int multiplier, int addend)
{
    return QString::fromLatin1(Crypt32::Encrypt(text.toUtf8(), startKey, multiplier, addend));
}

void TDMFunction::ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble)
{
    ::ScramblePassword(text, key, unscramble);
}

QString TDMFunction::EncodePassword(const QString& text)
{
    QByteArray b = text.toUtf8();
    ::ScramblePassword(b, scramblekeys::settingsKey(), false);
    return QString::fromLatin1(b);
}

QString TDMFunction::DecodePassword(const QString& scrambled)
{
    QByteArray b = scrambled.toLatin1();
    ::ScramblePassword(b, scramblekeys::settingsKey(), true);
    return QString::fromUtf8(b);
}
