#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class CardPageTab;

// The long-text editor of the row-entry window ("Текст"): closing it by any
// means hands the text back.
class LongTextDialog : public QDialog {
    Q_OBJECT
public:
    explicit LongTextDialog(const QString& text, QWidget* parent = nullptr);
    QString text() const;
    QTextEdit* memo() const { return memoRes; }

protected:
    void done(int result) override;

private:
    QTextEdit* memoRes = nullptr;
    QPushButton* bbYes = nullptr;
};

// The row-entry window of a page ("Данные"): one caption and input per
// column of the page, filled from the tab's current row. Saving writes the
// whole row in one transaction: every input the user changed with its
// journal row (an untouched input leaves its column, which a value script may
// have changed meanwhile), files, guide values (a strict-accounting guide's
// value is taken, the old one freed), the page's card script and the row's
// recompute; nothing is kept when any part fails.
class PageRowEntryDialog : public QDialog, public SingleWindow<PageRowEntryDialog> {
    Q_OBJECT
public:
    explicit PageRowEntryDialog(CardPageTab* tab, QWidget* parent = nullptr);

    // Builds the inputs of the page's columns and fills them; false when the
    // page has no column this window edits.
    bool createElementToCard();
    // Fills the inputs from the tab's current row.
    void showCurrentBlank();
    // Saves the row and closes; false when nothing was saved (a message said why).
    bool bbSaveClick();

    // Opens the window on the tab's current row (the card's add and edit
    // commands).
    static void openWindow(CardPageTab* tab);
    // Makes the card's page commands open this window and the page cells'
    // guide picker.
    static void installPageHooks();

    // The input of a page column ("3"); nullptr when none.
    QWidget* input(const QString& field) const;
    QCheckBox* autoOpenBox() const { return cbAuto; }
    // The long text held for a text column.
    QString longText(const QString& field) const;
    void setLongText(const QString& field, const QString& text);
    // Opens the guide picker of a guide column.
    void openGuide(const QString& field);
    // Opens the long-text editor of a text column.
    void openText(const QString& field);

    enum class EntryKind { Text, Integer, Float, Date, LongText, Guide, File };
    struct Entry {
        QString field;
        QString caption;
        EntryKind kind = EntryKind::Text;
        QWidget* control = nullptr;
        QString longText;
        qint64 guideId = 0;        // the chosen guide value
        QString storedFile;        // the file name the cell holds
        bool autoCalc = false;
        QString shownState;        // the input as filled from the row
    };

protected:
    void done(int result) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // The wheel moves the page's current row and refills the inputs from it.
    void wheelEvent(QWheelEvent* e) override;

private:
    Entry* entry(const QString& field);
    const Entry* entry(const QString& field) const;
    // A float input whose text is no number: the message, the focus back.
    bool floatRefused(const Entry& e);
    void saveRow();

    CardPageTab* m_tab;
    qint64 m_rowId = 0;
    QList<Entry> m_entries;
    QScrollArea* sbSPIS = nullptr;
    QWidget* m_inputs = nullptr;
    QWidget* pnlRestr = nullptr;
    QCheckBox* cbAuto = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbClose = nullptr;
    bool m_checkingFloat = false;
};

