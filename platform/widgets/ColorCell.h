#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

// A cell holding a stored colour ("clWhite", "16777215") shows a swatch of
// the colour and its Russian name; the stored text stays the cell's data.
// The texts of `noColor` (a list's own "no colour" mark, such as "0") show empty.
class ColorCellDelegate : public QStyledItemDelegate {
public:
    explicit ColorCellDelegate(QObject* parent, QStringList noColor = {});
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool isColor(const QString& stored) const;
    QStringList m_noColor;
};
