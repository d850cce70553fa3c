// The login dialog's option groups: connection settings and profiles,
// autostart and the remembered password, the SSH tunnel, database
// maintenance and the grids' row-height reset.
#include "shell/CrmLoginDialog.h"
#include "shell/ProgramVersion.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Crypt32.h"
#include "shell/Log.h"
#include "shell/LoginCore.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"
#include "shell/SshTunnelDialog.h"
#include "sql/installer/ServerAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace {

// Every expander starts closed: a right arrow with "ImageIndex" 0, the same pair setExpander
// writes when it closes one. The object name matches the member that holds the button.
QToolButton* expander(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setArrowType(Qt::RightArrow);
    b->setProperty("ImageIndex", 0);
    return b;
}

// A row with an expander at its right edge.
QHBoxLayout* expanderRow(QToolButton* b)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(b);
    return row;
}

// The profile codes of a scrambled password: "#" before the decimal code of
// every character.
QString profileCodes(const QString& password)
{
    // The codes are UTF-16 units, so a scrambled text of "AB" would be written as "#65#66". Digits
    // and "#" keep the value on one line of the profile, whatever characters the scrambling
    // yields.
    const QString scrambled = Crypt32::encryptText(password, Crypt32::settingsTriple());
    QString codes;
    for (const QChar c : scrambled)
        codes += QLatin1Char('#') + QString::number(c.unicode());
    return codes;
}

// Reverses profileCodes. "#65#66" becomes three pieces, an empty one, "65" and "66"; the empty
// piece in front of the first "#" fails toInt and is skipped, and the rest build "AB", which is
// then decrypted with the same key triple.
QString profilePassword(const QString& codes)
{
    QString scrambled;
    for (const QString& line : QString(codes).replace(QLatin1Char('#'), QLatin1Char('\n')).split(QLatin1Char('\n'))) {
        bool ok = false;
        const int code = line.trimmed().toInt(&ok);
        // The bounds are those of one UTF-16 unit; a larger number would be cut to 16 bits by the
        // cast and give a different character.
        if (ok && code >= 0 && code <= 0xffff)
            scrambled += QChar(char16_t(code));
    }
    return Crypt32::decryptText(scrambled, Crypt32::settingsTriple());
}

// The keys of one section of a profile file, as written.
QHash<QString, QString> readProfileSection(const QString& fileName, const QString& section)
{
    QHash<QString, QString> keys;
    QFile f(fileName);
    // A file that cannot be opened looks like an empty section, so the callers go on with empty
    // texts and their own defaults.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section name is compared without case or surrounding spaces, so "[
            // authentification ]" opens the section too. Any other header closes it again.
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // The first "=" splits the line, so a value may contain further ones. Lines without "=" or
        // with nothing before it are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        // Keys are stored in lower case, so a lookup must lower its key as well. When a key is
        // repeated, the last line wins.
        if (inSection && eq > 0)
            keys.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1));
    }
    return keys;
}

// Any nonzero number counts as true, so "1" and "-1" are on and "0" is off. An absent key, an
// empty value or a word such as "yes" gives the caller's default.
bool profileBool(const QHash<QString, QString>& keys, const char* key, bool missing)
{
    const auto it = keys.constFind(QString::fromLatin1(key).toLower());
    if (it == keys.constEnd())
        return missing;
    bool ok = false;
    const int v = it->trimmed().toInt(&ok);
    return ok ? v != 0 : missing;
}

// Runs `work` on a worker thread while the GUI thread keeps painting; what
// it throws is thrown here.
void runOffGuiThread(const std::function<void()>& work)
{
    // The worker fills this local through a reference capture, which holds because the function
    // does not return before the thread has ended. An exception that left the thread function
    // would end the program, so it is carried over as a pointer.
    std::exception_ptr failure;
    QEventLoop loop;
    QThread* thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Connected before the start so that the signal cannot be missed. The loop belongs to the GUI
    // thread, so quit arrives as a queued call and still ends the loop when the work finishes
    // before exec begins.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // Paint and timer events run, while key and mouse events wait until the loop is over.
    // Otherwise a second click could start the same command again while the first is still
    // running.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal is sent shortly before the thread really ends, and deleting a QThread
    // that still runs aborts the program.
    thread->wait();
    delete thread;
    // Rethrown after the thread is deleted, so a failure leaves nothing behind and the caller can
    // catch the original exception type.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

// Creates the widgets, puts them into the layouts and connects them. gbSettings, settingsLayout
// and dialogLayout are used here, so they must exist before the call.
void CrmLoginDialog::buildOptionGroups()
{
    // Connection profiles and the expander of the settings group.
    cbProfile = new QComboBox(gbSettings);
    cbProfile->setObjectName(QStringLiteral("cbProfile"));
    abfImageProfile = new QToolButton(gbSettings);
    abfImageProfile->setObjectName(QStringLiteral("abfImageProfile"));
    abfImageProfile->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    abfImageProfile->setToolTip(QStringLiteral("Сохранить настройки соединения"));
    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(cbProfile, 1);
    profileRow->addWidget(abfImageProfile);
    settingsLayout->addRow(QStringLiteral("Профайл"), profileRow);
    img = expander(gbSettings, "img");
    settingsLayout->addRow(expanderRow(img));

    gbAutoSave = new QGroupBox(this);
    gbAutoSave->setObjectName(QStringLiteral("gbAutoSave"));
    auto* autoLayout = new QVBoxLayout(gbAutoSave);
    cbCheckAuto = new QCheckBox(QStringLiteral("Автозагрузка"), gbAutoSave);
    cbCheckAuto->setObjectName(QStringLiteral("cbCheckAuto"));
    cbSavePassword = new QCheckBox(QStringLiteral("Запоминать пароль"), gbAutoSave);
    cbSavePassword->setObjectName(QStringLiteral("cbSavePassword"));
    imgAutoSave = expander(gbAutoSave, "imgAutoSave");
    autoLayout->addWidget(cbCheckAuto);
    autoLayout->addWidget(cbSavePassword);
    autoLayout->addLayout(expanderRow(imgAutoSave));

    gbSSH = new QGroupBox(this);
    gbSSH->setObjectName(QStringLiteral("gbSSH"));
    auto* sshLayout = new QHBoxLayout(gbSSH);
    bbSSH = new QPushButton(QStringLiteral("SSH туннель"), gbSSH);
    bbSSH->setObjectName(QStringLiteral("bbSSH"));
    imgSshTunnel = expander(gbSSH, "imgSshTunnel");
    sshLayout->addWidget(bbSSH);
    sshLayout->addStretch();
    sshLayout->addWidget(imgSshTunnel);

    gbRestrict = new QGroupBox(this);
    gbRestrict->setObjectName(QStringLiteral("gbRestrict"));
    auto* restrictLayout = new QHBoxLayout(gbRestrict);
    compactButton = new QPushButton(QStringLiteral("Уменьшить БД"), gbRestrict);
    compactButton->setObjectName(QStringLiteral("BitBtn1"));
    bbReindex = new QPushButton(QStringLiteral("Переиндекс."), gbRestrict);
    bbReindex->setObjectName(QStringLiteral("bbReindex"));
    imgHeight = expander(gbRestrict, "imgHeight");
    imgHeight->setHidden(true);   // until Ctrl+M shows it
    restrictLayout->addWidget(compactButton);
    restrictLayout->addWidget(bbReindex);
    restrictLayout->addStretch();
    restrictLayout->addWidget(imgHeight);

    gbHeight = new QGroupBox(this);
    gbHeight->setObjectName(QStringLiteral("gbHeight"));
    auto* heightLayout = new QHBoxLayout(gbHeight);
    // The check box has no text of its own; the label placed in front of it in the row names it.
    cbHeight = new QCheckBox(gbHeight);
    cbHeight->setObjectName(QStringLiteral("cbHeight"));
    // Shares its slot with imgHeight. It sits inside the group and can be clicked only while the
    // group is open, so here the toggle closes it.
    heightCollapseButton = new QToolButton(gbHeight);
    heightCollapseButton->setObjectName(QStringLiteral("abfImage1"));
    heightCollapseButton->setAutoRaise(true);
    heightCollapseButton->setArrowType(Qt::UpArrow);
    heightLayout->addWidget(new QLabel(QStringLiteral("Высота строк таблиц по умолчанию"), gbHeight));
    heightLayout->addWidget(cbHeight);
    heightLayout->addStretch();
    heightLayout->addWidget(heightCollapseButton);

    // Hidden at the start to agree with the closed expanders. The order of this list is the order
    // of the groups from top to bottom in the dialog.
    for (QGroupBox* g : {gbAutoSave, gbSSH, gbRestrict, gbHeight}) {
        g->setVisible(false);
        dialogLayout->addWidget(g);
    }

    connect(img, &QToolButton::clicked, this, &CrmLoginDialog::imgClick);
    connect(imgAutoSave, &QToolButton::clicked, this, &CrmLoginDialog::imgAutoSaveClick);
    connect(imgSshTunnel, &QToolButton::clicked, this, &CrmLoginDialog::imgSshTunnelClick);
    connect(imgHeight, &QToolButton::clicked, this, &CrmLoginDialog::imgHeightClick);
    connect(heightCollapseButton, &QToolButton::clicked, this, &CrmLoginDialog::imgHeightClick);
    // The check boxes are connected through clicked, which setChecked does not emit. Code can
    // therefore show a state without writing the autostart entry or the setting; with toggled,
    // readAutostart would write back what it has just read.
    connect(cbCheckAuto, &QCheckBox::clicked, this, &CrmLoginDialog::cbCheckAutoClick);
    connect(cbSavePassword, &QCheckBox::clicked, this, &CrmLoginDialog::cbSavePasswordClick);
    connect(bbSSH, &QPushButton::clicked, this, &CrmLoginDialog::bbSSHClick);
    connect(abfImageProfile, &QToolButton::clicked, this, &CrmLoginDialog::abfImageProfileClick);
    // The activated signal comes from a choice by the user, not from changes made in code, so
    // refilling the list in fillProfileList loads no profile.
    connect(cbProfile, &QComboBox::activated, this, &CrmLoginDialog::cbProfileCloseUp);
    connect(compactButton, &QPushButton::clicked, this, &CrmLoginDialog::compactDatabaseClicked);
    connect(bbReindex, &QPushButton::clicked, this, &CrmLoginDialog::bbReindexClick);

    hotKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    hotKey->setObjectName(QStringLiteral("HotKey"));
    hotKey->setContext(Qt::WindowShortcut);
    connect(hotKey, &QShortcut::activated, this, &CrmLoginDialog::hotKeyPressed);
}

// Changes the look of the button and its property; the caller shows or hides the group itself and
// must keep the two in step.
void CrmLoginDialog::setExpander(QToolButton* b, bool open)
{
    b->setProperty("ImageIndex", open ? 1 : 0);
    b->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
}

// ---- Opening and closing the groups.

void CrmLoginDialog::cbSettingsClick()
{
    if (cbSettings->isChecked()) {
        // The box is read anew at each opening, because the autostart entry is a file that can
        // change outside the program.
        readAutostart();
        setExpander(img, false);
        gbSettings->setVisible(true);
        gbRestrict->setVisible(false);
        if (cbServers->count() == 0) {
            // The first item added to an empty combo box becomes the current one and replaces the
            // text in the edit field, so the typed server is kept aside and put back.
            const QString typed = cbServers->currentText();
            cbServers->addItem(computerNameText());
            cbServers->addItem(QStringLiteral("(local)"));
            cbServers->addItems(typedServers());
            cbServers->setEditText(typed);
        }
        // Each server once, sorted, when discovery brought duplicates.
        QStringList items;
        for (int i = 0; i < cbServers->count(); ++i)
            items << cbServers->itemText(i);
        QStringList unique = items;
        unique.sort();
        unique.removeDuplicates();
        // The list is rebuilt only if something was dropped: "PC", "(local)", "PC" shrinks from 3
        // to 2 and becomes "(local)", "PC". A list without duplicates keeps its order. The
        // comparison is case-sensitive, so "Srv" and "srv" both stay.
        if (unique.size() < items.size()) {
            const QString typed = cbServers->currentText();
            cbServers->clear();
            cbServers->addItems(unique);
            cbServers->setEditText(typed);
        }
    } else {
        for (QGroupBox* g : {gbRestrict, gbSSH, gbAutoSave, gbSettings})
            g->setVisible(false);
        // The expander img is not in this list because the opening branch above sets it closed.
        for (QToolButton* b : {imgAutoSave, imgSshTunnel, imgHeight})
            setExpander(b, false);
    }
}

void CrmLoginDialog::imgClick()
{
    // The new state comes from the group and not from "ImageIndex", so the arrow agrees with the
    // group after a click even if other code has reset the expander. The next three handlers work
    // the same way.
    const bool open = !gbAutoSave->isVisible();
    gbAutoSave->setVisible(open);
    setExpander(img, open);
}

void CrmLoginDialog::imgAutoSaveClick()
{
    const bool open = !gbSSH->isVisible();
    gbSSH->setVisible(open);
    setExpander(imgAutoSave, open);
}

void CrmLoginDialog::imgSshTunnelClick()
{
    const bool open = !gbRestrict->isVisible();
    gbRestrict->setVisible(open);
    setExpander(imgSshTunnel, open);
}

void CrmLoginDialog::imgHeightClick()
{
    const bool open = !gbHeight->isVisible();
    gbHeight->setVisible(open);
    setExpander(imgHeight, open);
}

void CrmLoginDialog::hotKeyPressed()
{
    // The row-height group is closed before its expander is switched, so that hiding the expander
    // does not leave the group open beneath it.
    if (gbRestrict->isVisible()) {
        gbHeight->setVisible(false);
        setExpander(imgHeight, false);
    }
    // isHidden tells the button's own flag, whereas isVisible is also false while gbRestrict is
    // closed. Ctrl+M thus switches the expander even when its group cannot be seen, and the result
    // shows once the group opens.
    imgHeight->setHidden(!imgHeight->isHidden());
}

// ---- Authentication, autostart, remembered password.

void CrmLoginDialog::rbNTClick()
{
    // The texts stay in the disabled fields; maintenanceConnect passes an empty user and password
    // while rbNT is checked, so they have no effect there.
    edSQLName->setEnabled(false);
    edSQLPassword->setEnabled(false);
}

void CrmLoginDialog::rbnamePasswordClick()
{
    edSQLName->setEnabled(true);
    edSQLPassword->setEnabled(true);
    Registry reg;
    // Both fields are filled from the stored values whenever this runs, replacing what stood in
    // them. A caller with values of its own must set them afterwards, as loadProfile does.
    edSQLName->setText(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnSize")), Crypt32::settingsTriple()));
    edSQLPassword->setText(remembered::take(reg, QStringLiteral("klfReturnWidth"), 0, remembered::sqlPasswordKey(),
                                            remembered::switchedOn()));
}

QString CrmLoginDialog::autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/tarvix-crm.desktop");
}

bool CrmLoginDialog::readAutostartEntry()
{
    // The presence of the file is the whole answer; its contents are not looked at.
    return QFile::exists(autostartFile());
}

void CrmLoginDialog::setAutostart(bool on)
{
    const QString file = autostartFile();
    if (!on) {
        QFile::remove(file);
        return;
    }
    // The autostart folder may not exist yet for this user, and QSaveFile does not create folders.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;   // nothing written, nothing shown
    // The program's path is quoted as the desktop entry format wants it.
    QString exec = QCoreApplication::applicationFilePath();
    // Backslashes come first. A quote in the path turns into a backslash and a quote; if quotes
    // were replaced earlier, the backslash just added would itself be doubled.
    exec.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    exec.replace(QLatin1Char('`'), QLatin1String("\\`")).replace(QLatin1Char('$'), QLatin1String("\\$"));
    // The text goes to a temporary file that commit renames into place, so a failed write leaves
    // an earlier entry as it was.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tarvix CRM\nExec=\"%1\"\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(exec);
    f.write(entry.toUtf8());
    f.commit();
}

void CrmLoginDialog::readAutostart()
{
    cbCheckAuto->setChecked(readAutostartEntry());   // showing it writes nothing
}

void CrmLoginDialog::cbCheckAutoClick()
{
    setAutostart(cbCheckAuto->isChecked());
}

void CrmLoginDialog::setSavePassword(bool on)
{
    Registry(QStringLiteral("frmPassword")).writeString(QStringLiteral("SavePassword"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void CrmLoginDialog::cbSavePasswordClick()
{
    setSavePassword(cbSavePassword->isChecked());
}

void CrmLoginDialog::bbSSHClick()
{
    if (!shared::funcRegisterChilkatDll())
        return;
    SshTunnelDialog* ssh = SshTunnelDialog::instance();
    if (!ssh)
        ssh = new SshTunnelDialog;
    ssh->exec();
}

QString CrmLoginDialog::computerNameText()
{
    return QSysInfo::machineHostName();
}

// ---- Connection profiles.

QString CrmLoginDialog::profileFolder()
{
    return sshsettings::configFolder();
}

void CrmLoginDialog::fillProfileList()
{
    cbProfile->clear();
    // The blank entry in front becomes the current one after a refill, which stands for no profile
    // chosen; cbProfileCloseUp ignores it.
    cbProfile->addItem(QString());
    const QStringList names = QDir(profileFolder()).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (QString name : names) {
        if (!name.contains(QLatin1String(".prof")))
            continue;
        // "office.prof" is listed as "office", and cbProfileCloseUp adds the suffix again to find
        // the file.
        cbProfile->addItem(name.remove(QLatin1String(".prof")));
    }
}

void CrmLoginDialog::cbProfileCloseUp()
{
    const QString chosen = cbProfile->currentText();
    if (!chosen.isEmpty())
        loadProfile(profileFolder() + QLatin1Char('/') + chosen + QStringLiteral(".prof"));
}

void CrmLoginDialog::loadProfile(const QString& fileName)
{
    // A missing file or key is not reported: the text fields become empty and the flags take the
    // defaults given below.
    const QHash<QString, QString> k = readProfileSection(fileName, QStringLiteral("Authentification"));
    auto text = [&k](const char* key) { return k.value(QString::fromLatin1(key).toLower()); };
    edName->setText(text("Name"));
    edPassword->setText(profilePassword(text("PWD")));
    cbServers->setEditText(text("SERVER"));
    edBase->setText(text("BASE"));

    // A box whose state changes runs its click handler.
    auto apply = [](QAbstractButton* box, bool state, const std::function<void()>& clicked) {
        // A box already in the wanted state is left alone, so its handler does not rewrite files
        // or settings for nothing. setChecked emits no clicked signal, which is why the handler is
        // called by hand.
        if (box->isChecked() == state)
            return;
        box->setChecked(state);
        clicked();
    };
    // Without an "NT" key rbNT is chosen. When both keys are on, "MSSQL" is applied later and
    // wins; when both are 0, the current choice stays.
    if (profileBool(k, "NT", true))
        apply(rbNT, true, [this] { rbNTClick(); });
    if (profileBool(k, "MSSQL", false))
        apply(rbnamePassword, true, [this] { rbnamePasswordClick(); });
    // These two handlers do store things: loading a profile that changes a box also creates or
    // removes the autostart entry, or writes the "SavePassword" setting.
    apply(cbCheckAuto, profileBool(k, "AutoLoad", false), [this] { cbCheckAutoClick(); });
    apply(cbSavePassword, profileBool(k, "SavePWD", false), [this] { cbSavePasswordClick(); });

    // Must come after the radio buttons, because rbnamePasswordClick fills the same two fields
    // from the stored values and would overwrite those of the profile.
    edSQLName->setText(text("SqlName"));
    edSQLPassword->setText(profilePassword(text("SqlPWD")));
}

bool CrmLoginDialog::saveProfile(const QString& chosen)
{
    QFileInfo info(chosen);
    QString name = info.fileName();
    if (!name.contains(QLatin1String(".prof")))
        name += QStringLiteral(".prof");
    // Quotes are dropped from the name, so my "shop" is saved as my shop.prof.
    name.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    const QString fileName = info.absolutePath() + QLatin1Char('/') + name;
    // Asked about the final name, after the suffix and the quotes were dealt with. The file dialog
    // saw the name as typed, which can be a different file.
    if (QFile::exists(fileName)
        && askUser(QStringLiteral("Профайл с таким именем уже существует. Заменить существующий профайл?"),
                          MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Заменить"))
               != Answer::Yes)
        return false;

    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    QString text = QStringLiteral("[Authentification]\n");
    auto line = [&text](const char* key, const QString& value) {
        text += QString::fromLatin1(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("Name", edName->text());
    line("PWD", profileCodes(edPassword->text()));
    line("SERVER", cbServers->currentText());
    line("BASE", edBase->text());
    line("NT", flag(rbNT->isChecked()));
    line("MSSQL", flag(rbnamePassword->isChecked()));
    line("AutoLoad", flag(cbCheckAuto->isChecked()));
    line("SavePWD", flag(cbSavePassword->isChecked()));
    line("SqlName", edSQLName->text());
    // With rbNT checked the SQL password is left out of the file, though the SQL name is still
    // written.
    line("SqlPWD", rbNT->isChecked() ? QString() : profileCodes(edSQLPassword->text()));
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        shared::showMessage(QStringLiteral("Не удалось записать профайл:\r") + fileName);
        return false;
    }
    f.write(text.toUtf8());
    // The profile carries scrambled passwords: its owner alone reads it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The rename happens here, so the file appears under its final name with the narrowed
    // permissions already set.
    f.commit();
    // The refill puts a new profile into the list if it was saved in profileFolder, and it returns
    // the selection to the blank entry.
    fillProfileList();
    return true;
}

void CrmLoginDialog::abfImageProfileClick()
{
    // The folder may be missing before the first profile is saved, and the dialog is to open in
    // it.
    QDir().mkpath(profileFolder());
    QFileDialog dialog(this, QStringLiteral("Сохранить профайл как..."), profileFolder(), QStringLiteral("prof (*.prof)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveProfile(dialog.selectedFiles().constFirst());
}

// ---- Row heights.

void CrmLoginDialog::resetDefaultRowHeights()
{
    // Pending values go to the file first, because the removal below works through a separate
    // QSettings object on the same file.
    Registry().sync();
    QSettings store(Registry::filePath(), QSettings::IniFormat);
    // childGroups returns a list of its own, so removing keys does not disturb the loop. Removing
    // a key that a group does not have changes nothing.
    for (const QString& group : store.childGroups())
        store.remove(group + QStringLiteral("/DefaultRowHeight"));
    // Groups under "NewPages" lie one level deeper, out of reach of the loop above. Inside
    // beginGroup the names are relative, so the key removed is NewPages/<group>/DefaultRowHeight.
    store.beginGroup(QStringLiteral("NewPages"));
    for (const QString& group : store.childGroups())
        store.remove(group + QStringLiteral("/DefaultRowHeight"));
    store.endGroup();
    store.sync();
}

// ---- Database maintenance.

bool CrmLoginDialog::maintenanceConnect()
{
    // The fields are written to the settings before the connection is tried, so a failed attempt
    // still leaves the new server and database there, and the window caption changed.
    Registry reg;
    if (dataBasePrefix.isEmpty())
        dataBasePrefix = QStringLiteral("CRM");
    reg.writeString(QStringLiteral("SQL_Server"), cbServers->currentText().trimmed());
    if (edBase->text().trimmed().isEmpty())
        edBase->setText(QStringLiteral("systemhome"));
    reg.writeString(QStringLiteral("DataBase"), dataBasePrefix + edBase->text().trimmed());
    reg.writeString(QStringLiteral("Initial_Catalog"), dataBasePrefix + edBase->text().trimmed());
    reg.writeBool(QStringLiteral("klfReturnAlign"), rbNT->isChecked());
    if (!rbNT->isChecked())
        keepSignIn(reg, cbSavePassword->isChecked());
    if (!reg.valueExists(QStringLiteral("Visible_RightPanel")))
        reg.writeBool(QStringLiteral("Visible_RightPanel"), false);

    // Cuts the prefix off again: "CRMsystemhome" gives "systemhome", and the prefix is put back
    // for params.database. The fixed 3 requires dataBasePrefix to be three characters long.
    const QString dbName = reg.readString(QStringLiteral("Initial_Catalog")).trimmed().mid(3);
    const QString serverName = reg.readString(QStringLiteral("SQL_Server")).trimmed();
    currentServer = serverName;
    m_main->setWindowTitle(sessionCaption(QStringLiteral("Tarvix CRM"), serverName, dbName, edName->text()));
    db::Connection& conn = m_main->mainADOConnection;
    conn.close();
    try {
        db::ConnectParams params = login::serverParamsShowingProgress(serverName);
        params.database = dataBasePrefix + dbName;
        params.user = rbNT->isChecked() ? QString() : edSQLName->text().trimmed();
        params.password = rbNT->isChecked() ? QString() : edSQLPassword->text().trimmed();
        // The first opening is a trial with a short limit, so a server that does not answer is
        // reported after about 10 seconds. The connection is then opened again with 60, and those
        // are the parameters it keeps.
        params.connectTimeoutSec = 10;
        conn.open(params);
        conn.close();
        params.connectTimeoutSec = 60;
        conn.open(params);
    } catch (const db::DbError& e) {
        // The log gets the real cause; the user sees the same text whether the server, the
        // database or the sign-in failed.
        qCWarning(lcShell) << "maintenance connection:" << e.message();
        shared::showMessage(strsNoFindServer);
        return false;
    }
    return true;
}

void CrmLoginDialog::compactDatabaseClicked()
{
    if (!maintenanceConnect())
        return;
    // Compacting rewrites every table of the database in place; no row is
    // lost. VACUUM cannot run inside a transaction block, so it runs on a
    // connection of its own in autocommit. The tables the server's databases
    // share (logins, the list of databases) are not the company's: a bare
    // VACUUM FULL by a superuser would rewrite them too, and while it waits
    // for them no one could connect to any database of the server.
    const db::ConnectParams params = m_main->mainADOConnection.params();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The parameters are captured by value and the connection is created inside the worker, so
        // the main window's connection is not used from two threads.
        runOffGuiThread([params] {
            db::Connection c;
            c.open(params);
            db::Query tables(c, QStringLiteral("select string_agg(format('%I.%I', n.nspname, t.relname), ', ' "
                                               "order by n.nspname, t.relname) as list "
                                               "from pg_class t join pg_namespace n on n.oid = t.relnamespace "
                                               "where t.relkind in ('r', 'm') and not t.relisshared "
                                               "and n.nspname not like 'pg\\_temp%' and n.nspname not like 'pg\\_toast%'"));
            tables.open();
            const QString list = tables.fieldByName(QStringLiteral("list")).toString();
            // With no tables string_agg gives null, which reads as an empty text. The check
            // matters because VACUUM FULL without a list would take in the whole database, shared
            // tables included.
            if (!list.isEmpty())
                c.exec(QStringLiteral("VACUUM FULL ") + list);
        });
    } catch (const db::DbError& e) {
        // Override cursors are stacked, so each path restores exactly once, and does so before the
        // message box opens; otherwise the box would show the wait cursor.
        QApplication::restoreOverrideCursor();
        qCWarning(lcShell) << "compacting:" << e.message();
        shared::showMessage(strsNoRestrictServer);
        return;
    }
    QApplication::restoreOverrideCursor();
    shared::showMessage(strsRestrictServer);
}

void CrmLoginDialog::bbReindexClick()
{
    if (!maintenanceConnect())
        return;
    const db::ConnectParams params = m_main->mainADOConnection.params();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        runOffGuiThread([params] {
            db::Connection c;
            c.open(params);
            // Restricted to the schema public, unlike compacting, which also covers the other
            // schemas.
            db::Query tables(c, QStringLiteral("select schemaname, tablename from pg_tables "
                                               "where schemaname = 'public' order by tablename"));
            tables.open();
            // Each table is a statement of its own. The first failure throws and ends the loop;
            // tables already done stay reindexed. Both parts of the name are quoted, as a name
            // with capitals would otherwise be folded to lower case.
            for (tables.first(); !tables.eof(); tables.next())
                c.exec(QStringLiteral("REINDEX TABLE ")
                       + db::Connection::quoteIdent(tables.fieldByName(QStringLiteral("schemaname")).toString())
                       + QLatin1Char('.')
                       + db::Connection::quoteIdent(tables.fieldByName(QStringLiteral("tablename")).toString()));
        });
    } catch (const db::DbError& e) {
        // The exception was carried over from the worker by runOffGuiThread, so this runs on the
        // GUI thread and may open a message box.
        QApplication::restoreOverrideCursor();
        qCWarning(lcShell) << "reindexing:" << e.message();
        shared::showMessage(QStringLiteral("Reindex non-succesfull."));
        return;
    }
    QApplication::restoreOverrideCursor();
    shared::showMessage(QStringLiteral("Reindex succesfull."));
}
