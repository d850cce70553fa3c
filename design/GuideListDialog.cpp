// The guide lists of the new-page and new-column windows.
#include "design/GuideListDialog.h"

#include "design/DesignWindowKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

GuideListDialog::GuideListDialog(QWidget* parent, const char* objectName) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(QStringLiteral("Справочники"));
    auto* lay = new QVBoxLayout(this);
    gridGuide = new GridView(this);
    gridGuide->setObjectName(QStringLiteral("gridGuide"));
    model = new QStandardItemModel(0, 4, this);
    const char* const captions[] = {"id", "Field", "Наименование", "Type"};
    const char* const names[] = {"id", "Field", "RusName", "Type"};
    // DisplayRole holds the caption the user sees and UserRole the field name. They differ only
    // for column 2, "Наименование" against "RusName".
    for (int c = 0; c < 4; ++c) {
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]), Qt::DisplayRole);
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(names[c]), Qt::UserRole);
    }
    gridGuide->setModel(model);
    // Only the name, column 2, stays visible. rowOfGuide and bbSaveClick read that column by
    // number, so the column order must not change on its own.
    for (int c : {0, 1, 3})
        gridGuide->setColumnVisible(c, false);
    lay->addWidget(gridGuide, 1);
    const auto b = designkit::addDialogButtons(this, lay, {"bbSave", QStringLiteral("Применить")},
                                               {"bbNone", QStringLiteral("Отмена")});
    bbSave = b.ok;
    bbNone = b.cancel;
    connect(bbSave, &QPushButton::clicked, this, &GuideListDialog::bbSaveClick);
    connect(gridGuide->view(), &QAbstractItemView::doubleClicked, this, [this] { bbSaveClick(); });
    shared::restoreWindowPlace(this);
}

// Saves the window place on acceptance and on cancelling alike, as both end in done().
void GuideListDialog::done(int r)
{
    shared::saveWindowPlace(this);
    QDialog::done(r);
}

ColumnGuideListDialog::ColumnGuideListDialog(QWidget* parent) : GuideListDialog(parent, "frmGuideListsAdvanced") {}

// Builds a new window for each call and owns it: WA_DeleteOnClose is not set, so the window is
// deleted here on the normal and the throwing path. The text is copied out before that and stays
// empty unless the dialog was accepted.
QString GuideListDialog::choose(bool advanced)
{
    GuideListDialog* w = advanced ? new ColumnGuideListDialog(mainWindowWidget()) : new GuideListDialog(mainWindowWidget());
    QString out;
    try {
        w->prepareOnShow();
        if (w->exec() == QDialog::Accepted)
            out = w->chosen();
    } catch (...) {
        delete w;
        throw;
    }
    delete w;
    return out;
}

void GuideListDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDE_USER :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    // Cleared only after open() has succeeded, so a query that throws leaves the earlier rows in
    // place.
    model->removeRows(0, model->rowCount());
    for (q.first(); !q.eof(); q.next()) {
        QList<QStandardItem*> row;
        // The cells follow the column order set in the constructor; the query's "key" goes into
        // the column named "id".
        row << new QStandardItem(q.fieldByName(QStringLiteral("key")).toString())
            << new QStandardItem(q.fieldByName(QStringLiteral("Field")).toString().trimmed())
            << new QStandardItem(q.fieldByName(QStringLiteral("RusName")).toString())
            << new QStandardItem(q.fieldByName(QStringLiteral("Type")).toString());
        // Standard items are editable by default, while in this list a double click takes the row.
        for (QStandardItem* item : row)
            item->setEditable(false);
        model->appendRow(row);
    }
    // With the first row current, "Применить" works without a click in the list first.
    if (model->rowCount() > 0)
        gridGuide->setCurrentSourceRow(0);
}

int GuideListDialog::rowCount() const
{
    return model->rowCount();
}

void GuideListDialog::setCurrentRow(int row)
{
    gridGuide->setCurrentSourceRow(row);
}

// Compares the whole caption, case included, and gives the first match or -1. With equal captions
// in rows 2 and 5 the result is 2.
int GuideListDialog::rowOfGuide(const QString& caption) const
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 2)->text() == caption)
            return r;
    return -1;
}

void GuideListDialog::bbSaveClick()
{
    // The row is used directly as a model row. When it is out of range the window stays open and
    // m_chosen keeps its value.
    const int row = gridGuide->currentSourceRow();
    if (row < 0 || row >= model->rowCount())
        return;   // nothing to take from an empty list
    m_chosen = model->item(row, 2)->text();
    accept();
}
