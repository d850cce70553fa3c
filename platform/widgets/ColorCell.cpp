/*
 * Turns a stored colour text into a swatch and a readable name when a cell is painted: the base
 * initStyleOption fills in the text through displayText, and the override here then adds the
 * swatch as the item's decoration.
 */
#include "platform/widgets/ColorCell.h"

#include "platform/widgets/ColorCodec.h"

#include <QPainter>
#include <QPixmap>

ColorCellDelegate::ColorCellDelegate(QObject* parent, QStringList noColor)
    : QStyledItemDelegate(parent), m_noColor(std::move(noColor))
{
}

bool ColorCellDelegate::isColor(const QString& stored) const
{
    return !m_noColor.contains(stored.trimmed()) && !colorcodec::russianName(stored).isEmpty();
}

QString ColorCellDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    const QString stored = value.toString();
    // Tested before parsing, since a mark may itself be a number that reads as a colour.
    if (m_noColor.contains(stored.trimmed()))
        return QString();
    const QString name = colorcodec::russianName(stored);
    return name.isEmpty() ? QStyledItemDelegate::displayText(value, locale) : name;
}

void ColorCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QString stored = index.data(Qt::DisplayRole).toString();
    if (!isColor(stored))
        return;
    // Four pixels less than the font height, yet at least 8: a height of 16 gives a swatch of 12.
    const int side = qMax(8, option->fontMetrics.height() - 4);
    QPixmap swatch(side, side);
    swatch.fill(colorcodec::fromName(stored));
    QPainter frame(&swatch);
    frame.setPen(option->palette.color(QPalette::Text));
    frame.drawRect(0, 0, side - 1, side - 1);
    frame.end();
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon(swatch);
    option->decorationSize = QSize(side, side);
}
