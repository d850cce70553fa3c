// The walks of the card in design mode and of its property inspector.
#include "tests/mainwindow/CommandWalk.h"

namespace commandwalk {

// The first contact's card in design mode, entered as the user does
// (its "Редактирование" tab). A card left in design mode is first
// brought back to work, its changed layout thrown away; what that asked
// is no part of the next command.
QWidget* CommandWalk::openDesignAfresh()
{
    if (ContactCardWindow::instance())
        if (auto* mode = ContactCardWindow::instance()->findChild<QTabBar*>(QStringLiteral("tbForEdit")); mode && mode->currentIndex() == 1)
            mode->setCurrentIndex(0);
    QWidget* card = openCardAfresh(false);
    auto* mode = card ? card->findChild<QTabBar*>(QStringLiteral("tbForEdit")) : nullptr;
    if (!mode || mode->count() < 2)
        return nullptr;
    mode->setCurrentIndex(1);
    settle();
    m_said.clear();
    return cardDesignMode ? card : nullptr;
}

// The stored card design of every user (the main grid's column layout,
// kept in the same rows, is no part of it).
std::string CommandWalk::storedDesign()
{
    QString all;
    for (const char* table : {"contacts_design", "component_position"})
        all += scalar(QStringLiteral("select string_agg(d::text, E'\\n' order by d::text) from (select to_jsonb(t) "
                                     "- 'columnwidth' - 'columnindex' - 'columnvisible' d from %1 t) r")
                          .arg(QLatin1String(table)))
                   .toString()
               + QLatin1Char('\n');
    return all.toStdString();
}

// The design inspector, when it is up.
QWidget* CommandWalk::inspectorWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("ElementPropertiesWindow") && w->isVisible())
            return w;
    return nullptr;
}

// Walks the design tool bar of the card as the user uses each tool: a
// creation tool is pressed and the card's empty area clicked where the
// element goes; "Удалить" is pressed with an element selected and with
// none; "Выбор" after another tool was pressed; "Инспектор" with the
// inspector moved away. Each must show something. The stored design
// is the same after every command: an element a tool stored at once
// (a panel) is removed again, so each command meets the design as the
// walk found it. The commands that showed nothing.
QStringList CommandWalk::walkDesignToolBar(const QStringList& only)
{
    QWidget* card = openDesignAfresh();
    if (!card) {
        ADD_FAILURE() << "the card did not enter design mode";
        return {};
    }
    const std::string design = storedDesign();
    const QString lastRow = scalar(QStringLiteral("select coalesce(max(id), 0) from contacts_design")).toString();
    QStringList names;
    for (QAction* a : card->findChild<QToolBar*>(QStringLiteral("editToolBar"))->actions())
        if (!a->isSeparator() && (only.isEmpty() || only.contains(a->objectName())))
            names << a->objectName();
    QStringList silent;
    int walked = 0;
    // `before` readies the gesture on the freshly opened card; `after`
    // ends it, and tells whether it saw the command act where the walk's
    // look does not reach (another window moved).
    auto walk = [&](const QString& name, const QString& how, const std::function<void(QWidget*)>& before,
                    const std::function<bool(QWidget*)>& after) {
        m_walked = openDesignAfresh();
        if (!m_walked) {
            ADD_FAILURE() << "the card did not enter design mode";
            return;
        }
        QPointer<QAction> a = m_walked->findChild<QAction*>(name);
        if (!a || !a->isVisible() || !a->isEnabled()) {
            std::cout << "[walk] design / " << name.toStdString() << ": not offered now" << std::endl;
            return;
        }
        if (before)
            before(m_walked);
        m_said.clear();
        ++walked;
        const QString path = QStringLiteral("ContactCardWindow design / %1 \"%2\"%3").arg(name, a->text(), how);
        QPointer<QWidget> walkedCard = m_walked;
        bool acted = false;
        const Outcome o = fire([a, walkedCard, after, &acted] {
            if (a && a->isEnabled())
                a->trigger();
            if (after && walkedCard)
                acted = after(walkedCard);
        }, a);
        if (!o.seen() && !acted)
            silent << path;
        std::cout << "[walk] " << path.toStdString() << ": " << o.text().toStdString() << std::endl;
        // What a tool stored at once goes again with its places.
        run(QStringLiteral("delete from component_position where id_component > %1; "
                           "delete from contacts_design where id > %1")
                .arg(lastRow));
        EXPECT_EQ(storedDesign(), design) << path.toStdString() << " left the stored design changed";
    };
    // A click on the card's empty area, below and right of every element.
    auto clickFreeArea = [](QWidget* w) {
        auto* area = w->findChild<CardSurface*>();
        if (!area)
            return false;
        QPoint at(area->width() - 15, area->height() - 15);
        QWidget* target = area->childAt(at);
        if (!target)
            target = area;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(area, at));
        return false;
    };
    auto selectFirstElement = [](QWidget* w) {
        auto* c = static_cast<ContactCardWindow*>(w);
        auto* area = c->findChild<CardSurface*>();
        for (QWidget* el : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (qobject_cast<QLineEdit*>(el) && el->isVisible()) {
                c->selectElement(el);
                return;
            }
    };
    for (const QString& name : names) {
        if (name == QLatin1String("clearButton")) {
            walk(name, QStringLiteral(" after \"Метка\""), [](QWidget* w) {
                w->findChild<QAction*>(QStringLiteral("btnLabel"))->trigger();
            }, nullptr);
        } else if (name == QLatin1String("btnDelete")) {
            walk(name, QStringLiteral(" with an element selected"), selectFirstElement, nullptr);
            // Nothing to delete is said as such, not asked to be confirmed.
            walk(name, QStringLiteral(" with nothing selected"), nullptr, [this](QWidget*) {
                EXPECT_FALSE(m_said.join(QLatin1Char('|')).contains(QStringLiteral("Вы уверены")));
                return false;
            });
        } else if (name == QLatin1String("tbMoveDesigner")) {
            QPoint moved;
            walk(name, QString(), [&moved](QWidget*) {
                if (QWidget* i = inspectorWindow())
                    i->move(i->pos() + QPoint(40, 40));
                moved = inspectorWindow() ? inspectorWindow()->pos() : QPoint();
            }, [&moved](QWidget*) {
                QWidget* i = inspectorWindow();
                return i && i->pos() != moved;
            });
        } else {
            walk(name, QStringLiteral(" and a click on the card"), nullptr, clickFreeArea);
        }
    }
    m_walked = openDesignAfresh();
    if (auto* mode = m_walked ? m_walked->findChild<QTabBar*>(QStringLiteral("tbForEdit")) : nullptr)
        mode->setCurrentIndex(0);
    m_walked = nullptr;
    m_said.clear();
    EXPECT_GE(walked, only.isEmpty() ? 10 : only.size());
    EXPECT_EQ(storedDesign(), design);
    return silent;
}

// A font as it is drawn (a face the machine lacks is drawn in another).
QString CommandWalk::fontLook(const QFont& f)
{
    const QFontInfo drawn(f);
    return QStringLiteral("%1,%2,%3%4%5%6")
        .arg(drawn.family())
        .arg(drawn.pointSize())
        .arg(int(drawn.bold()))
        .arg(int(drawn.italic()))
        .arg(int(drawn.underline()))
        .arg(int(drawn.strikeOut()));
}

// What the design card shows of its elements: place, anchors, colours,
// font, text, tab number, read-only state, a shape's corners and fill,
// a field's guide button and a grid's tool bar.
QStringList CommandWalk::designLook(ContactCardWindow* card)
{
    QStringList look;
    auto* area = card ? card->findChild<CardSurface*>() : nullptr;
    if (!area)
        return look;
    for (QWidget* el : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const carddesign::ElementKind kind = carddesign::elementKind(el);
        if (kind == carddesign::ElementKind::Other || card->element(el->objectName()) != el)
            continue;
        const CardAnchors an = card->elementAnchors(el);
        const QWidget* bar = kind == carddesign::ElementKind::Grid || kind == carddesign::ElementKind::LinkGrid
                                 ? carddesign::gridToolBar(el)
                                 : nullptr;
        auto* label = qobject_cast<QLabel*>(el);
        auto* shape = qobject_cast<CardShape*>(el);
        auto* guide = qobject_cast<CardButtonEdit*>(el);
        look << QStringList{el->objectName(),
                            QStringLiteral("%1,%2,%3,%4").arg(el->x()).arg(el->y()).arg(el->width()).arg(el->height()),
                            QStringLiteral("%1%2%3%4").arg(an.left).arg(an.top).arg(an.right).arg(an.bottom),
                            QString::number(int(card->elementAlign(el))),
                            carddesign::background(el).name(), carddesign::fontColor(el).name(),
                            fontLook(carddesign::lookTarget(el)->font()), label ? label->text() : QString(),
                            QString::number(carddesign::tabNumber(el)),
                            QString::number(carddesign::designReadOnly(el)),
                            bar ? QString::number(bar->isHidden()) : QString(),
                            shape ? QString::number(shape->rounded) : QString(),
                            guide ? QString::number(guide->buttonVisible()) : QString()}
                    .join(QLatin1Char(' '));
    }
    return look;
}

// The design card of the first contact with `element` selected by a
// click on it, the inspector filled with it; the inspector.
QWidget* CommandWalk::openInspectorAfresh(const QString& element)
{
    QWidget* card = openDesignAfresh();
    QWidget* el = card ? static_cast<ContactCardWindow*>(card)->element(element) : nullptr;
    if (!el)
        return nullptr;
    static_cast<ContactCardWindow*>(card)->selectElement(el);
    settle();
    m_said.clear();
    QWidget* inspector = inspectorWindow();
    if (inspector) {
        inspector->activateWindow();
        QApplication::setActiveWindow(inspector);
    }
    return inspector;
}

// A row of the inspector by its name.
QTreeWidgetItem* CommandWalk::inspectorRow(QWidget* inspector, const QString& name)
{
    auto* tree = inspector->findChild<QTreeWidget*>(QStringLiteral("dxInspector"));
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == name)
            return *it;
    return nullptr;
}

// Opens the editor of a row of the inspector as the user does: a click
// on the row's value cell. The editor.
QWidget* CommandWalk::openInspectorCell(QWidget* inspector, const QString& rowName)
{
    auto* tree = inspector->findChild<QTreeWidget*>(QStringLiteral("dxInspector"));
    QTreeWidgetItem* row = inspectorRow(inspector, rowName);
    if (!tree || !row)
        return nullptr;
    tree->scrollToItem(row);
    const QModelIndex cell = tree->indexFromItem(row, 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(cell).center());
    QApplication::processEvents();
    QWidget* editor = QApplication::focusWidget();
    return editor && tree->isAncestorOf(editor) && editor != tree ? editor : nullptr;
}

// Types `value` into the open cell editor of the inspector as the user
// does: a pick list steps to its other item, a text field takes the text
// in place of the old one; then Enter.
void CommandWalk::typeIntoInspector(QWidget* inspector, const QString& value)
{
    QWidget* editor = QApplication::focusWidget();
    auto* tree = inspector->findChild<QTreeWidget*>(QStringLiteral("dxInspector"));
    if (!editor || !tree->isAncestorOf(editor) || editor == tree) {
        ADD_FAILURE() << "no cell editor is open";
        return;
    }
    if (auto* pick = qobject_cast<QComboBox*>(editor)) {
        QTest::keyClick(pick, pick->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
    } else {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : value)
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyPress(editor, Qt::Key_Return);
    QApplication::processEvents();   // the cell posts its text
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : tree, Qt::Key_Return);
}

// A value a row of the inspector does not hold yet: another number,
// another colour, another text (a pick list takes its other item).
QString CommandWalk::otherValue(const QString& rowName, const QString& now)
{
    bool number = false;
    const int n = now.trimmed().toInt(&number);
    if (rowName == QLatin1String("dxInspectorRow10") || rowName == QLatin1String("dxInspectorRow12"))
        return QString::number(n == 255 ? 65280 : 255);
    if (number)
        return QString::number(rowName == QLatin1String("dxInspectorRow9") ? n + 1 : n + 7);
    if (now == designerrows::inspectorYes() || now == designerrows::inspectorNo())
        return designerrows::inspectorYesNo(now == designerrows::inspectorNo());
    return now + QStringLiteral(" 2");
}

// Walks the design inspector for one element of each kind on the card:
// each button of a shown row is clicked, each row the user may edit gets
// another value typed and Enter, and "X" a value that is no number. Each
// must show what it did on the element or say why not; the stored design
// stays as it was (the design is thrown away after each). The commands
// that showed nothing.
QStringList CommandWalk::walkInspector()
{
    QWidget* card = openDesignAfresh();
    if (!card) {
        ADD_FAILURE() << "the card did not enter design mode";
        return {};
    }
    QStringList elements;
    QList<carddesign::ElementKind> kinds;
    for (const QString& line : designLook(static_cast<ContactCardWindow*>(card))) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const carddesign::ElementKind kind = carddesign::elementKind(static_cast<ContactCardWindow*>(card)->element(name));
        if (!kinds.contains(kind)) {
            kinds << kind;
            elements << name;
        }
    }
    const std::string design = storedDesign();
    QStringList silent;
    int walked = 0;
    QPointer<ContactCardWindow> shownCard;
    m_extraLook = [&shownCard] { return designLook(shownCard); };
    // `prepare` readies the inspector as the user does before the
    // command (what it changes is no part of the command's effect).
    auto walk = [&](const QString& element, const QString& what, const std::function<void(QWidget*)>& prepare,
                    const std::function<void(QWidget*)>& command) {
        m_walked = openInspectorAfresh(element);
        shownCard = ContactCardWindow::instance();
        if (!m_walked) {
            ADD_FAILURE() << "the inspector did not show " << element.toStdString();
            return;
        }
        if (prepare)
            prepare(m_walked);
        settle();
        ++walked;
        const QString path = QStringLiteral("frmDesigner / %1 / %2").arg(element, what);
        // What the command shows is on the card's elements (in
        // designLook), not in the inspector's own cells and editors.
        QPointer<QWidget> inspector = m_walked;
        m_walked = nullptr;
        const Outcome o = fire([inspector, command] {
            if (inspector)
                command(inspector);
        });
        if (!o.seen())
            silent << path;
        std::cout << "[walk] " << path.toStdString() << ": " << o.text().toStdString() << std::endl;
        EXPECT_EQ(storedDesign(), design) << path.toStdString() << " left the stored design changed";
    };
    const auto press = [](const QString& row) {
        return [row](QWidget* i) {
            if (auto* b = i->findChild<QToolButton*>(row + QStringLiteral("Button")))
                b->click();
        };
    };
    const auto openCell = [](const QString& row) {
        return [row](QWidget* i) {
            if (!openInspectorCell(i, row))
                ADD_FAILURE() << row.toStdString() << " opened no editor";
        };
    };
    const auto type = [](const QString& value) { return [value](QWidget* i) { typeIntoInspector(i, value); }; };
    for (const QString& element : elements) {
        QWidget* inspector = openInspectorAfresh(element);
        if (!inspector) {
            ADD_FAILURE() << "the inspector did not show " << element.toStdString();
            continue;
        }
        auto* designer = static_cast<ElementPropertiesWindow*>(inspector);
        QStringList buttons;
        QList<std::pair<QString, QString>> edits;
        for (const designerrows::InspectorRowDef& r : designerrows::kInspectorRows) {
            const QString row = QString::fromLatin1(r.name);
            if (!designer->isRowVisible(row))
                continue;
            if (auto* b = inspector->findChild<QToolButton*>(row + QStringLiteral("Button")); b && b->isEnabled())
                buttons << row;
            if (inspectorRow(inspector, row)->flags() & Qt::ItemIsEditable)
                edits << std::pair{row, otherValue(row, designer->rowText(row))};
        }
        const auto caption = [inspector](const QString& row) { return inspectorRow(inspector, row)->text(0); };
        for (const QString& row : buttons)
            walk(element, QStringLiteral("button of \"%1\"").arg(caption(row)), nullptr, press(row));
        // "Вернуть станд." on an element that has the standard colour already.
        const QString standard = QStringLiteral("dxInspectorRow26");
        if (buttons.contains(standard))
            walk(element, QStringLiteral("button of \"%1\" again").arg(caption(standard)), press(standard),
                 press(standard));
        for (const auto& [row, value] : edits)
            walk(element, QStringLiteral("\"%1\" typed %2").arg(caption(row), value), openCell(row), type(value));
        const QString x = QStringLiteral("dxInspectorRow20");
        walk(element, QStringLiteral("\"%1\" typed 1x").arg(caption(x)), openCell(x), type(QStringLiteral("1x")));
    }
    m_extraLook = nullptr;
    m_walked = openDesignAfresh();
    if (auto* mode = m_walked ? m_walked->findChild<QTabBar*>(QStringLiteral("tbForEdit")) : nullptr)
        mode->setCurrentIndex(0);
    m_walked = nullptr;
    m_said.clear();
    EXPECT_GE(elements.size(), 10);
    EXPECT_GT(walked, 100);
    EXPECT_EQ(storedDesign(), design);
    return silent;
}

} // namespace commandwalk
