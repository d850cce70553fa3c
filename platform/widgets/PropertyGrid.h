#pragma once

#include <QHash>
#include <QTreeWidget>
#include <QVariant>

// A property inspector: rows of a caption and an editor, filled and read by
// the window that owns it. Each row has a name the window uses to find it.
// Values: Text QString, Number double, Color QColor, Font QFont, List the
// chosen item's text, Check bool.
class PropertyGrid : public QTreeWidget {
    Q_OBJECT
public:
    enum class Kind { Text, Number, Color, Font, List, Check };

    explicit PropertyGrid(QWidget* parent = nullptr);

    // `items`: the choices of a List row.
    void addRow(const QString& name, const QString& caption, Kind kind, const QVariant& value = QVariant(),
                const QStringList& items = QStringList());
    void clearRows();
    QStringList rowNames() const;
    bool hasRow(const QString& name) const { return m_rows.contains(name); }

    QVariant value(const QString& name) const;
    void setValue(const QString& name, const QVariant& value);
    // The editor of a row (a QLineEdit, QDoubleSpinBox, QToolButton, QComboBox or QCheckBox).
    QWidget* editor(const QString& name) const;

signals:
    void valueChanged(const QString& name, const QVariant& value);

private:
    struct Row {
        Kind kind;
        QTreeWidgetItem* item;
        QWidget* editor;
        QVariant value;   // colour and font rows keep theirs here
    };
    void showColor(Row& row);
    void showFont(Row& row);

    QHash<QString, Row> m_rows;
};
