// "Новая закладка": a new page with its first columns.
#include "design/NewPageDialog.h"

#include "card/PageTabImages.h"
#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "design/NewPageColumnsDialog.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

// Items are added in picture order, so an item's index is its picture number. Saving relies on
// this and stores currentIndex() directly; sorting the box or adding a leading item would store
// wrong pictures.
void fillPagePictures(QComboBox* box)
{
    box->clear();
    for (int i = 0; i < pagetabimages::pictureCount; ++i)
        box->addItem(pagetabimages::icon(i), QString::number(i));
    box->setCurrentIndex(0);
}

NewPageDialog::NewPageDialog(QWidget* parent) : DesignDialog(parent)
{
    setObjectName(QStringLiteral("frmPage"));
    setWindowTitle(QStringLiteral("Новая закладка"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    pageLE = new QLineEdit(this);
    pageLE->setObjectName(QStringLiteral("pageLE"));
    // The same limit of 250 characters that PageColumnRows applies to column captions.
    pageLE->setMaxLength(250);
    form->addRow(QStringLiteral("Наименование"), pageLE);
    cbBitmap = new QComboBox(this);
    cbBitmap->setObjectName(QStringLiteral("cbBitmap"));
    fillPagePictures(cbBitmap);
    form->addRow(QStringLiteral("Рисунок"), cbBitmap);
    cbVJ = new QCheckBox(QStringLiteral("Вести журнал"), this);
    cbVJ->setObjectName(QStringLiteral("cbVJ"));
    form->addRow(QString(), cbVJ);
    lay->addLayout(form);
    m_rows = new PageColumnRows(false, QStringLiteral("Добавить"), QStringLiteral("Наименование поля"), this);
    lay->addWidget(m_rows, 1);
    designkit::addReportingButtons(this, lay, {"bbSave", QStringLiteral("Сохранить")}, {"bbNone", QStringLiteral("Отмена")},
                                   designkit::ButtonRow::AtRight, [this] { bbSaveClick(); });
    // Wide enough for the caption and the field names the first time.
    resize(520, 420);
    // Comes after the default size above, so that a remembered size replaces it and not the other
    // way round.
    shared::restoreWindowPlace(this);
}

void NewPageDialog::run()
{
    designkit::execFilled(designkit::openOnce(NewPageDialog::instance(), [] { return new NewPageDialog(mainWindowWidget()); }));
}

void NewPageDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // This changes the catalogue itself and must run before fillTypes, which would otherwise load
    // the old type code into the list.
    cn.exec(QStringLiteral("update field_type set Field_Type_Sql = 'bigint' where Field_Type_Sql = 'GuiIm'"));
    m_rows->fillTypes();
    db::Query number(cn, QStringLiteral("exec PageNumber :@Number OUTPUT"));
    number.setParam(QStringLiteral("Number"), QVariant());
    number.execSQL();
    // The number is fetched when the window is prepared and kept until saving, where it forms the
    // page's internal name.
    m_number = number.paramValue(QStringLiteral("Number")).toInt();
    // Only a suggested caption. With number 12 the user sees "Закладка №12" and may rename it, but
    // the page is still stored as "PageForCont12".
    pageLE->setText(QStringLiteral("Закладка №") + QString::number(m_number));
}

// Runs every check before the first write, and each failed one returns with the window still open.
// Database errors are not caught here; they pass to the caller and skip accept(). A page without
// any column rows passes, since an empty list has neither duplicates nor an empty caption.
void NewPageDialog::bbSaveClick()
{
    const QString caption = pageLE->text().trimmed();
    if (caption.isEmpty()) {
        shared::showMessage(QStringLiteral("Внесите наименование закладки"));
        return;
    }
    db::Connection& cn = session::connection();
    db::Query same(cn, QStringLiteral("select count(NameRus) as KOL from PageName where "
                                      "lower(rtrim(NameRus)) = lower(rtrim(:@NameRus)) and coalesce(DeletePages, 0) = 0"));
    same.setParam(QStringLiteral("NameRus"), caption);
    same.open();
    // An aggregate without grouping returns exactly one row, so the count can be read without
    // testing for an empty result. Pages marked as deleted are left out of it.
    if (same.fieldByName(QStringLiteral("KOL")).toInt() > 0) {
        shared::showMessage(QStringLiteral("Закладка с таким наименованием уже существует."));
        return;
    }
    if (m_rows->hasDuplicates()) {
        shared::showMessage(QStringLiteral("Дублируются наименования полей. Переименуйте их и повторите "
                                                   "попытку снова."));
        return;
    }
    // The call also selects the row it finds and focuses the grid, so the user is already at the
    // empty caption when the message closes.
    if (m_rows->focusEmptyCaption() >= 0) {
        shared::showMessage(QStringLiteral("Не внесено наименование поля - сделайте это щелкнув в ячейку "
                                                   "\"поле\" и наберите его название вручную."));
        return;
    }
    const QString page = QStringLiteral("PageForCont") + QString::number(m_number);
    {
        // The columns and the page with its table: one transaction.
        db::Transaction t(cn);
        for (int r = 0; r < m_rows->rowCount(); ++r) {
            const QString guide = m_rows->cell(r, PageColumnRows::ColGuide).trimmed();
            db::Query add(cn, QStringLiteral("exec INSERT_PAGE_FIELD :@Field, :@FieldRus, :@PageName, :@StringType, "
                                             ":@GuideName"));
            // The page is new, so its columns are simply numbered from 1 in row order: three rows
            // give "1", "2" and "3". Columns added later get their first number from the database
            // instead.
            add.setParam(QStringLiteral("Field"), QString::number(r + 1));
            add.setParam(QStringLiteral("FieldRus"), m_rows->cell(r, PageColumnRows::ColField));
            add.setParam(QStringLiteral("PageName"), page);
            // A column with a guide is created with the string type from guideStoreTypeName(),
            // because "1" marks a guide in the catalogue and is no SQL type. The link to the guide
            // travels separately in GuideName.
            add.setParam(QStringLiteral("StringType"), guide.isEmpty() ? m_rows->cell(r, PageColumnRows::ColType)
                                                                       : m_rows->guideStoreTypeName());
            add.setParam(QStringLiteral("GuideName"), guide.isEmpty() ? QVariant() : QVariant(guide));
            add.execSQL();
        }
        db::Query insert(cn, QStringLiteral("exec Insert_New_Page :@Name, :@NameRus, :@ImageInt, :@bitJourn, :@id_user"));
        insert.setParam(QStringLiteral("Name"), page);
        insert.setParam(QStringLiteral("NameRus"), caption);
        // A box without a selection has index -1, which becomes picture 0.
        insert.setParam(QStringLiteral("ImageInt"), qMax(0, cbBitmap->currentIndex()));
        insert.setParam(QStringLiteral("bitJourn"), cbVJ->isChecked() ? 1 : 0);
        insert.setParam(QStringLiteral("id_user"), currentUserId);
        insert.execSQL();
        // Columns and page take effect together here. An exception in any of the calls above skips
        // the commit, as well as the success message and the closing of the window.
        t.commit();
    }
    shared::showMessage(QStringLiteral("Внесенная закладка доступна группе \"Администраторы\"."));
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
    accept();
}
