#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStandardItemModel;
class TGridView;

// The page editor's small windows. Each works on one page (its PageName id
// and table name) and acts on columns and pages by their ids, never by
// their captions, which need not be unique.

// A check list of columns or pages by id, ticked by caption in tests.
class TCheckedList : public QWidget {
    Q_OBJECT
public:
    TCheckedList(const QString& objectName, QWidget* parent);
    void fill(const QString& sql, const QVariantMap& params);
    QList<std::pair<int, QString>> ticked() const;
    QStringList captions() const;
    void setTicked(const QString& caption, bool on);

private:
    QListWidget* list = nullptr;
};

// "Удаление полей": the ticked columns are retired (DeletePages = 1).
class TfrmDeletePagesAdvanced : public QDialog {
    Q_OBJECT
public:
    TfrmDeletePagesAdvanced(const QString& pageName, QWidget* parent = nullptr);
    ~TfrmDeletePagesAdvanced() override;
    TCheckedList* list() const { return clFieldDel; }
    void bbSaveClick();

private:
    QString m_page;
    TCheckedList* clFieldDel = nullptr;
};

// "Восстановление поля": the ticked retired columns return.
class TfrmLoadPages : public QDialog {
    Q_OBJECT
public:
    TfrmLoadPages(const QString& pageName, QWidget* parent = nullptr);
    ~TfrmLoadPages() override;
    TCheckedList* list() const { return clBox; }
    void bbAppleClick();

private:
    QString m_page;
    TCheckedList* clBox = nullptr;
};

// "Изменение наименований": the captions of the page's columns.
class TfrmNameField : public QDialog {
    Q_OBJECT
public:
    TfrmNameField(const QString& pageName, QWidget* parent = nullptr);
    ~TfrmNameField() override;
    int rowCount() const;
    int rowOfCaption(const QString& caption) const;
    void setCaption(int row, const QString& caption);
    void bbSaveClick();

private:
    QString m_page;
    TGridView* gridField = nullptr;
    QStandardItemModel* model = nullptr;
};

// "Наименование": the page's caption.
class TfrmNamePages : public QDialog {
    Q_OBJECT
public:
    TfrmNamePages(int pageId, const QString& caption, QWidget* parent = nullptr);
    ~TfrmNamePages() override;
    void setText(const QString& text);
    void bbSaveClick();

private:
    int m_id;
    QLineEdit* edName = nullptr;
};

// "Рисунок": the page's tab picture.
class TfrmPagesImage : public QDialog {
    Q_OBJECT
public:
    TfrmPagesImage(int pageId, QWidget* parent = nullptr);
    ~TfrmPagesImage() override;
    int picture() const;
    void setPicture(int index);
    void bbSaveClick();

private:
    int m_id;
    QComboBox* cbBitmap = nullptr;
};

// "Ведение журнала": whether the page keeps its journal.
class TfrmEditPageJourn : public QDialog {
    Q_OBJECT
public:
    TfrmEditPageJourn(int pageId, QWidget* parent = nullptr);
    ~TfrmEditPageJourn() override;
    void FormShow();
    void setJournal(bool on);
    bool journal() const;
    QString panelCaption() const;
    void btnYesClick();

private:
    int m_id;
    QLabel* pnlTop = nullptr;
    QCheckBox* cbJourn = nullptr;
};
