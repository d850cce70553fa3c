/*
 * Leads the user through a 1C transfer page by page, from the link and the catalogue to the target
 * folder and the run. Next calls leavePage, which checks the current page and prepares the
 * following one; leaving the folder page writes the settings tables that the engine's transferRows
 * later reads, so the run depends on that step. The transfer works on its own thread and reports
 * back through calls queued to the GUI thread. While m_thread is set, page changes are ignored and
 * closing is put off until transferFinished.
 */
#include "exchange/OneCTransferWizard.h"

#include "exchange/OneCTransferEngine.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/LoginDialog.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace {

const QString kFrm1cKey = QStringLiteral("frm1c");
// The infobase password in the secret store.
const QString kPasswordKey = QStringLiteral("1C/password");

QString frm1cValue(const QString& sql, const QString& column)
{
    db::Query q(session::connection(), sql);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(column).toString();
}

// Replaces the one row of a settings table.
void frm1cReplaceRow(const QString& table, const QString& columns, const QVariantList& values)
{
    // Delete and insert share a transaction, so a failed insert leaves the old row in place. The
    // column list goes into the statement as it stands and must come from the code, while the
    // values are bound: three of them give the marks :@p0,:@p1,:@p2.
    db::Connection& conn = session::connection();
    db::Transaction tx(conn);
    conn.exec(QStringLiteral("delete from %1").arg(db::Connection::quoteIdent(table)));
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral(":@p%1").arg(i);
    db::Query q(conn, QStringLiteral("insert into %1 (%2) values (%3)")
                          .arg(db::Connection::quoteIdent(table), columns, marks.join(QLatin1Char(','))));
    for (int i = 0; i < values.size(); ++i)
        q.setParam(QStringLiteral("p%1").arg(i), values.at(i));
    q.execSQL();
    tx.commit();
}

// Links the engine to the base under the wait window.
bool frm1cLink(const QString& address, const QString& password, const QString& user)
{
    OneCTransferEngine* engine = OneCTransferEngine::shared();
    // The result is read right after runWaiting, which relies on execute returning only when the
    // work has ended.
    bool linked = false;
    OneCTransferWizard::runWaiting([&] { linked = engine->connect1C(address, password, user); });
    return linked;
}

QLabel* frm1cLabel(const QString& text, QWidget* parent)
{
    // Word wrap keeps a long caption from forcing the window wider.
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

OneCTransferWizard::OneCTransferWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName(kFrm1cKey);
    setWindowTitle(QStringLiteral("Перенос из 1С"));
    resize(640, 480);
    m_images = new IconList;
    // The order fixes the image numbers used by fillFolderTree: 0 is a closed folder, 1 a folder
    // without children, 3 an open one.
    for (QStyle::StandardPixmap p : {QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon, QStyle::SP_FileIcon, QStyle::SP_DirOpenIcon})
        m_images->add(style()->standardIcon(p));

    auto* lay = new QVBoxLayout(this);
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    // showPage and page() work with the index in this stack, so the order of these calls must
    // match the page constants.
    pcPages->addWidget(buildConnectPage());
    pcPages->addWidget(buildCataloguePage());
    pcPages->addWidget(buildMappingPage());
    pcPages->addWidget(buildQueryPage());
    pcPages->addWidget(buildFolderPage());
    pcPages->addWidget(buildRunPage());
    lay->addWidget(pcPages, 1);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    const auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog an auto-default button is pressed by Enter; switched off, Enter in an input
        // field does not change the page or close the window.
        b->setAutoDefault(false);
        bar->addWidget(b);
    };
    button(bbPrior, "bbPrior", "Назад");
    button(bbNext, "bbNext", "Далее");
    button(bbExit, "bbExit", "Выход");
    lay->addLayout(bar);
    connect(bbPrior, &QPushButton::clicked, this, &OneCTransferWizard::bbPriorClick);
    connect(bbNext, &QPushButton::clicked, this, &OneCTransferWizard::bbNextClick);
    connect(bbExit, &QPushButton::clicked, this, &QDialog::close);
    showPage(pgConnect);
}

OneCTransferWizard::~OneCTransferWizard()
{
    if (m_thread) {
        // A QThread must not be destroyed while it runs, so the window waits for the transfer
        // here. Calls the thread has queued are addressed to the application and find the guarded
        // window pointer empty afterwards.
        m_thread->wait();
        delete m_thread;
    }
    delete m_images;
}

void OneCTransferWizard::openWindow()
{
    OneCTransferWizard* w = OneCTransferWizard::instance();
    if (!w) {
        // exec deletes a dialog with WA_DeleteOnClose before it returns, so w must not be used
        // after the call below.
        w = new OneCTransferWizard(mainWindowWidget());
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    w->exec();
}

QWidget* OneCTransferWizard::buildConnectPage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    // Takes the member by reference, so each call adds a caption with its field below it and sets
    // the wizard's pointer.
    const auto edit = [&](QLineEdit*& e, const char* name, const char* caption) {
        lay->addWidget(frm1cLabel(QString::fromUtf8(caption), page));
        e = new QLineEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        lay->addWidget(e);
    };
    edit(edPath, "edPath", "Адрес опубликованной базы (http://сервер/база)");
    edit(edAdm, "edAdm", "Имя");
    edit(edPwd, "edPwd", "Пароль");
    // A default for the first use; showEvent replaces it when a name has been saved.
    edAdm->setText(QStringLiteral("Админ"));
    edPwd->setEchoMode(QLineEdit::Password);
    bbConnect = new QPushButton(QStringLiteral("Проверка соединения"), page);
    bbConnect->setObjectName(QStringLiteral("bbConnect"));
    bbConnect->setAutoDefault(false);
    connect(bbConnect, &QPushButton::clicked, this, &OneCTransferWizard::bbConnectClick);
    lay->addWidget(bbConnect, 0, Qt::AlignLeft);
    lay->addStretch(1);
    return page;
}

QWidget* OneCTransferWizard::buildCataloguePage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(frm1cLabel(QStringLiteral("Выберите справочник 1С для переноса:"), page));
    cbList1c = new QListWidget(page);
    cbList1c->setObjectName(QStringLiteral("cbList1c"));
    // itemChanged also fires when code sets a check mark, which is why the handler is guarded by
    // m_ticking.
    connect(cbList1c, &QListWidget::itemChanged, this, &OneCTransferWizard::catalogueItemChanged);
    lay->addWidget(cbList1c, 1);
    lay->addWidget(frm1cLabel(QStringLiteral("№ записи с которой начинаем перенос"), page));
    edMove = new QLineEdit(page);
    edMove->setObjectName(QStringLiteral("edMove"));
    lay->addWidget(edMove);
    lay->addWidget(frm1cLabel(QStringLiteral("Сохранить как XML"), page));
    auto* row = new QHBoxLayout;
    edXmlFile = new QLineEdit(QDir::homePath() + QStringLiteral("/Guide.xml"), page);
    edXmlFile->setObjectName(QStringLiteral("edXmlFile"));
    row->addWidget(edXmlFile, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), page);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить как XML"), edXmlFile->text(),
                                                       QStringLiteral("XML (*.xml)"));
        // A cancelled file dialog returns an empty name, and the path entered before stays.
        if (!f.isEmpty())
            edXmlFile->setText(f);
    });
    row->addWidget(browse);
    bbSaveXML = new QPushButton(QStringLiteral("Сохранить"), page);
    bbSaveXML->setObjectName(QStringLiteral("bbSaveXML"));
    bbSaveXML->setAutoDefault(false);
    connect(bbSaveXML, &QPushButton::clicked, this, &OneCTransferWizard::bbSaveXMLClick);
    row->addWidget(bbSaveXML);
    lay->addLayout(row);
    return page;
}

QWidget* OneCTransferWizard::buildFolderPage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(frm1cLabel(QStringLiteral("Ветка в которую переносим"), page));
    treeFolders = new TreeList(page);
    treeFolders->setObjectName(QStringLiteral("treeFolders"));
    treeFolders->setColumnCount(2);
    treeFolders->setHeaderLabels({QStringLiteral("Наименование ветки"), QStringLiteral("id_tree")});
    // The hidden column carries the folder's id as text; selections are restored through it and
    // saveTransferSettings reads it.
    treeFolders->setColumnHidden(1, true);
    treeFolders->setImages(m_images);
    lay->addWidget(treeFolders, 1);
    return page;
}

QWidget* OneCTransferWizard::buildRunPage()
{
    auto* page = new QWidget(this);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(frm1cLabel(QStringLiteral("Процесс переноса"), page));
    pbMove = new QProgressBar(page);
    pbMove->setObjectName(QStringLiteral("pbMove"));
    pbMove->setValue(0);
    lay->addWidget(pbMove);
    bbMove = new QPushButton(QStringLiteral("Выполнить перенос"), page);
    bbMove->setObjectName(QStringLiteral("bbMove"));
    bbMove->setAutoDefault(false);
    connect(bbMove, &QPushButton::clicked, this, &OneCTransferWizard::bbMoveClick);
    lay->addWidget(bbMove, 0, Qt::AlignLeft);
    lay->addStretch(1);
    return page;
}

void OneCTransferWizard::runWaiting(const std::function<void()>& work)
{
    WaitWindowThread wait;
    wait.setInterval(400);
    wait.setEnabled(false);   // a request under way is not broken off
    wait.execute([&](WaitControl&) { work(); });
}

int OneCTransferWizard::page() const
{
    return pcPages->currentIndex();
}

// The only place that changes the page, so Back stays hidden on the first page however it is
// reached.
void OneCTransferWizard::showPage(int index)
{
    pcPages->setCurrentIndex(index);
    bbPrior->setVisible(index != pgConnect);
}

void OneCTransferWizard::showEvent(QShowEvent* e)
{
    shared::restoreWindowPlace(this);
    Registry reg(kFrm1cKey);
    // The test for existence keeps the field's default when nothing has been saved, where reading
    // at once would blank it.
    if (reg.valueExists(QStringLiteral("Path")))
        edPath->setText(reg.readString(QStringLiteral("Path")));
    if (reg.valueExists(QStringLiteral("Adm")))
        edAdm->setText(reg.readString(QStringLiteral("Adm")));
    // The password lives in the desktop's secret store; one an older
    // version kept scrambled in the settings moves there.
    edPwd->setText(remembered::take(reg, QStringLiteral("Pwd"), shared::decodePassword, kPasswordKey, true));
    bool ok = false;
    const int memoHeight = reg.readInteger(QStringLiteral("memoQuery1c"), &ok);
    // The stored height becomes a minimum, so the layout may still make the field taller; a
    // missing or zero value is passed over.
    if (ok && memoHeight > 0)
        memoQuery1c->setMinimumHeight(memoHeight);
    const QString layout = Registry(kFrm1cKey + QStringLiteral("\\Tree1C")).readString(QStringLiteral("Layout"));
    if (!layout.isEmpty())
        tree1C->header()->restoreState(QByteArray::fromBase64(layout.toLatin1()));
    showPage(pgConnect);
    QDialog::showEvent(e);
}

void OneCTransferWizard::closeEvent(QCloseEvent* e)
{
    if (m_thread) {
        // The transfer ends first; the window closes after it.
        m_closeAfterRun = true;
        e->ignore();
        return;
    }
    // QDialog::closeEvent goes on to reject a visible dialog and so reaches done(), which means
    // keepState may run twice. That does no harm: the same values are written again and a second
    // release finds no link.
    keepState();
    QDialog::closeEvent(e);
}

void OneCTransferWizard::done(int result)
{
    // Escape and the window's close button while the transfer runs: the
    // window closes when the transfer has ended.
    if (m_thread) {
        // Only remembered here; transferFinished reads the flag and closes the window once the
        // thread is gone.
        m_closeAfterRun = true;
        return;
    }
    keepState();
    QDialog::done(result);
}

void OneCTransferWizard::keepState()
{
    shared::saveWindowPlace(this);
    Registry reg(kFrm1cKey);
    reg.writeString(QStringLiteral("Path"), edPath->text());
    reg.writeString(QStringLiteral("Adm"), edAdm->text());
    remembered::keep(kPasswordKey, edPwd->text(), true);
    reg.writeInteger(QStringLiteral("memoQuery1c"), memoQuery1c->height());
    Registry(kFrm1cKey + QStringLiteral("\\Tree1C"))
        .writeString(QStringLiteral("Layout"), QString::fromLatin1(tree1C->header()->saveState().toBase64()));
    // Callers get here only with m_thread empty, so the link is not taken from a running transfer.
    // instance() is used so that closing does not create an engine just to release it.
    if (OneCTransferEngine* engine = OneCTransferEngine::instance())
        engine->release();
}

void OneCTransferWizard::bbPriorClick()
{
    if (page() > pgConnect && !m_thread)
        showPage(page() - 1);
}

void OneCTransferWizard::bbNextClick()
{
    if (m_thread)
        return;
    // Leaving a page may need the 1C link, and a lost one is thrown as onec::Error. The message is
    // shown and the user stays on the page.
    try {
        if (!leavePage())
            return;
    } catch (const onec::Error& e) {
        shared::showMessage(e.reason());
        return;
    }
    // On the last page Next has no page to go to and starts the transfer, just like the button on
    // the page.
    if (page() == pgRun)
        bbMoveClick();
    else
        showPage(page() + 1);
}

bool OneCTransferWizard::leavePage()
{
    switch (page()) {
    case pgConnect:
        return leaveConnectPage();
    case pgCatalogue:
        return leaveCataloguePage();
    case pgMapping:
        return leaveMappingPage();
    case pgQuery:
        // The query page has nothing to refuse; leaving it only fills the folder tree shown next.
        leaveQueryPage();
        return true;
    case pgFolder:
        return saveTransferSettings();
    default:
        return true;
    }
}

void OneCTransferWizard::bbConnectClick()
{
    const bool linked = frm1cLink(edPath->text(), edPwd->text(), edAdm->text());
    shared::showMessage(linked ? QStringLiteral("Коннект к базе - успешно") : QStringLiteral("Коннект к базе - не успешно"));
    // The engine exists because frm1cLink has just made it. The test link is dropped at once;
    // leaving the page makes a link of its own.
    OneCTransferEngine::instance()->release();
}

bool OneCTransferWizard::leaveConnectPage()
{
    // On success this link stays open, since the following pages and the transfer use it.
    if (!frm1cLink(edPath->text(), edPwd->text(), edAdm->text())) {
        shared::showMessage(QStringLiteral("Коннект к базе - не успешно"));
        return false;
    }
    // Read before the list is cleared, so that going back and forward again keeps the user's
    // choice.
    const QString ticked = tickedCatalogue();
    const QString saved = frm1cValue(QStringLiteral("select Name from \"1c_table\" order by id limit 1"), QStringLiteral("Name")).trimmed();
    // Filling the list sets check marks from code; the flag keeps catalogueItemChanged from
    // answering them.
    m_ticking = true;
    cbList1c->clear();
    for (const QString& name : OneCTransferEngine::instance()->catalogueNames()) {
        auto* item = new QListWidgetItem(name, cbList1c);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // On the first visit nothing is ticked, and the saved catalogue is found without regard to
        // case. Later the current tick wins over the saved name and is matched exactly.
        const bool on = ticked.isEmpty() ? name.compare(saved, Qt::CaseInsensitive) == 0 : name == ticked;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (on)
            cbList1c->setCurrentItem(item);
    }
    m_ticking = false;
    const QString code = frm1cValue(QStringLiteral("select CODE from \"1c_code\" order by id limit 1"), QStringLiteral("CODE")).trimmed();
    // The transfer takes elements with a code above this one, so the start code 000000000 means
    // the catalogue from its beginning.
    edMove->setText(code.isEmpty() ? OneCTransferEngine::noCode() : code);
    return true;
}

void OneCTransferWizard::catalogueItemChanged(QListWidgetItem* item)
{
    // Unticking needs no answer and may leave nothing ticked; tickedCatalogue then returns an
    // empty name, which saving refuses.
    if (m_ticking || item->checkState() != Qt::Checked)
        return;
    // Makes the check boxes work like a single choice: ticking a second catalogue unticks the
    // first. Each setCheckState sends itemChanged again, and the flag stops those calls from
    // coming back in here.
    m_ticking = true;
    for (int i = 0; i < cbList1c->count(); ++i)
        if (cbList1c->item(i) != item)
            cbList1c->item(i)->setCheckState(Qt::Unchecked);
    m_ticking = false;
}

QString OneCTransferWizard::tickedCatalogue() const
{
    for (int i = 0; i < cbList1c->count(); ++i)
        if (cbList1c->item(i)->checkState() == Qt::Checked)
            return cbList1c->item(i)->text();
    return QString();
}

void OneCTransferWizard::bbSaveXMLClick()
{
    const QString catalogue = tickedCatalogue();
    if (catalogue.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы не выбрали таблицу для переноса"));
        return;
    }
    const QString file = edXmlFile->text().trimmed();
    QString error;
    // The error is caught inside the work and carried out as text, so the message appears after
    // the wait window has gone. connector() throws there as well when the link is missing.
    runWaiting([&] {
        try {
            OneCTransferEngine::shared()->connector().exportCatalogue(catalogue, file);
        } catch (const onec::Error& e) {
            error = e.reason();
        }
    });
    if (!error.isEmpty()) {
        shared::showMessage(error);
    }
}

void OneCTransferWizard::fillFolderTree()
{
    // The selection is kept by id, because clear() deletes the items themselves.
    const QString keep = treeFolders->currentItem() ? treeFolders->currentItem()->text(1) : QString();
    treeFolders->clear();
    db::Query q(session::connection(), QStringLiteral("select id_tree, name, id_parent from tree order by id_tree"));
    q.open();
    QHash<int, QTreeWidgetItem*> nodes;
    QList<QPair<int, QTreeWidgetItem*>> pending;
    // The first pass only creates the nodes, since a parent may have a higher id than its child:
    // folder 5 under folder 9 is read before 9 exists. The parents are joined in the second pass.
    for (; !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id_tree")).toInt();
        auto* n = new QTreeWidgetItem(QStringList{q.fieldByName(QStringLiteral("name")).toString(), QString::number(id)});
        nodes.insert(id, n);
        pending << qMakePair(q.fieldByName(QStringLiteral("id_parent")).toInt(), n);
    }
    for (const auto& [parent, n] : pending) {
        // A folder whose parent is not in the table, or that names itself as parent, goes to the
        // top level; otherwise it would be missing from the tree.
        if (QTreeWidgetItem* p = nodes.value(parent); p && p != n)
            p->addChild(n);
        else
            treeFolders->addTopLevelItem(n);
    }
    treeFolders->expandAll();
    treeFolders->setImageIndexFn([](const QTreeWidgetItem* n, bool) { return n->childCount() == 0 ? 1 : n->isExpanded() ? 3 : 0; });
    treeFolders->updateImages();
    if (!keep.isEmpty())
        treeFolders->setCurrentItem(treeFolders->findNode(1, keep));
}

void OneCTransferWizard::leaveQueryPage()
{
    // The tree is read again each time the page is left, so folders added meanwhile appear.
    fillFolderTree();
    // A folder already chosen in this window comes before the saved one, which serves only when
    // nothing is selected.
    if (!treeFolders->currentItem()) {
        // The saved id goes through toInt and back, so it has the same form as the text in the
        // hidden column.
        const QString saved = frm1cValue(QStringLiteral("select id_tree from \"1c_tree\" order by id limit 1"), QStringLiteral("id_tree"));
        if (!saved.isEmpty())
            treeFolders->setCurrentItem(treeFolders->findNode(1, QString::number(saved.toInt())));
    }
}

bool OneCTransferWizard::saveTransferSettings()
{
    const QString catalogue = tickedCatalogue();
    QTreeWidgetItem* folder = treeFolders->currentItem();
    // The checks run in order and the first that fails gives the message; nothing is written
    // before all of them have passed.
    QString refusal;
    if (catalogue.isEmpty())
        refusal = QStringLiteral("Вы не выбрали таблицу для переноса");
    else if (!folder)
        refusal = QStringLiteral("Вы не выбрали ветку для переноса");
    else if (folder->childCount() > 0)
        refusal = QStringLiteral("Ветка для переноса не должна содержать вложенных веток, выберите заново.");
    if (!refusal.isEmpty()) {
        shared::showMessage(refusal);
        return false;
    }
    const QString code = edMove->text().trimmed();
    frm1cReplaceRow(QStringLiteral("1c_tree"), QStringLiteral("id, id_tree"), {1, folder->text(1).toInt()});
    // The id must be 1, because transferRows reads the query with id=1; the other settings are
    // taken from the first row by id.
    frm1cReplaceRow(QStringLiteral("1c_query"), QStringLiteral("id, Query"), {1, memoQuery1c->toPlainText().trimmed()});
    frm1cReplaceRow(QStringLiteral("1c_table"), QStringLiteral("id, Name"), {1, catalogue});
    frm1cReplaceRow(QStringLiteral("1c_code"), QStringLiteral("id, CODE, GUIDE"),
                    {1, code.isEmpty() ? OneCTransferEngine::noCode() : code, catalogue});
    return true;
}

void OneCTransferWizard::bbMoveClick()
{
    if (m_thread)
        return;
    OneCTransferEngine* engine = OneCTransferEngine::instance();
    // instance() rather than shared(): without an engine there can be no link either, and making
    // one here would not help.
    if (!engine || !engine->linked()) {
        shared::showMessage(QStringLiteral("Коннект к базе - не успешно"));
        return;
    }
    bbMove->setEnabled(false);
    bbNext->setEnabled(false);
    bbPrior->setEnabled(false);
    pbMove->setValue(0);
    // The connection parameters and the user are copied on the GUI thread; the worker opens its
    // own connection from them and does not touch the session.
    const db::ConnectParams params = session::connection().params();
    const int user = currentUserId;
    // The thread carries a guarded pointer, tested only inside the calls that run on the GUI
    // thread. When the window has gone by then, the call does nothing.
    QPointer<OneCTransferWizard> self(this);
    m_thread = QThread::create([engine, params, user, self] {
        const OneCTransferEngine::TransferResult r = engine->transferRows(params, user, [self](int done, int total) {
            QMetaObject::invokeMethod(qApp, [self, done, total] {
                if (self) {
                    // A progress bar with a maximum of 0 shows a busy animation instead of a
                    // value; at least 1 keeps it a normal bar when the count is unknown.
                    self->pbMove->setMaximum(qMax(1, total));
                    self->pbMove->setValue(done);
                }
            }, Qt::QueuedConnection);
        });
        // Queued after the progress calls to the same receiver, so it arrives when they have all
        // been handled.
        QMetaObject::invokeMethod(qApp, [self, r] {
            if (self)
                self->transferFinished(r);
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void OneCTransferWizard::transferFinished(const OneCTransferEngine::TransferResult& r)
{
    // This call was queued by the thread's last step, so the thread may still be ending; the wait
    // is short and makes the delete below valid.
    m_thread->wait();
    delete m_thread;
    // Emptied before anything else can try to close the window: closeEvent and done() refuse while
    // it is set, and the close() at the end would be put off again.
    m_thread = nullptr;
    bbMove->setEnabled(true);
    bbNext->setEnabled(true);
    bbPrior->setEnabled(true);
    // Warnings are shown even when the transfer failed, at most the first 20, so that the message
    // still fits the screen.
    if (!r.warnings.isEmpty())
        shared::showMessage(QStringLiteral("При переносе получено предупреждение:") + QLatin1Char('\r')
                                    + r.warnings.mid(0, 20).join(QLatin1Char('\r')));
    if (!r.done)
        shared::showMessage(QStringLiteral("Перенос не выполнен, контакты не добавлены:") + QLatin1Char('\r') + r.error);
    else if (r.rows <= 0)
        shared::showMessage(QStringLiteral("Строк для переноса не найдено."));
    else {
        // The contact list is refreshed before the message, so the new contacts are already there
        // while it is read.
        if (mainWindow())
            mainWindow()->tbRefreshGridClick();
        shared::showMessage(QStringLiteral("Перенос выполнен. Перенесённых строк: ") + QString::number(r.rows));
    }
    // Comes last because closing may free the window, and no member may be used after that.
    if (m_closeAfterRun)
        close();
}
