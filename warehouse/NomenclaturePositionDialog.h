#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QScrollArea;
class QWidget;

namespace db { class Connection; }

// The position dialog of the nomenclature: the name, comment, serial number
// and the extra fields, one editor each, for the columns the nomenclature
// tree shows (buildFields). Editors: edName, edComment, edSerNumber; "Edit_"
// + number for a text, whole or decimal number field; "DateEdit_" and
// "TimeEdit_" + number for a date field. All start empty.
// The dialog's answer to "Ок" with an empty name.
extern const QString strsNomNoName;

class NomenclaturePositionDialog : public QDialog {
    Q_OBJECT
public:
    explicit NomenclaturePositionDialog(db::Connection& cn, QWidget* parent = nullptr);
    ~NomenclaturePositionDialog() override;

    // The tree's visible column names in their order ("Name", "Comment",
    // "tnSerNumber", "treeNomenclator" + number...).
    void buildFields(const QStringList& visibleColumns);
    // The name, comment and serial-number editors are all there.
    bool hasNameEditors() const { return edName && edComment && edSerNumber; }

    QLineEdit* edName = nullptr;
    QLineEdit* edComment = nullptr;
    QLineEdit* edSerNumber = nullptr;
    QWidget* pnlTop = nullptr;      // the editors' box

    // "Ок": a position needs a name; without one the dialog says so and stays.
    void accept() override;

private:
    db::Connection& m_cn;
    QScrollArea* m_scroll = nullptr;
};

namespace warehouse {

// Fills the extra-field editors of the dialog from a node's values, by
// field number ("treeNomenclator" + number of the tree).
void fillExtraFieldEditors(NomenclaturePositionDialog* dialog, const QHash<QString, QString>& values);
// Writes the extra-field editors into nGuide row `id`, one statement a
// field; a value the column refuses leaves it unchanged.
void updateValueNewField(db::Connection& cn, qint64 id, NomenclaturePositionDialog* dialog);

} // namespace warehouse
