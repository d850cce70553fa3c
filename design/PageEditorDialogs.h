#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStandardItemModel;
class GridView;

// The page editor's small windows. Each works on one page (its pageTable id
// and table name) and acts on columns and pages by their ids, never by
// their captions, which need not be unique.

// A check list of columns or pages by id, ticked by caption in tests.
class CheckedList : public QWidget {
    Q_OBJECT
public:
    CheckedList(const QString& objectName, QWidget* parent);
    void fill(const QString& sql, const QVariantMap& params);
    QList<std::pair<int, QString>> ticked() const;
    QStringList captions() const;
    void setTicked(const QString& caption, bool on);

private:
    QListWidget* list = nullptr;
};

// "Удаление полей": the ticked columns are retired (DeletePages = 1).
class DeletePageColumnsDialog : public QDialog {
    Q_OBJECT
public:
    DeletePageColumnsDialog(const QString& pageName, QWidget* parent = nullptr);
    ~DeletePageColumnsDialog() override;
    CheckedList* list() const { return clFieldDel; }
    void bbSaveClick();

private:
    QString m_page;
    CheckedList* clFieldDel = nullptr;
};

// "Восстановление поля": the ticked retired columns return.
class RestorePageColumnsDialog : public QDialog {
    Q_OBJECT
public:
    RestorePageColumnsDialog(const QString& pageName, QWidget* parent = nullptr);
    ~RestorePageColumnsDialog() override;
    CheckedList* list() const { return clBox; }
    void bbAppleClick();

private:
    QString m_page;
    CheckedList* clBox = nullptr;
};

// "Изменение наименований": the captions of the page's columns.
class RenamePageColumnsDialog : public QDialog {
    Q_OBJECT
public:
    RenamePageColumnsDialog(const QString& pageName, QWidget* parent = nullptr);
    ~RenamePageColumnsDialog() override;
    int rowCount() const;
    int rowOfCaption(const QString& caption) const;
    void setCaption(int row, const QString& caption);
    void bbSaveClick();

private:
    QString m_page;
    GridView* gridField = nullptr;
    QStandardItemModel* model = nullptr;
};

// "Наименование": the page's caption.
class RenamePageDialog : public QDialog {
    Q_OBJECT
public:
    RenamePageDialog(int pageId, const QString& caption, QWidget* parent = nullptr);
    ~RenamePageDialog() override;
    void setText(const QString& text);
    void bbSaveClick();

private:
    int m_id;
    QLineEdit* edName = nullptr;
};

// "Рисунок": the page's tab picture.
class PagePictureDialog : public QDialog {
    Q_OBJECT
public:
    PagePictureDialog(int pageId, QWidget* parent = nullptr);
    ~PagePictureDialog() override;
    int picture() const;
    void setPicture(int index);
    void bbSaveClick();

private:
    int m_id;
    QComboBox* cbBitmap = nullptr;
};

// "Ведение журнала": whether the page keeps its journal.
class PageJournalSwitchDialog : public QDialog {
    Q_OBJECT
public:
    PageJournalSwitchDialog(int pageId, QWidget* parent = nullptr);
    ~PageJournalSwitchDialog() override;
    void prepareOnShow();
    void setJournal(bool on);
    bool journal() const;
    QString panelCaption() const;
    void btnYesClick();

private:
    int m_id;
    QLabel* pnlTop = nullptr;
    QCheckBox* cbJourn = nullptr;
};
