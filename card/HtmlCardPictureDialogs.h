#pragma once

#include "shell/SingleWindow.h"
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
namespace db { class Connection; }

// The HTML card's stored pictures: one header picture per contact
// (Browser_BigImage) and the shared store of named pictures (Browser_Image)
// that the card's batch refers to through the picture folder.
namespace htmlcard {

// The contact's header picture: its row is created once and replaced after.
void setHeaderPicture(db::Connection& conn, qint64 contact, const QByteArray& picture);
void deleteHeaderPicture(db::Connection& conn, qint64 contact);
// A picture of the store under the base name of `name`; it comes first in
// the store. The new row's id.
qint64 addStorePicture(db::Connection& conn, const QString& name, const QByteArray& picture);
void deleteStorePicture(db::Connection& conn, qint64 id);
// Gives the store the order numbers 1..n (pictures without a number first).
void renumberStore(db::Connection& conn);
// Swaps a picture with the one before (up) or after it; nothing at the ends.
void moveStorePicture(db::Connection& conn, qint64 id, bool up);

} // namespace htmlcard

// "Добавить шапку": the header picture of a contact.
class HeaderPictureDialog : public QDialog {
    Q_OBJECT
public:
    explicit HeaderPictureDialog(qint64 contact, QWidget* parent = nullptr);
    qint64 contactNumber = 0;
    void prepareOnShow();
    void tbAddClick();
    void tbDeleteClick();
    // Stores a picture file as the contact's header; false for a missing file.
    bool addRecordBmp(const QString& fileName);

private:
    void headerChanged();
    QLabel* imgView = nullptr;
    QToolButton* tbAdd = nullptr;
    QToolButton* tbDelete = nullptr;
};

// "Набор рисунков": the picture store.
class PictureStoreWindow : public QWidget, public SingleWindow<PictureStoreWindow> {
    Q_OBJECT
public:
    explicit PictureStoreWindow(QWidget* parent = nullptr);
    static PictureStoreWindow* run();

    void prepareOnShow();   // lists the store (renumbering it)
    void tbAddClick();
    void tbDeleteClick();
    void tbTopClick();
    void tbBottomClick();
    void tbReloadClick();
    qint64 currentId() const;
    void selectId(qint64 id);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void move(bool up);
    void showPicture();
    QListWidget* dbTree = nullptr;
    QLabel* imgView = nullptr;
};


// "Добавить рисунок": one picture into the store.
class AddPictureDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddPictureDialog(QWidget* parent = nullptr);
    void setPictureFile(const QString& fileName);
    void bbImageClick();
    // Stores the picture when its file exists and the name is not empty; the
    // new id, else 0. The dialog closes either way.
    qint64 bbSaveClick();

private:
    QLineEdit* edImage = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* bbImage = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};
