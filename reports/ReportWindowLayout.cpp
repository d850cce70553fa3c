/*
 * Keeps window sizes and grid column layouts in the registry between sessions, each under a key
 * the caller gives, and builds the tool buttons of a window's bar. Each restore function reads the
 * values its save counterpart writes, so value names must change in pairs.
 */
#include "reports/ReportWindowLayout.h"

#include "platform/registry/Registry.h"
#include "shell/IMainWindow.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QWidget>

namespace advreport {

void restoreFormSize(QWidget* window, const QString& key, int width, int height)
{
    Registry reg(key);
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QString::number(width));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QString::number(height));
    // The current size is the starting value, in case the load leaves either number as it is.
    int w = window->width(), h = window->height();
    IMainWindow::loadFormFromRegistry(key, w, h);
    window->resize(w, h);
}

void saveFormSize(const QWidget* window, const QString& key)
{
    IMainWindow::saveFormToRegistry(key, window->width(), window->height());
}

void restoreGridLayout(QHeaderView* header, const QString& key)
{
    const QString state = Registry(key).readString(QStringLiteral("Layout"));
    // With nothing stored the header keeps its present columns.
    if (!state.isEmpty())
        header->restoreState(QByteArray::fromBase64(state.toLatin1()));
}

void saveGridLayout(const QHeaderView* header, const QString& key)
{
    // The header state is binary, so it is stored as Base64 text.
    Registry(key).writeString(QStringLiteral("Layout"), QString::fromLatin1(header->saveState().toBase64()));
}

QToolButton* toolButton(QBoxLayout* bar, QWidget* parent, const char* name, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(hint);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}

} // namespace advreport
