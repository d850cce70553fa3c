/*
 * Reads, edits and stores the mail set-up: the user's POP3 and SMTP accounts, the checking
 * frequency, the ticked mail clients and, for an administrator, the mail flags of the users. The
 * functions in namespace mail work on the database; the dialog fills its widgets from them in
 * prepareOnShow, gathers the widgets again in fields and hands the result to
 * saveMailClientSettings when the user confirms. The administration rows are held in m_admin and
 * take part in the save only once they have been loaded. The import of letter files and the upkeep
 * of the letter store act at once and do not wait for a save.
 */
#include "mail/MailClientSettingsDialog.h"

#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/MailStoreMaintenance.h"
#include "mail/LetterSearchWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QShowEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mail {

// Blanks count as empty, so an account made of spaces is treated as none, and saving removes its
// row instead of updating it.
bool MailAccountFields::allEmpty() const
{
    return userName.trimmed().isEmpty() && password.trimmed().isEmpty() && host.trimmed().isEmpty()
        && port.trimmed().isEmpty();
}

// Flips one flag and then brings related flags into line. Switching on Alarm, OnlyUserCard or
// NoSort also switches on pop3, and ShowOnlyHint switches on both pop3 and alarm; switching one of
// these four off changes nothing else. From a row with all flags off, one click on ShowOnlyHint
// therefore leaves three flags on. Smtp stands apart from the rest.
void toggleMailFlag(UserMailFlags& row, MailFlagColumn column)
{
    switch (column) {
    case MailFlagColumn::Smtp:
        row.smtp = !row.smtp;
        break;
    case MailFlagColumn::Pop3:
        row.pop3 = !row.pop3;
        // A user newly set to receive starts with onlyUserCard on; a click on that column can lift
        // it afterwards without stopping the receiving.
        if (row.pop3) {
            row.onlyUserCard = true;
        } else {
            row.alarm = false;
            row.onlyUserCard = false;
            row.noSort = false;
        }
        break;
    case MailFlagColumn::Alarm:
        row.alarm = !row.alarm;
        if (row.alarm)
            row.pop3 = true;
        break;
    case MailFlagColumn::ShowOnlyHint:
        row.showOnlyHint = !row.showOnlyHint;
        if (row.showOnlyHint)
            row.pop3 = row.alarm = true;
        break;
    case MailFlagColumn::OnlyUserCard:
        row.onlyUserCard = !row.onlyUserCard;
        if (row.onlyUserCard)
            row.pop3 = true;
        break;
    case MailFlagColumn::NoSort:
        row.noSort = !row.noSort;
        if (row.noSort)
            row.pop3 = true;
        break;
    }
}

// Stores the result of SELECT_USER_MAIL_SETTINGS() in a temporary table and reads the rows from
// there in id_user order. A flag is on only when its column is exactly 1.
QList<UserMailFlags> readUserMailFlags(db::Connection& conn)
{
    // A temporary table outlives the call, so a second call on the same connection would fail at
    // the create without this drop. The pg_temp prefix keeps the drop away from a permanent table
    // of the same name.
    conn.exec(QStringLiteral("drop table if exists pg_temp.MyPop3Settings"));
    conn.exec(QStringLiteral("create temporary table MyPop3Settings as select * from SELECT_USER_MAIL_SETTINGS()"));
    db::Query q(conn, QStringLiteral("select * from MyPop3Settings order by id_user"));
    q.open();
    QList<UserMailFlags> rows;
    for (; !q.eof(); q.next()) {
        UserMailFlags r;
        r.idUser = q.fieldByName(QStringLiteral("id_user")).toInt();
        r.userName = q.fieldByName(QStringLiteral("UserName")).toString();
        r.pop3 = q.fieldByName(QStringLiteral("bitUser")).toInt() == 1;
        r.smtp = q.fieldByName(QStringLiteral("bitUserSmtp")).toInt() == 1;
        r.alarm = q.fieldByName(QStringLiteral("bitAlarm")).toInt() == 1;
        r.onlyUserCard = q.fieldByName(QStringLiteral("bitOnlyUserCard")).toInt() == 1;
        r.noSort = q.fieldByName(QStringLiteral("bitNoSort")).toInt() == 1;
        r.showOnlyHint = q.fieldByName(QStringLiteral("bitShowOnlyHint")).toInt() == 1;
        rows << r;
    }
    return rows;
}

// Counts the switched-on accounts in both tables without a user filter, so one POP3 or SMTP
// account in use is enough, whoever owns it. The outer select has no from clause and so yields
// exactly one row, which is why there is no check for an empty result.
bool anyoneUsesProgramMail(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral(
        "select (select count(*) from CONSTANTS_POP3 where UsePop3 = 1) "
        "     + (select count(*) from CONSTANTS_SMTP where UseSmtp = 1) as n"));
    q.open();
    return q.fieldByName(QStringLiteral("n")).toLongLong() > 0;
}

// Takes the user's first row (lowest id) from each account table and the frequency from POP3_BYTE.
// A table without a row leaves its fields at their initial values and is no error. The client
// choices, localClients and clientInProgram, are not filled in here.
MailClientSettings readMailClientSettings(db::Connection& conn, int idUser)
{
    MailClientSettings s;
    // Serves both account tables: %1 puts the table name into the MailPassword argument and into
    // the from clause, and %2 adds the two columns that are read for POP3 only.
    auto account = [&](const char* table, MailAccountFields& f, bool pop3) {
        // The password only through MailPassword: the user role reads no
        // password column.
        db::Query q(conn, QStringLiteral("select UserName, MailPassword('%1', id_user) as Password, Host, Port%2 "
                                         "from %1 where id_user = :@id order by id")
                              .arg(QLatin1String(table), pop3 ? QStringLiteral(", PATH, DeletePost") : QString()));
        q.bind(QStringLiteral("id"), idUser).open();
        if (q.isEmpty())
            return;
        f.userName = q.fieldByName(QStringLiteral("UserName")).toString();
        f.password = shared::decodeMailPassword(q.fieldByName(QStringLiteral("Password")).toString());
        f.host = q.fieldByName(QStringLiteral("Host")).toString();
        f.port = q.fieldByName(QStringLiteral("Port")).toString();
        if (pop3) {
            s.path = q.fieldByName(QStringLiteral("PATH")).toString();
            s.deletePost = q.fieldByName(QStringLiteral("DeletePost")).toInt() == 1;
        }
    };
    account("CONSTANTS_POP3", s.pop3, true);
    account("CONSTANTS_SMTP", s.smtp, false);
    // There is no user filter here: the frequency is one setting shared by everyone.
    db::Query b(conn, QStringLiteral("select CheckPop3, MinPop3 from POP3_BYTE order by id limit 1"));
    b.open();
    if (!b.isEmpty()) {
        s.checkPop3 = b.fieldByName(QStringLiteral("CheckPop3")).toInt() == 1;
        s.minPop3 = b.fieldByName(QStringLiteral("MinPop3")).toInt();
    }
    return s;
}

namespace {

// The id of the user's first row of a mail account table, made when missing.
qint64 accountRowId(db::Connection& conn, const char* table, int idUser)
{
    db::Query q(conn, QStringLiteral("select id from %1 where id_user = :@id order by id limit 1").arg(QLatin1String(table)));
    q.bind(QStringLiteral("id"), idUser).open();
    if (!q.isEmpty())
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    // The returning clause gives the new id in the same statement, so no second lookup is needed.
    db::Query ins(conn, QStringLiteral("insert into %1 (id_user) values (:@id) returning id").arg(QLatin1String(table)));
    ins.bind(QStringLiteral("id"), idUser).open();
    return ins.fieldByName(QStringLiteral("id")).toLongLong();
}

} // namespace

// Writes all the settings in one transaction whose commit is the last statement, so an exception
// on the way leaves nothing committed. A null admin means that the administration rows were not
// loaded, and the steps for them are skipped. Otherwise the caller's list may be changed in place
// before it is stored.
void saveMailClientSettings(db::Connection& conn, int idUser, const MailClientSettings& s, QList<UserMailFlags>* admin)
{
    db::Transaction tx(conn);
    // A ticked client is inserted only when its row is missing, so saving twice makes no
    // duplicate; for an unticked one the delete may match nothing, which is fine.
    for (const auto& [client, checked] : s.localClients) {
        db::Query q(conn, checked
            ? QStringLiteral("insert into POST_CLIENT (id_user, CLIENT) select :@id, :@c where not exists "
                             "(select 1 from POST_CLIENT where id_user = :@id and CLIENT = :@c)")
            : QStringLiteral("delete from POST_CLIENT where id_user = :@id and CLIENT = :@c"));
        q.bind(QStringLiteral("id"), idUser).bind(QStringLiteral("c"), client).execSQL();
    }
    // Unticking the program's own client switches receiving and sending off in each loaded row.
    // This has to come before the loop further down that stores those rows.
    if (!s.clientInProgram && admin)
        for (UserMailFlags& r : *admin)
            r.pop3 = r.smtp = false;

    // The row goes only when the path is blank too: the store folder setting is kept in the same
    // row and would be lost with it.
    if (s.pop3.allEmpty() && s.path.trimmed().isEmpty()) {
        db::Query q(conn, QStringLiteral("delete from CONSTANTS_POP3 where id_user = :@id"));
        q.bind(QStringLiteral("id"), idUser).execSQL();
    } else {
        // Called for its side effect: without a row the update below would match nothing and the
        // entries would vanish without an error. The returned id is not needed, since the update
        // goes by id_user.
        accountRowId(conn, "CONSTANTS_POP3", idUser);
        // UsePop3 is not among the columns set, so this statement does not change whether the user
        // receives mail in the program. That is left to the administration rows and to
        // enableProgramMail.
        db::Query q(conn, QStringLiteral(
            "update CONSTANTS_POP3 set UserName = :@u, Host = :@h, Port = :@p, PATH = :@path, Password = :@pw, "
            "Alarm = 0, OnlyCurrentUser = 0, WithAll = 0, DeletePost = :@del where id_user = :@id"));
        q.bind(QStringLiteral("u"), s.pop3.userName.trimmed()).bind(QStringLiteral("h"), s.pop3.host.trimmed())
            .bind(QStringLiteral("p"), s.pop3.port.trimmed()).bind(QStringLiteral("path"), s.path.trimmed())
            .bind(QStringLiteral("pw"), shared::encodeMailPassword(s.pop3.password.trimmed()))
            .bind(QStringLiteral("del"), s.deletePost ? 1 : 0).bind(QStringLiteral("id"), idUser).execSQL();
    }
    // The running program takes over the new store folder at once, from the same trimmed path that
    // goes into the row.
    if (shared::Module* module = shared::Module::instance())
        module->pop3FolderName = letterStoreFolder(s.path.trimmed());

    if (admin) {
        // Each call carries the row's own id and flags, together with the servers, names,
        // passwords and path from the dialog, which are the same for every row.
        for (const UserMailFlags& r : *admin) {
            db::Query q(conn, QStringLiteral(
                "select SAVE_USER_MAIL_SETTINGS(:@id, :@su, :@spw, :@sh, :@sp, :@usesmtp, :@pu, :@ppw, :@ph, :@pp, "
                ":@path, :@del, :@usepop3, :@alarm, :@only, :@all, :@hint)"));
            q.bind(QStringLiteral("id"), r.idUser)
                .bind(QStringLiteral("su"), s.smtp.userName).bind(QStringLiteral("sh"), s.smtp.host)
                .bind(QStringLiteral("sp"), s.smtp.port)
                .bind(QStringLiteral("spw"), shared::encodeMailPassword(s.smtp.password.trimmed()))
                .bind(QStringLiteral("usesmtp"), r.smtp ? 1 : 0)
                .bind(QStringLiteral("pu"), s.pop3.userName).bind(QStringLiteral("ph"), s.pop3.host)
                .bind(QStringLiteral("pp"), s.pop3.port)
                .bind(QStringLiteral("ppw"), shared::encodeMailPassword(s.pop3.password.trimmed()))
                .bind(QStringLiteral("path"), s.path).bind(QStringLiteral("del"), s.deletePost ? 1 : 0)
                .bind(QStringLiteral("usepop3"), r.pop3 ? 1 : 0).bind(QStringLiteral("alarm"), r.alarm ? 1 : 0)
                .bind(QStringLiteral("only"), r.onlyUserCard ? 1 : 0).bind(QStringLiteral("all"), r.noSort ? 1 : 0)
                .bind(QStringLiteral("hint"), r.showOnlyHint ? 1 : 0)
                .open();
        }
    }

    // No folder is kept in this table, so blank account fields alone decide that the row goes.
    // Otherwise the steps are those of POP3: make sure there is a row, then update it. UseSmtp is
    // left as it stands.
    if (s.smtp.allEmpty()) {
        db::Query q(conn, QStringLiteral("delete from CONSTANTS_SMTP where id_user = :@id"));
        q.bind(QStringLiteral("id"), idUser).execSQL();
    } else {
        accountRowId(conn, "CONSTANTS_SMTP", idUser);
        db::Query q(conn, QStringLiteral(
            "update CONSTANTS_SMTP set UserName = :@u, Host = :@h, Port = :@p, Password = :@pw where id_user = :@id"));
        q.bind(QStringLiteral("u"), s.smtp.userName.trimmed()).bind(QStringLiteral("h"), s.smtp.host.trimmed())
            .bind(QStringLiteral("p"), s.smtp.port.trimmed())
            .bind(QStringLiteral("pw"), shared::encodeMailPassword(s.smtp.password.trimmed()))
            .bind(QStringLiteral("id"), idUser).execSQL();
    }

    // "Клиент в программе" is shown checked while someone's accounts are
    // used in the program: the user's own are when nobody's are, so that the
    // choice holds at the next opening.
    if (s.clientInProgram && !anyoneUsesProgramMail(conn))
        enableProgramMail(conn, idUser);

    // Makes a row when the table is empty, since the update after it would otherwise change
    // nothing. That update has no where clause, so the frequency holds for the whole program.
    conn.exec(QStringLiteral("insert into POP3_BYTE (BytePop3) select 0 where not exists (select 1 from POP3_BYTE)"));
    db::Query b(conn, QStringLiteral("update POP3_BYTE set CheckPop3 = :@c, MinPop3 = :@m"));
    b.bind(QStringLiteral("c"), s.checkPop3 ? 1 : 0).bind(QStringLiteral("m"), s.minPop3).execSQL();
    tx.commit();
}

} // namespace mail

namespace {

struct FlagColumn {
    const char* caption;
    mail::MailFlagColumn column;
};
// Sets the order of the flag columns in the grid. Column 0 holds the user's name, so entry i
// stands in column i + 1: POP3 is entry 1 and appears in column 2. The headers, the cells and the
// click handler all index this table, so a new flag needs an entry here as well as a case in
// flagOf and in toggleMailFlag.
const FlagColumn kFlagColumns[] = {
    {"SMTP", mail::MailFlagColumn::Smtp},
    {"POP3", mail::MailFlagColumn::Pop3},
    {"Оповещения", mail::MailFlagColumn::Alarm},
    {"Только хинт", mail::MailFlagColumn::ShowOnlyHint},
    {"Только свои карточки", mail::MailFlagColumn::OnlyUserCard},
    {"Неотсортированные", mail::MailFlagColumn::NoSort},
};

// The reading counterpart of toggleMailFlag; a column without a case here would be shown as off.
bool flagOf(const mail::UserMailFlags& r, mail::MailFlagColumn c)
{
    switch (c) {
    case mail::MailFlagColumn::Smtp: return r.smtp;
    case mail::MailFlagColumn::Pop3: return r.pop3;
    case mail::MailFlagColumn::Alarm: return r.alarm;
    case mail::MailFlagColumn::ShowOnlyHint: return r.showOnlyHint;
    case mail::MailFlagColumn::OnlyUserCard: return r.onlyUserCard;
    case mail::MailFlagColumn::NoSort: return r.noSort;
    }
    return false;
}

QLineEdit* settingEdit(const char* name, QWidget* parent, bool masked = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

// Lets the user pick a folder and strips quote characters of both kinds from its path. The result
// is empty when he cancels, and the callers then leave their edit as it was.
QString chooseFolder(QWidget* parent)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("Выбор папки"));
    return QString(chosen).remove(QLatin1Char('"')).remove(QLatin1Char('\''));
}

} // namespace

// Builds and connects the widgets and reads the remembered window place, but loads no mail
// settings; prepareOnShow does that.
MailClientSettingsDialog::MailClientSettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmPostCustomers"));
    setWindowTitle(QStringLiteral("Почтовый клиент"));
    auto* layout = new QVBoxLayout(this);
    // The client list above, the settings below; the settings keep their
    // height when the window is resized.
    splSettings = new QSplitter(Qt::Vertical, this);
    splSettings->setObjectName(QStringLiteral("splSettings"));
    splSettings->setChildrenCollapsible(false);
    checkListBox = new QListWidget(splSettings);
    checkListBox->setObjectName(QStringLiteral("CheckListBox"));
    pageControl = new QTabWidget(splSettings);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    splSettings->setStretchFactor(0, 1);
    splSettings->setStretchFactor(1, 0);
    layout->addWidget(splSettings, 1);

    // Builds one account page and gives its edits back through the reference parameters, so both
    // pages share one layout. The prefix goes into the object names: "Pop3" gives edPop3Host,
    // "Smtp" gives edSmtpHost. The form is returned so that the caller can add rows, as is done
    // for the SMTP copy button.
    auto accountTab = [&](const QString& title, const QString& group, QLineEdit*& host, QLineEdit*& port,
                          QLineEdit*& user, QLineEdit*& password, const char* prefix) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        form->addRow(new QLabel(group, page));
        const QByteArray p(prefix);
        // The joined name is a temporary that lives until the end of the statement; that is
        // enough, because settingEdit copies it into the widget's object name.
        host = settingEdit(("ed" + p + "Host").constData(), page);
        port = settingEdit(("ed" + p + "Port").constData(), page);
        user = settingEdit(("ed" + p + "User").constData(), page);
        password = settingEdit(("ed" + p + "Password").constData(), page, true);
        form->addRow(QStringLiteral("Хост"), host);
        form->addRow(QStringLiteral("Порт"), port);
        form->addRow(QStringLiteral("Имя пользователя"), user);
        form->addRow(QStringLiteral("Пароль"), password);
        pageControl->addTab(page, title);
        return form;
    };
    accountTab(QStringLiteral("POP3"), QStringLiteral("Получать через POP3"), edPop3Host, edPop3Port, edPop3User,
               edPop3Password, "Pop3");
    QFormLayout* smtpForm = accountTab(QStringLiteral("SMTP"), QStringLiteral("Отправлять через SMTP"), edSmtpHost,
                                       edSmtpPort, edSmtpUser, edSmtpPassword, "Smtp");
    auto* bbCopy = new QPushButton(QStringLiteral("<<"), this);
    bbCopy->setObjectName(QStringLiteral("bbCopyPop3"));
    bbCopy->setToolTip(QStringLiteral("Копировать настройки из POP3"));
    smtpForm->addRow(bbCopy);

    auto* options = new QWidget;
    auto* optForm = new QFormLayout(options);
    cbCheckPop3 = new QCheckBox(QStringLiteral("Проверять POP3 с частотой (мин)"), options);
    cbCheckPop3->setObjectName(QStringLiteral("cbCheckPop3"));
    seMinPop3 = new QSpinBox(options);
    seMinPop3->setObjectName(QStringLiteral("seMinPop3"));
    seMinPop3->setRange(0, 100000);
    optForm->addRow(cbCheckPop3, seMinPop3);
    cbDeletePost = new QCheckBox(QStringLiteral("Удалять после получения"), options);
    cbDeletePost->setObjectName(QStringLiteral("cbDeletePost"));
    optForm->addRow(cbDeletePost);
    edPath = settingEdit("edPath", options);
    auto* bbPath = new QPushButton(QStringLiteral("..."), options);
    bbPath->setObjectName(QStringLiteral("bbPath"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edPath, 1);
    pathRow->addWidget(bbPath);
    optForm->addRow(QStringLiteral("Папка для писем POP3"), pathRow);
    pageControl->addTab(options, QStringLiteral("Опции"));

    // One column for the name and one for each entry of kFlagColumns, 1 + 6 = 7 in all. The table
    // is created without a parent; addTab gives it one.
    gridSetting = new QTableWidget(0, 1 + int(std::size(kFlagColumns)));
    gridSetting->setObjectName(QStringLiteral("gridSetting"));
    QStringList headers{QStringLiteral("Имя")};
    for (const auto& c : kFlagColumns)
        headers << QString::fromUtf8(c.caption);
    gridSetting->setHorizontalHeaderLabels(headers);
    gridSetting->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pageControl->addTab(gridSetting, QStringLiteral("Администрирование"));

    auto* load = new QWidget;
    auto* loadLayout = new QVBoxLayout(load);
    edLoadPath = settingEdit("edLoadPath", load);
    auto* bbLoadPath = new QPushButton(QStringLiteral("..."), load);
    auto* loadRow = new QHBoxLayout;
    loadRow->addWidget(edLoadPath, 1);
    loadRow->addWidget(bbLoadPath);
    loadLayout->addLayout(loadRow);
    auto* bbLoad = new QPushButton(QStringLiteral("Загрузить"), load);
    bbLoad->setObjectName(QStringLiteral("bbLoad"));
    loadLayout->addWidget(bbLoad);
    lblStatus = new QLabel(load);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->hide();
    loadLayout->addWidget(lblStatus);
    loadLayout->addStretch();
    pageControl->addTab(load, QStringLiteral("Закачка EML-файлов"));

    auto* service = new QWidget;
    auto* serviceLayout = new QVBoxLayout(service);
    serviceLayout->addWidget(new QLabel(QStringLiteral("Файлы POP3 находятся в папке:"), service));
    lblStoreFolder = new QLabel(service);
    lblStoreFolder->setObjectName(QStringLiteral("lblStoreFolder"));
    serviceLayout->addWidget(lblStoreFolder);
    bbMark = new QPushButton(QStringLiteral("Пометить на удаление"), service);
    bbMark->setObjectName(QStringLiteral("bbMark"));
    bbDeleteMarked = new QPushButton(QStringLiteral("Удалить отмеченные"), service);
    bbDeleteMarked->setObjectName(QStringLiteral("bRepairFile"));
    pbMark = new QProgressBar(service);
    pbMark->hide();
    serviceLayout->addWidget(bbMark);
    serviceLayout->addWidget(bbDeleteMarked);
    serviceLayout->addWidget(pbMark);
    serviceLayout->addStretch();
    pageControl->addTab(service, QStringLiteral("Обслуживание POP3"));

    auto* bottom = new QHBoxLayout;
    auto* bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    auto* bbNo = new QPushButton(QStringLiteral("Отмена"), this);
    bbNo->setObjectName(QStringLiteral("bbNo"));
    bottom->addStretch();
    bottom->addWidget(bbYes);
    bottom->addWidget(bbNo);
    layout->addLayout(bottom);

    // The signal comes for each item of the list, but only row 0, the program's own client,
    // decides whether the settings area is shown. The ticks of the other rows are simply read when
    // saving.
    connect(checkListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (checkListBox->row(item) == 0)
            checkListBoxClickCheck();
    });
    connect(bbCopy, &QPushButton::clicked, this, &MailClientSettingsDialog::bbCopyPop3Click);
    connect(bbPath, &QPushButton::clicked, this, [this] {
        const QString f = chooseFolder(this);
        if (!f.isEmpty())
            edPath->setText(f);
    });
    connect(bbLoadPath, &QPushButton::clicked, this, [this] {
        const QString f = chooseFolder(this);
        if (!f.isEmpty())
            edLoadPath->setText(f);
    });
    // The administration rows are fetched on the first visit to their page, unless prepareOnShow
    // has loaded them already, and then kept, so that unsaved clicks survive a change of tab.
    connect(pageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (pageControl->widget(index) == gridSetting && !m_adminLoaded)
            loadAdminGrid();
        // The page is recognised by its caption, so this text must stay equal to the one given to
        // addTab.
        if (pageControl->tabText(index) == QStringLiteral("Обслуживание POP3"))
            lblStoreFolder->setText(storeFolder());
    });
    connect(gridSetting, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Column 0 is the name and carries no flag. The others are shifted by one: a click in
        // column 3 reaches entry 2, the alarm flag.
        if (column >= 1)
            gridSettingClick(row, kFlagColumns[column - 1].column);
    });
    connect(bbLoad, &QPushButton::clicked, this, &MailClientSettingsDialog::bbLoadClick);
    connect(bbMark, &QPushButton::clicked, this, &MailClientSettingsDialog::deleteDuplicateClick);
    connect(bbDeleteMarked, &QPushButton::clicked, this, &MailClientSettingsDialog::bRepairFileClick);
    connect(bbYes, &QPushButton::clicked, this, &MailClientSettingsDialog::bbYesClick);
    connect(bbNo, &QPushButton::clicked, this, &QDialog::reject);

    shared::restoreWindowPlace(this);
    Registry key(QStringLiteral("frmPostCustomers"));
    if (key.valueExists(QStringLiteral("PATH")))
        edLoadPath->setText(key.readString(QStringLiteral("PATH")));
    // Only remembered here; the splitter has no final height yet, so showEvent applies the value.
    if (key.valueExists(QStringLiteral("FrameH")))
        m_frameH = key.readInteger(QStringLiteral("FrameH"));
}

// Opens the dialog modally. The local clients are added first, and prepareOnShow then inserts the
// program's own client above them, so they end up in rows 1 and up. fields and the itemChanged
// handler rely on this layout.
void MailClientSettingsDialog::run(const QList<QPair<QString, bool>>& localClients)
{
    MailClientSettingsDialog w(mainWindowWidget());
    for (const auto& [name, chosen] : localClients) {
        auto* item = new QListWidgetItem(name, w.checkListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
    w.prepareOnShow();
    w.exec();
}

// Divides the splitter once, at the first show in which the settings area is visible; m_frameSized
// keeps later shows from undoing what the user dragged. isVisibleTo tells whether the area would
// appear along with the dialog, whatever the state of the dialog itself.
void MailClientSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The remembered height (else all but a few lines of the client list),
    // once the splitter has its own.
    if (!m_frameSized && pageControl->isVisibleTo(this)) {
        m_frameSized = true;
        const int total = splSettings->height() - splSettings->handleWidth();
        // With a total of 500 and nothing remembered, the settings get 410 and the list 90; with
        // 300 remembered, the list gets 200. The qMax below keeps the list's share at 1 or more
        // when the remembered height exceeds the total.
        const int frame = m_frameH > 0 ? m_frameH : total - 90;
        splSettings->setSizes({qMax(1, total - frame), frame});
    }
}

void MailClientSettingsDialog::done(int result)
{
    // Every way out (Сохранить, Отмена, the title bar) ends here.
    shared::saveWindowPlace(this);
    Registry key(QStringLiteral("frmPostCustomers"));
    key.writeString(QStringLiteral("PATH"), edLoadPath->text().trimmed());
    // A hidden settings area has no height of its own: the kept one stays.
    if (pageControl->isVisible())
        key.writeInteger(QStringLiteral("FrameH"), pageControl->height());
    // Comes last because it hides the dialog: after it the settings area would no longer count as
    // visible and its height would not be kept.
    QDialog::done(result);
}

// Goes by the stored path, not by the text in edPath: a path that was typed but not saved has no
// effect on the import or on the upkeep of the store.
QString MailClientSettingsDialog::storeFolder() const
{
    return mail::letterStoreFolder(mail::readMailClientSettings(session::connection(), currentUserId).path.trimmed());
}

// Fills the widgets from the database. It is meant to run once for a dialog, after the local
// clients are in the list, because each call inserts another item at the top.
void MailClientSettingsDialog::prepareOnShow()
{
    db::Connection& conn = session::connection();
    pageControl->setCurrentIndex(0);
    const mail::MailClientSettings s = mail::readMailClientSettings(conn, currentUserId);
    edPop3Host->setText(s.pop3.host);
    edPop3Port->setText(s.pop3.port);
    edPop3User->setText(s.pop3.userName);
    edPop3Password->setText(s.pop3.password);
    edPath->setText(s.path);
    cbDeletePost->setChecked(s.deletePost);
    edSmtpHost->setText(s.smtp.host);
    edSmtpPort->setText(s.smtp.port);
    edSmtpUser->setText(s.smtp.userName);
    edSmtpPassword->setText(s.smtp.password);
    cbCheckPop3->setChecked(s.checkPop3);
    seMinPop3->setValue(s.minPop3);
    // Holds the list's signals until the method returns: setting the tick below would otherwise
    // run checkListBoxClickCheck, while the visibility is set here directly.
    const QSignalBlocker block(checkListBox);
    auto* item = new QListWidgetItem(QStringLiteral("Клиент в программе"));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    checkListBox->insertItem(0, item);
    // The administration is an administrator's: other users' accounts are his to write.
    db::Query admin(conn, QStringLiteral("select CrmAdministrator() as a"));
    admin.open();
    const bool isAdmin = admin.fieldByName(QStringLiteral("a")).toBool();
    pageControl->setTabEnabled(pageControl->indexOf(gridSetting), isAdmin);
    // The tick tells whether anyone uses mail in the program, so it can be on for a user who has
    // no account of his own.
    const bool used = mail::anyoneUsesProgramMail(conn);
    item->setCheckState(used ? Qt::Checked : Qt::Unchecked);
    pageControl->setVisible(used);
    // Loaded even if the administrator never opens the page: only loaded rows go into the save,
    // and unticking the program's client must be able to switch their flags off.
    if (used && isAdmin)
        loadAdminGrid();
}

// Hiding the area does not clear it: the edits keep their text, and fields still reads them when
// saving.
void MailClientSettingsDialog::checkListBoxClickCheck()
{
    pageControl->setVisible(checkListBox->item(0)->checkState() == Qt::Checked);
}

// Copies what stands in the POP3 edits, saved or not. The port is not copied, since POP3 and SMTP
// listen on different ones; 25 is the standard SMTP port.
void MailClientSettingsDialog::bbCopyPop3Click()
{
    edSmtpHost->setText(edPop3Host->text());
    edSmtpUser->setText(edPop3User->text());
    edSmtpPassword->setText(edPop3Password->text());
    edSmtpPort->setText(QStringLiteral("25"));
}

// Replaces m_admin with the stored rows, dropping clicks not yet saved. m_adminLoaded then stops
// the tab handler from loading again and makes bbYesClick pass the rows to the save.
void MailClientSettingsDialog::loadAdminGrid()
{
    m_admin = mail::readUserMailFlags(session::connection());
    m_adminLoaded = true;
    showAdminRows();
}

// Draws the grid anew from m_admin, which holds the real state. Grid row r is m_admin[r], as
// gridSettingClick expects. setItem deletes the item it replaces, so repeated drawing does not
// pile up cells.
void MailClientSettingsDialog::showAdminRows()
{
    gridSetting->setRowCount(int(m_admin.size()));
    for (int r = 0; r < m_admin.size(); ++r) {
        gridSetting->setItem(r, 0, new QTableWidgetItem(m_admin[r].userName));
        for (int c = 0; c < int(std::size(kFlagColumns)); ++c) {
            auto* cell = new QTableWidgetItem;
            cell->setCheckState(flagOf(m_admin[r], kFlagColumns[c].column) ? Qt::Checked : Qt::Unchecked);
            gridSetting->setItem(r, c + 1, cell);
        }
    }
}

void MailClientSettingsDialog::gridSettingClick(int row, mail::MailFlagColumn column)
{
    if (row < 0 || row >= m_admin.size())
        return;
    mail::toggleMailFlag(m_admin[row], column);
    // The whole grid is redrawn because one click can change several flags of the row.
    showAdminRows();
}

// Changes only the rows in memory; they reach the database with the next save.
void MailClientSettingsDialog::deselectSmtpPop3()
{
    for (mail::UserMailFlags& r : m_admin)
        r.pop3 = r.smtp = false;
    showAdminRows();
}

// Gathers the widgets as they stand, without trimming. Row 0 of the list is the program's own
// client, and the rows from 1 on are the local ones.
mail::MailClientSettings MailClientSettingsDialog::fields() const
{
    mail::MailClientSettings s;
    s.clientInProgram = checkListBox->count() > 0 && checkListBox->item(0)->checkState() == Qt::Checked;
    for (int i = 1; i < checkListBox->count(); ++i)
        s.localClients.append({checkListBox->item(i)->text(), checkListBox->item(i)->checkState() == Qt::Checked});
    // Filled by position as user name, password, host, port. All four are strings, so a changed
    // member order would swap values without a compile error.
    s.pop3 = {edPop3User->text(), edPop3Password->text(), edPop3Host->text(), edPop3Port->text()};
    s.path = edPath->text();
    s.deletePost = cbDeletePost->isChecked();
    s.smtp = {edSmtpUser->text(), edSmtpPassword->text(), edSmtpHost->text(), edSmtpPort->text()};
    s.checkPop3 = cbCheckPop3->isChecked();
    s.minPop3 = seMinPop3->value();
    return s;
}

// Saves the entries and lets the rest of the program follow them only when that worked. On a
// database error the dialog stays open with what was typed, and the result is false.
bool MailClientSettingsDialog::bbYesClick()
{
    db::Connection& conn = session::connection();
    const mail::MailClientSettings s = fields();
    try {
        mail::saveMailClientSettings(conn, currentUserId, s, m_adminLoaded ? &m_admin : nullptr);
    } catch (const db::DbError& e) {
        // A lost connection is not reported here but passed on to the caller.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::errorText(e));
        return false;
    }
    refreshCardMailButtons();
    // The main window's POP3 timer follows the saved frequency.
    if (mainWindow() && mainWindow()->pop3Timer()) {
        // Follows the rule by which the save keeps the POP3 row: a filled account field or a store
        // path is enough.
        const bool hasAccount = mail::readMailClientSettings(conn, currentUserId).pop3.allEmpty() == false
                                || !s.path.trimmed().isEmpty();
        mainWindow()->pop3Timer()->setInterval((hasAccount ? s.minPop3 : 0) * 60000);
        if (hasAccount && s.checkPop3)
            mainWindow()->pop3Timer()->start();
        else
            mainWindow()->pop3Timer()->stop();
    }
    accept();
    return true;
}

// Called after the save has committed, so listeners that read the accounts again find the new
// ones.
void MailClientSettingsDialog::refreshCardMailButtons()
{
    // An open card's mail commands follow the saved accounts at once.
    emit mail::accountEvents()->changed();
}

// Imports the letters of the chosen folder for the current user, after checking that the folder is
// given and exists. The work runs inside this call, and the callback shows the file in hand.
void MailClientSettingsDialog::bbLoadClick()
{
    const QString folder = edLoadPath->text().trimmed();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        shared::showMessage(folder.isEmpty() ? QStringLiteral("Не выбрана папка") : QStringLiteral("Папка не найдена."));
        return;
    }
    if (shared::Module* module = shared::Module::instance())
        module->pop3FolderName = storeFolder();
    lblStatus->show();
    try {
        mail::loadLetterFolder(session::connection(), currentUserId, folder, [this](const QString& path) {
            lblStatus->setText(QStringLiteral("Загрузка письма из файла ") + path);
            // The import keeps the event loop from running, so the label is repainted only through
            // this call. User input stays queued meanwhile, so no click can start a second import
            // or close the dialog halfway.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (...) {
        // The label goes on failure too; the exception then travels on unchanged.
        lblStatus->hide();
        throw;
    }
    lblStatus->hide();
    if (LetterSearchWindow* search = LetterSearchWindow::instance())
        search->close();
    shared::showMessage(QStringLiteral("Загрузка завершена"));
}

// Runs the marking step with a progress bar in place of the two buttons. The removal is a separate
// step, started by the user in bRepairFileClick.
void MailClientSettingsDialog::deleteDuplicateClick()
{
    bbMark->hide();
    bbDeleteMarked->hide();
    pbMark->show();
    mail::markStoreFiles(session::connection(), storeFolder(), [this](int done, int total) {
        // The maximum is set before the value because QProgressBar ignores a value outside its
        // range: with the default maximum of 100, a value of 150 would be dropped.
        pbMark->setMaximum(total);
        pbMark->setValue(done);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    pbMark->hide();
    bbMark->show();
    bbDeleteMarked->show();
    shared::showMessage(QStringLiteral("Операция завершена"));
}

void MailClientSettingsDialog::bRepairFileClick()
{
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить помеченные письма?"), MessageKind::Question,
                       MessageButton::Yes | MessageButton::No, QStringLiteral("Удаление")) == Answer::No)
        return;
    // Takes the folder from the stored settings, just as the marking does, so both steps work on
    // the same store.
    mail::deleteMarkedStoreFiles(session::connection(), storeFolder());
}
