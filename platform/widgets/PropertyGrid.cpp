/*
 * Shows each property as a caption beside a live editor widget, and gives the owner one way to
 * read, set and watch values of different kinds. addRow builds the editor and ties its changes to
 * valueChanged; value and setValue then find the row by name in a hash and switch on its kind.
 * Text, numbers, choices and checks live in the editor itself, while colours and fonts live in the
 * row, because their tool button only displays them.
 */
#include "platform/widgets/PropertyGrid.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <cfloat>

PropertyGrid::PropertyGrid(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setRootIsDecorated(false);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
}

void PropertyGrid::addRow(const QString& name, const QString& caption, Kind kind, const QVariant& value,
                        const QStringList& items)
{
    // A name stands for one row: adding it again replaces the old row, and the new one goes to the
    // end of the tree. Otherwise the old item would stay visible while the hash knew only the new
    // one.
    if (m_rows.contains(name)) {
        delete m_rows.value(name).item;
        m_rows.remove(name);
    }
    auto* item = new QTreeWidgetItem(this, QStringList{caption});
    // Kept on the item as well, so that rowNames can list the rows in tree order, which the hash
    // does not preserve.
    item->setData(0, Qt::UserRole, name);
    QWidget* editor = nullptr;
    switch (kind) {
    case Kind::Text: {
        auto* e = new QLineEdit(this);
        connect(e, &QLineEdit::textChanged, this, [this, name](const QString& t) { emit valueChanged(name, t); });
        editor = e;
        break;
    }
    case Kind::Number: {
        auto* e = new QDoubleSpinBox(this);
        e->setRange(-DBL_MAX, DBL_MAX);
        // The spin box rounds to this precision: setting 1.23456 reads back as 1.2346.
        e->setDecimals(4);
        connect(e, &QDoubleSpinBox::valueChanged, this, [this, name](double v) { emit valueChanged(name, v); });
        editor = e;
        break;
    }
    case Kind::Color:
    case Kind::Font: {
        auto* e = new QToolButton(this);
        e->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(e, &QToolButton::clicked, this, [this, name, kind] {
            Row& row = m_rows[name];
            bool ok = false;
            QVariant chosen;
            if (kind == Kind::Color) {
                const QColor c = QColorDialog::getColor(row.value.value<QColor>(), this);
                ok = c.isValid();
                chosen = c;
            } else {
                const QFont f = QFontDialog::getFont(&ok, row.value.value<QFont>(), this);
                chosen = f;
            }
            if (ok)
                setValue(name, chosen);
        });
        editor = e;
        break;
    }
    case Kind::List: {
        auto* e = new QComboBox(this);
        // Filled before the connection below, so the automatic selection of the first item is not
        // reported as a change.
        e->addItems(items);
        connect(e, &QComboBox::currentTextChanged, this, [this, name](const QString& t) { emit valueChanged(name, t); });
        editor = e;
        break;
    }
    case Kind::Check: {
        auto* e = new QCheckBox(this);
        connect(e, &QCheckBox::toggled, this, [this, name](bool on) { emit valueChanged(name, on); });
        editor = e;
        break;
    }
    }
    editor->setObjectName(name);
    setItemWidget(item, 1, editor);
    // Stored before the value is applied, since setValue finds the row through this hash.
    m_rows.insert(name, Row{kind, item, editor, QVariant()});
    if (value.isValid()) {
        // Blocks the grid's signals, not the editor's: the editor still runs its handler, but
        // valueChanged reaches nobody, so filling in a row does not look like an edit.
        const QSignalBlocker block(this);
        setValue(name, value);
    } else if (kind == Kind::Color) {
        showColor(m_rows[name]);
    } else if (kind == Kind::Font) {
        m_rows[name].value = font();
        showFont(m_rows[name]);
    }
}

void PropertyGrid::clearRows()
{
    clear();
    // The tree has just deleted its items, so entries left here would point at freed objects.
    m_rows.clear();
}

QStringList PropertyGrid::rowNames() const
{
    QStringList out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        out << topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

QWidget* PropertyGrid::editor(const QString& name) const
{
    auto it = m_rows.constFind(name);
    return it == m_rows.constEnd() ? nullptr : it->editor;
}

QVariant PropertyGrid::value(const QString& name) const
{
    auto it = m_rows.constFind(name);
    if (it == m_rows.constEnd())
        return QVariant();
    switch (it->kind) {
    case Kind::Text: return static_cast<QLineEdit*>(it->editor)->text();
    case Kind::Number: return static_cast<QDoubleSpinBox*>(it->editor)->value();
    case Kind::Color:
    case Kind::Font: return it->value;
    case Kind::List: return static_cast<QComboBox*>(it->editor)->currentText();
    case Kind::Check: return static_cast<QCheckBox*>(it->editor)->isChecked();
    }
    return QVariant();
}

void PropertyGrid::setValue(const QString& name, const QVariant& value)
{
    auto it = m_rows.find(name);
    if (it == m_rows.end())
        return;
    // Text, number, list and check rows emit nothing here: the editor's own signal does it, and
    // only if its content really changes. Colour and font rows have no such signal, so they emit
    // on every call, even for an equal value.
    switch (it->kind) {
    case Kind::Text: static_cast<QLineEdit*>(it->editor)->setText(value.toString()); break;
    case Kind::Number: static_cast<QDoubleSpinBox*>(it->editor)->setValue(value.toDouble()); break;
    case Kind::Color:
        it->value = value.value<QColor>();
        showColor(*it);
        emit valueChanged(name, it->value);
        break;
    case Kind::Font:
        it->value = value.value<QFont>();
        showFont(*it);
        emit valueChanged(name, it->value);
        break;
    case Kind::List: {
        auto* combo = static_cast<QComboBox*>(it->editor);
        // A text that is not among the choices gives index -1, which leaves the combo box with
        // nothing selected.
        combo->setCurrentIndex(combo->findText(value.toString()));
        break;
    }
    case Kind::Check: static_cast<QCheckBox*>(it->editor)->setChecked(value.toBool()); break;
    }
}

void PropertyGrid::showColor(Row& row)
{
    auto* button = static_cast<QToolButton*>(row.editor);
    const QColor c = row.value.value<QColor>();
    QPixmap swatch(14, 14);
    swatch.fill(c.isValid() ? c : Qt::transparent);
    // An outline drawn 13 wide covers pixels 0 to 13, the full 14 of the swatch.
    QPainter(&swatch).drawRect(0, 0, 13, 13);
    button->setIcon(QIcon(swatch));
    button->setText(c.isValid() ? c.name().toUpper() : QString());
}

void PropertyGrid::showFont(Row& row)
{
    auto* button = static_cast<QToolButton*>(row.editor);
    const QFont f = row.value.value<QFont>();
    button->setText(QStringLiteral("%1, %2").arg(f.family()).arg(f.pointSize()));
}
