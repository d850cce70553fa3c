#pragma once

#include "shell/SingleWindow.h"
#include "design/DesignWindowKit.h"
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Создание нового поля": adds a contact field of a chosen type, as a guide,
// or as one of the two special guides (the work schedules, the users) filled
// from their tables. Modal; stays open for the next field.
class NewFieldDialog : public DesignDialog, public SingleWindow<NewFieldDialog> {
    Q_OBJECT
public:
    explicit NewFieldDialog(QWidget* parent = nullptr);
    // Creates the window when missing and shows it modally.
    static void run();

    // A type of the list: the type word ("1" a guide, "2" the work-schedule
    // guide, "3" the users guide) and its name.
    struct TypeEntry {
        QString sql;
        QString name;
    };
    const QList<TypeEntry>& types() const { return m_types; }

    void prepareOnShow();
    void fillTypes();
    void bbYesClick();
    // Fills the special guide of `source` ("MultiGuideSheduler", "tUser").
    static void fillSpecialGuide(const QString& source);

private:
    QLineEdit* edNewFieldName = nullptr;
    QComboBox* pickEdit = nullptr;
    QCheckBox* cbGuide = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;
    QList<TypeEntry> m_types;
};

