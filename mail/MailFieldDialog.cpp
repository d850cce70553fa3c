/*
 * Lets one contact field be picked as the holder of e-mail addresses, in a modal grid over the
 * field_name table. Opening the dialog reruns the list query, hands its result to the grid's model
 * and puts the cursor on the field that POST_FIELD already names. Saving reads the current row
 * back from that same query, so the query object must live as long as the dialog.
 */
#include "mail/MailFieldDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Commands.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

MailFieldDialog::MailFieldDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostBox"));
    setWindowTitle(QStringLiteral("Почтовое поле"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // exec() deletes a dialog with this attribute as it returns, so run() must not touch the
    // pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 300);
    auto* layout = new QVBoxLayout(this);
    dbGrid = new GridView(this);
    dbGrid->setObjectName(QStringLiteral("dbGrid"));
    layout->addWidget(dbGrid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bottom->addWidget(bbClose);
    bottom->addWidget(bbYes);
    layout->addLayout(bottom);
    m_model = new db::ResultModel(this);
    qryQuery = new db::Query(session::connection(),
                             QStringLiteral("select Field_Name as \"Поле с адресами почты\", Field, id "
                                            "from field_name order by id"));
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { save(); }); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(dbGrid->view(), &QTreeView::doubleClicked, this, [this] { runCommand([this] { save(); }); });
    shared::restoreWindowPlace(this);
}

MailFieldDialog::~MailFieldDialog()
{
    shared::saveWindowPlace(this);
    // The query was given no parent, so it has to be deleted by hand; m_model is a child of the
    // dialog and goes later, with the base class.
    delete qryQuery;
}

void MailFieldDialog::run()
{
    MailFieldDialog* w = MailFieldDialog::instance();
    if (!w)
        w = new MailFieldDialog;
    w->prepareOnShow();
    w->exec();
}

void MailFieldDialog::prepareOnShow()
{
    qryQuery->close();
    qryQuery->open();
    m_model->setResult(qryQuery->result());
    dbGrid->setModel(m_model);
    // Columns follow the select list: 0 is the caption shown, 1 is Field and 2 is id. Both hidden
    // ones are still read by name, here and in save().
    dbGrid->setColumnVisible(1, false);
    dbGrid->setColumnVisible(2, false);
    // Names are compared without case or outer spaces, so " Email" matches "email". When several
    // fields match, the lowest id wins; when none does, row stays 0 and the cursor goes to the
    // first field.
    db::Query chosen(session::connection(),
                     QStringLiteral("select fn.id from field_name fn, POST_FIELD pf "
                                    "where lower(trim(fn.field)) = lower(trim(pf.field)) order by fn.id limit 1"));
    chosen.open();
    int row = 0;
    if (!chosen.isEmpty()) {
        const qint64 id = chosen.fieldByName(QStringLiteral("id")).toLongLong();
        for (int r = 0; r < qryQuery->recordCount(); ++r)
            if (qryQuery->value(r, QStringLiteral("id")).toLongLong() == id)
                row = r;
    }
    if (qryQuery->recordCount() > 0)
        dbGrid->setCurrentSourceRow(row);
}

void MailFieldDialog::save()
{
    const int row = dbGrid->currentSourceRow();
    if (row < 0)
        return;
    // The statement gets the Field value, not the caption the user sees. accept() comes last, so
    // an exception from the statement leaves the dialog open.
    db::Query(session::connection(), QStringLiteral("exec INSERT_POST_FIELD :@post"))
        .bind(QStringLiteral("post"), qryQuery->value(row, QStringLiteral("Field")).toString())
        .execSQL();
    accept();
}
