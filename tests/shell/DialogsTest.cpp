/*
 * Drives the program's message, question, input and error windows through their public calls and
 * checks what the user would see and what the caller gets back. Those calls block until the window
 * closes, so a test first queues its clicks with whenModal, then makes the call, and only
 * afterwards compares what the queued action recorded. Buttons and fields are found by object
 * name, because captions change with the kind of question. Later tests show ordinary widgets and
 * Qt's own file dialog directly. The behaviours switched on for qApp (language, stacking,
 * placement, read-only look) act on the shared application object, and no test here switches them
 * off again.
 */
#include "platform/registry/Registry.h"
#include "shell/TarvixApplication.h"
#include "shell/Messages.h"
#include "tests/support/WindowChecks.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QAbstractProxyModel>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Runs `act` on the modal window once it is up.
void whenModal(std::function<void(QWidget*)> act)
{
    // The timer can only fire once an event loop runs, which is the loop the blocking dialog call
    // starts, so whenModal must come before that call. If no modal window is up yet, the action
    // queues itself again. Actions capture the test's locals by reference, so the dialog has to
    // open while those locals are alive; an action left waiting would run on the next modal window
    // of another test.
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            whenModal(act);
            return;
        }
        act(w);
    });
}
} // namespace

TEST(MessageWindow, ShowsLinesAtItsFixedSizeUnlessAskedToRemember)
{
    // A stored width of 700 is put in place first, so that the 400 x 151 seen below proves the
    // fixed size wins over the registry and is not just the result of an empty one.
    Registry(QStringLiteral("frmDialogShowModal")).writeString(QStringLiteral("WidthForm"), QStringLiteral("700"));
    QSize seen;
    QString text;
    whenModal([&](QWidget* w) {
        seen = w->size();
        text = w->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
        w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    });
    // Returns only after the queued click on bbYes, so `seen` and `text` are filled by the time
    // they are compared.
    shared::showMessage(QStringLiteral("первая\nвторая"));
    EXPECT_EQ(seen, QSize(400, 151));
    EXPECT_EQ(text, QStringLiteral("первая\nвторая"));

    // The remembered form: 700 x 500 (height missing -> 500), stored again on close.
    dialogs::dialogFixedSize = false;
    // The size is read before the resize: 700 x 500 is what the window opened with, and 650 x 420
    // is what it has when it closes.
    whenModal([&](QWidget* w) {
        seen = w->size();
        w->resize(650, 420);
        w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    });
    shared::showMessageAtItsOwnSize(QStringLiteral("x"));
    EXPECT_EQ(seen, QSize(700, 500));
    // The height had no stored value before this message, so "420" can only come from the resize
    // made while the window was open. Sizes are kept as text.
    EXPECT_EQ(Registry(QStringLiteral("frmDialogShowModal")).readString(QStringLiteral("HeightForm")), QStringLiteral("420"));
    // The remembered size holds for one message: the flag cleared above is set again once that
    // message is over, so later messages open at the fixed size without the caller resetting
    // anything.
    EXPECT_TRUE(dialogs::dialogFixedSize);
}

TEST(MessageWindow, KeepsTheSizeACallerGaveItForOneMessage)
{
    // Asking twice gives the same widget, which is why a caller can size the window in advance and
    // have showMessage use that size. A new window per call would lose it.
    QWidget* prepared = dialogs::messageWindow();
    EXPECT_EQ(dialogs::messageWindow(), prepared);
    prepared->resize(prepared->width(), prepared->height() * 2);
    QSize seen;
    whenModal([&](QWidget* w) {
        seen = w->size();
        w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    });
    shared::showMessage(QStringLiteral("длинное сообщение"));
    // The fixed height of 151 doubled by the caller is 302, while the width stays 400.
    EXPECT_EQ(seen, QSize(400, 302));

    whenModal([&](QWidget* w) {
        seen = w->size();
        w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    });
    // Nobody prepares the window this time. A height of 302 here would mean that one caller's size
    // leaks into the next message.
    shared::showMessage(QStringLiteral("следующее"));
    EXPECT_EQ(seen, QSize(400, 151));
}

TEST(Questions, OkAndCancelReadYesAndNo)
{
    QStringList captions;
    // The captions are collected before the click, while the window is still up. The button is
    // found as "Cancel" although it reads «Нет»: the object name follows the button asked for, not
    // its text.
    whenModal([&](QWidget* w) {
        for (auto* b : w->findChildren<QPushButton*>())
            captions << b->text();
        w->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    });
    EXPECT_EQ(askUser(QStringLiteral("Удалить?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel), Answer::Cancel);
    EXPECT_TRUE(captions.contains(QStringLiteral("Да")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Нет")));

    whenModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("OK"))->click(); });
    EXPECT_EQ(askUser(QStringLiteral("Удалить?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel), Answer::Ok);
    // Escape has to count as a refusal, the same answer as the Cancel button, so that dismissing a
    // question never confirms a deletion.
    whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(askUser(QStringLiteral("Удалить?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel), Answer::Cancel);
}

TEST(Questions, EveryButtonSpeaksRussian)
{
    QStringList captions;
    whenModal([&](QWidget* w) {
        for (auto* b : w->findChildren<QPushButton*>())
            captions << b->text();
        w->findChild<QPushButton*>(QStringLiteral("No"))->click();
    });
    EXPECT_EQ(askUser(QStringLiteral("Сохранить?"), MessageKind::Question, MessageButton::Yes | MessageButton::No), Answer::No);
    // Sorting makes the comparison independent of the order in which the buttons are found; «Да»
    // sorts before «Нет».
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));

    // Qt's own dialogs and menus take Qt's Russian translation.
    TarvixApplication::speakRussian(qApp);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Копировать"));
    // Digits are grouped with a no-break space (U+00A0) and the decimals follow a comma, so an
    // ordinary space in the expected text would not match.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2), QStringLiteral("1\u00A0234,50"));
}

TEST(Questions, AMessageClosesWithOkAQuestionIsAnsweredYesOrNo)
{
    struct Case { MessageKind type; MessageButtons buttons; QStringList captions; };
    // The same pair Ok and Cancel reads «Ок»/«Отмена» in a warning but «Да»/«Нет» in a question,
    // so the caption depends on the kind as well as on the button. The captions are compared
    // unsorted, which also fixes the order in which the buttons are found.
    const Case cases[] = {
        {MessageKind::Information, MessageButton::Ok, {QStringLiteral("Ок")}},
        {MessageKind::Error, MessageButton::Ok, {QStringLiteral("Ок")}},
        {MessageKind::Warning, MessageButton::Ok | MessageButton::Cancel, {QStringLiteral("Ок"), QStringLiteral("Отмена")}},
        {MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, {QStringLiteral("Да"), QStringLiteral("Нет")}},
        {MessageKind::Question, MessageButton::Yes | MessageButton::No, {QStringLiteral("Да"), QStringLiteral("Нет")}},
    };
    for (const Case& c : cases) {
        QStringList captions;
        whenModal([&](QWidget* w) {
            for (auto* b : w->findChildren<QPushButton*>())
                captions << b->text();
            // Presses the confirming button, whichever the window has: the first four cases have
            // "OK", the last has only "Yes" and "No". The lookup is tried before clicking because
            // a null result would crash the test.
            w->findChild<QPushButton*>(QStringLiteral("OK"))
                ? w->findChild<QPushButton*>(QStringLiteral("OK"))->click()
                : w->findChild<QPushButton*>(QStringLiteral("Yes"))->click();
        });
        const int result = askUser(QStringLiteral("Готово."), c.type, c.buttons);
        // The answer names the button that was asked for, not its caption: a question with Ok that
        // reads «Да» still returns Answer::Ok, and only the last case returns Answer::Yes.
        EXPECT_EQ(result, c.buttons & MessageButton::Ok ? Answer::Ok : Answer::Yes) << int(c.type);
        EXPECT_EQ(captions, c.captions) << int(c.type);
    }
}

TEST(WindowStacking, AWindowOpenedWithoutParentShowsAboveTheWindowInUse)
{
    TarvixApplication::keepWindowsAboveTheirOpener(qApp);
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    main.show();
    // Makes the main window the active one, as if the user were working in it; the card below has
    // no parent and must take its opener from this.
    QApplication::setActiveWindow(&main);

    // The card opens from the main window and stays above it.
    QWidget card(nullptr, Qt::Window);
    card.show();
    // A widget has a native window handle only once that window has been created, and the next
    // line dereferences it, so a missing one ends the test here.
    ASSERT_TRUE(card.windowHandle());
    EXPECT_EQ(card.windowHandle()->transientParent(), main.windowHandle());

    // A question asked while the user works in the card shows above the card,
    // and is the active window.
    QApplication::setActiveWindow(&card);
    QWindow* questionOver = nullptr;
    bool questionActive = false;
    // The transient parent and the active state belong to a window that exists only during the
    // call, so they are read inside the action and compared after the answer is back.
    whenModal([&](QWidget* w) {
        questionOver = w->windowHandle()->transientParent();
        QApplication::setActiveWindow(w);
        questionActive = w->isActiveWindow() && w->isVisible();
        w->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(askUser(QStringLiteral("Сохранить?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel), Answer::Ok);
    EXPECT_EQ(questionOver, card.windowHandle());
    EXPECT_TRUE(questionActive);

    // A window given its parent keeps it.
    QDialog child(&card);
    child.show();
    // An explicit parent decides the stacking: the dialog sits above the card because it was
    // constructed with it.
    EXPECT_EQ(child.windowHandle()->transientParent(), card.windowHandle());
}

// The message service's windows open centred on the window the user works
// in, also when a wait window has just closed and left none active, and at
// the size they settle while being shown (a message box fitting its text).
TEST(WindowPlacement, MessagesOpenCentredOnTheWindowInUse)
{
    TarvixApplication::keepWindowsAboveTheirOpener(qApp);
    TarvixApplication::keepWindowsOnScreen(qApp);
    QWidget opener;
    opener.setObjectName(QStringLiteral("opener"));
    opener.setGeometry(20, 30, 560, 420);
    opener.show();
    QApplication::setActiveWindow(&opener);
    // The text spans three lines, separated by carriage returns, so the message box has to grow to
    // fit it. Centring worked out from the size before that growth would show up as a fault.
    const QString text = QStringLiteral("Сервер подготовлен: роли tarvix_owner и tarvix_user, шаблон \"Vidoda\".\r"
                                         "Вход коллеги добавляется командой\r"
                                         "CREATE ROLE имя LOGIN PASSWORD 'пароль' IN ROLE tarvix_user;");
    // The three windows share one check, so each is wrapped in a call without arguments. Their
    // results do not matter here; only the placement is compared.
    const std::pair<const char*, std::function<void()>> windows[] = {
        {"askUser", [&] { askUser(text, MessageKind::Information, MessageButton::Ok, QStringLiteral("Подготовить сервер")); }},
        {"showMessage", [&] { shared::showMessage(text); }},
        {"showInputQuery", [&] {
             QString value;
             showInputQuery(QStringLiteral("Ветка"), QStringLiteral("Имя:"), value);
         }},
    };
    for (const auto& [name, run] : windows) {
        SCOPED_TRACE(name);
        {
            // The inner block destroys the wait window before the message opens. It was the active
            // window, placed away from the opener, so a message that relied on the active window
            // alone would have nothing to centre on.
            QWidget wait(nullptr, Qt::Window);
            wait.setGeometry(300, 300, 200, 80);
            wait.show();
            QApplication::setActiveWindow(&wait);
        }
        QStringList faults;
        whenModal([&](QWidget* w) {
            faults << windowchecks::offCentre(w, &opener) << windowchecks::offScreen(w);
            // The cast needs each of the listed windows to be a QDialog. Rejecting works for all
            // three without knowing the names of their buttons.
            static_cast<QDialog*>(w)->reject();
        });
        run();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Inputs, EnterConfirmsTrimmedTextAndCancelKeepsTheValue)
{
    struct Case { QString typed; bool cancel; bool result; QString value; };
    // Spaces and tabs at both ends are dropped, so "  новая ветка \t" gives "новая ветка". Blanks
    // alone are still a confirmed answer: the result is true and the value becomes empty, so
    // callers must test for an empty text themselves.
    const Case cases[] = {
        {QStringLiteral("  новая ветка \t"), false, true, QStringLiteral("новая ветка")},
        {QStringLiteral("   "), false, true, QString()},
        {QStringLiteral("abc"), true, false, QStringLiteral("было")},
    };
    for (const Case& c : cases) {
        whenModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("iqEdit"));
            edit->setText(c.typed);
            if (c.cancel)
                w->findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
            else
                QTest::keyClick(edit, Qt::Key_Return);
        });
        // Starts from a text that is already there. Cancelling must leave "было" untouched, while
        // the blank case must replace it with an empty text.
        QString value = QStringLiteral("было");
        EXPECT_EQ(showInputQuery(QStringLiteral("Ветка"), QStringLiteral("Имя:"), value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Inputs, APasswordIsNotShownAndKeptAsTyped)
{
    QLineEdit::EchoMode shown = QLineEdit::Normal;
    // The echo mode is read from the live field. The typed text has a space at each end, which has
    // to survive: unlike showInputQuery, the password call may not trim, or a password with such
    // spaces would stop matching.
    whenModal([&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("iqEdit"));
        shown = edit->echoMode();
        edit->setText(QStringLiteral(" тайна 1 "));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value;
    EXPECT_TRUE(showInputPassword(QStringLiteral("Вход"), QStringLiteral("Пароль:"), value));
    EXPECT_EQ(shown, QLineEdit::Password);
    EXPECT_EQ(value, QStringLiteral(" тайна 1 "));
}

TEST(Inputs, ALongQuestionShowsWhole)
{
    const QString prompts[] = {
        QStringLiteral("Пароль администратора «admin83» ещё раз:"),
        QStringLiteral("Имя первого администратора Tarvix CRM, под которым он войдёт в программу:"),
    };
    for (const QString& prompt : prompts) {
        QStringList cut;
        // The cut texts are gathered while the window is laid out and visible; cancelling through
        // bbNone then makes the call return false.
        whenModal([&](QWidget* w) {
            cut = windowchecks::cutTexts(w);
            w->findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
        });
        QString value;
        EXPECT_FALSE(showInputPassword(QStringLiteral("Подготовить сервер"), prompt, value));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Inputs, MidnightGivesTheDateAlone)
{
    // The date and time are set in separate fields and have to be joined. The default passed below
    // is 1 January at 10:00, so a time of 00:00 in the result shows that midnight was taken as an
    // answer and not replaced by the default.
    whenModal([](QWidget* w) {
        w->findChild<QDateEdit*>(QStringLiteral("iqDate"))->setDate(QDate(2026, 12, 31));
        w->findChild<QTimeEdit*>(QStringLiteral("iqTime"))->setTime(QTime(0, 0, 0));
        w->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
    });
    QDateTime v;
    ASSERT_TRUE(showInputDateTime(QStringLiteral("Дата"), v, QDateTime(QDate(2026, 1, 1), QTime(10, 0))));
    EXPECT_EQ(v, QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
}

TEST(ErrorWindow, DetailsToggle)
{
    bool hiddenFirst = false, shownAfter = false, hiddenAgain = false;
    // Two clicks walk the toggle through a full turn, hidden, shown, hidden, and the text is
    // compared only while it is visible. The window is closed last, since the visibility of its
    // parts means nothing afterwards.
    whenModal([&](QWidget* w) {
        auto* details = w->findChild<QPlainTextEdit*>(QStringLiteral("memoError"));
        auto* toggle = w->findChild<QPushButton*>(QStringLiteral("bbShow"));
        hiddenFirst = !details->isVisible();
        toggle->click();
        shownAfter = details->isVisible() && details->toPlainText() == QStringLiteral("deadlock");
        toggle->click();
        hiddenAgain = !details->isVisible();
        w->findChild<QPushButton*>(QStringLiteral("bbOk"))->click();
    });
    showCrmError(QStringLiteral("deadlock"));
    EXPECT_TRUE(hiddenFirst);
    EXPECT_TRUE(shownAfter);
    EXPECT_TRUE(hiddenAgain);
}

namespace {

// Fields the user cannot change look so; they take their own colour back
// when they become editable; a text browser stays a viewer.
TEST(ReadOnlyLook, FieldsTheUserCannotChangeLookReadOnly)
{
    TarvixApplication::showReadOnlyFieldsReadOnly(qApp);
    QWidget window;
    auto* shown = new QLineEdit(&window);
    shown->setReadOnly(true);
    auto* typed = new QLineEdit(&window);
    // Gives this field a background of its own before it is shown, so that the end of the test can
    // tell a restored colour from a mere default.
    QPalette own = typed->palette();
    own.setColor(QPalette::Base, QColor(255, 255, 200));
    typed->setPalette(own);
    auto* notes = new QPlainTextEdit(&window);
    auto* browser = new QTextBrowser(&window);
    window.show();

    // Read-only fields are recognised by a Base colour equal to the window's colour. QTextBrowser
    // is read-only from the start, yet its Base must stay different.
    const QColor windowColour = window.palette().color(QPalette::Window);
    EXPECT_EQ(shown->palette().color(QPalette::Base), windowColour);
    EXPECT_NE(notes->palette().color(QPalette::Base), windowColour);
    EXPECT_NE(browser->palette().color(QPalette::Base), windowColour);

    // The look has to follow changes made after the window is shown, not only the state at first
    // display.
    typed->setReadOnly(true);
    notes->setReadOnly(true);
    // This field carries its own palette, so its Base is compared with the Window colour of that
    // same palette.
    EXPECT_EQ(typed->palette().color(QPalette::Base), typed->palette().color(QPalette::Window));
    EXPECT_EQ(notes->palette().color(QPalette::Base), windowColour);
    typed->setReadOnly(false);
    // The exact colour set before must come back, so it has to be remembered while the field is
    // read-only.
    EXPECT_EQ(typed->palette().color(QPalette::Base), QColor(255, 255, 200));
    shown->setReadOnly(false);
    EXPECT_NE(shown->palette().color(QPalette::Base), windowColour);
}

} // namespace

// Qt's file dialog names folders, sizes and dates in Russian and writes its
// dates as the rest of the program does, whatever the machine's locale.
TEST(Questions, TheFileDialogSpeaksRussian)
{
    TarvixApplication::speakRussian(qApp);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Договоры")));
    QFile file(dir.filePath(QStringLiteral("счёт.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();

    QFileDialog dialog;
    // The checks below reach into the dialog for its file model and tree view, which exist only in
    // Qt's own dialog and not in the platform's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    // The spy is attached before the directory is set, so a load that finishes early is not
    // missed.
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    dialog.setDirectory(dir.path());
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // The model fills in the background. The folder and the file make two rows; each round waits
    // for another load signal and fails the test if none comes within the limit.
    while (files->rowCount(files->index(dir.path())) < 2)
        ASSERT_TRUE(loaded.wait(testwait::hungMs));
    // Gives the text the view shows for a name and column. The view may sit on a proxy model, so
    // an index of the file model has to be mapped first. Columns used: 1 size, 2 type, 3 date.
    const auto shown = [&](const QString& name, int column) {
        const QModelIndex source = files->index(QDir(dir.path()).filePath(name), column);
        const auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
        return (proxy ? proxy->mapFromSource(source) : source).data().toString();
    };
    EXPECT_EQ(shown(QStringLiteral("Договоры"), 2), QStringLiteral("Папка"));
    const QDateTime changed = files->lastModified(files->index(dir.filePath(QStringLiteral("счёт.txt"))));
    EXPECT_EQ(shown(QStringLiteral("счёт.txt"), 3), QLocale().toString(changed, QLocale::ShortFormat));
    EXPECT_TRUE(shown(QStringLiteral("счёт.txt"), 3).startsWith(changed.toString(QStringLiteral("dd.MM.yyyy"))));
    // The file holds 2048 bytes, which is 2 x 1024, so one decimal and a Russian comma give "2,0
    // КБ".
    EXPECT_EQ(shown(QStringLiteral("счёт.txt"), 1), QStringLiteral("2,0 КБ"));
    // The date column holds its whole date and time, not "17.12.2…6 19:38".
    const int dateWidth = view->fontMetrics().horizontalAdvance(shown(QStringLiteral("счёт.txt"), 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->columnWidth(3) > dateWidth; }, testwait::hungMs))
        << view->columnWidth(3) << " <= " << dateWidth;
}

// A file dialog the caller gives no folder opens in the user's home folder,
// not in the folder the program was started from.
TEST(Questions, AFileDialogWithoutFolderOpensAtHome)
{
    TarvixApplication::speakRussian(qApp);
    QTemporaryDir started;
    const QString before = QDir::currentPath();
    // Moves the process into an empty temporary folder, so that opening in the current folder can
    // be told apart from opening at home.
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    // Qt opens an unnamed dialog where the last one was; the program's folder
    // until any dialog went elsewhere.
    QFileDialog(nullptr, QString(), started.path()).setOption(QFileDialog::DontUseNativeDialog);
    QFileDialog unnamed;
    unnamed.setOption(QFileDialog::DontUseNativeDialog);
    unnamed.show();
    QTemporaryDir chosen;
    QFileDialog named(nullptr, QString(), chosen.path());
    named.setOption(QFileDialog::DontUseNativeDialog);
    named.show();
    // Goes back before the comparisons and before the temporary folders are removed, so later
    // tests do not run in a deleted directory.
    QDir::setCurrent(before);
    EXPECT_EQ(unnamed.directory().absolutePath(), QDir::homePath());
    // A folder the caller names must win over the home default. QDir objects are compared, so two
    // spellings of the same folder count as equal.
    EXPECT_EQ(QDir(named.directory()), QDir(chosen.path()));
}
