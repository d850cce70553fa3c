#include "shell/QtTextsInRussian.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

namespace qtrussian {

namespace {

// Texts of Qt's file icon provider that qtbase_ru does not hold.
class MissingTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        static const QHash<QByteArray, QString> texts{
            {"QAbstractFileIconProvider/Folder", QStringLiteral("Папка")},
            {"QAbstractFileIconProvider/Drive", QStringLiteral("Диск")},
            {"QAbstractFileIconProvider/File", QStringLiteral("Файл")},
            {"QAbstractFileIconProvider/%1 File", QStringLiteral("Файл %1")},
            {"QAbstractFileIconProvider/Alias", QStringLiteral("Ссылка")},
            {"QAbstractFileIconProvider/Shortcut", QStringLiteral("Ярлык")},
            {"QAbstractFileIconProvider/Unknown", QStringLiteral("Неизвестно")},
        };
        if (!context || !sourceText)
            return QString();
        return texts.value(QByteArray(context) + '/' + QByteArray(sourceText));
    }
};

// A file's size in Russian units: "512 байт", "2,0 КБ", "1,5 МБ".
QString russianSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 байт").arg(bytes);
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QLocale().toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

// The file dialog's columns as the rest of the program writes them: the
// size and the date of change in the program's (Russian) format, where Qt
// writes them in the machine's locale.
class RussianFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            return files->isDir(source) ? QIdentityProxyModel::data(index, role)
                                        : QVariant(russianSize(files->size(source)));
        case 3:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

// Gives every file dialog of the program the Russian columns before it is
// first shown, a date column wide enough for its whole date, and, where the
// caller named no folder (Qt then opens the program's working folder), the
// user's home folder.
class FileDialogFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog && !dialog->proxyModel()) {
                dialog->setProxyModel(new RussianFileColumns(dialog));
                if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
                    files->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
            }
        } else if (event->type() == QEvent::Show) {
            // Its folder is known only once it is built: checked at its first showing.
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            static const char* const placed = "tarvixFolderPlaced";
            if (dialog && !dialog->property(placed).toBool()) {
                dialog->setProperty(placed, true);
                if (QDir(dialog->directory()) == QDir::current() && QDir::current() != QDir::home())
                    dialog->setDirectory(QDir::home());
            }
        }
        return false;
    }
};

} // namespace

void install(QCoreApplication* app)
{
    QCoreApplication::installTranslator(new MissingTexts(app));
    app->installEventFilter(new FileDialogFilter(app));
}

} // namespace qtrussian
