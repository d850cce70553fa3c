#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QPushButton;

// "Заливка": which side of the card a panel element fills, for the property
// inspector's "Заливка" row. One box at most is ticked. Created on first
// use, freed on close.
class FillChoiceDialog : public QDialog, public SingleWindow<FillChoiceDialog> {
    Q_OBJECT
public:
    explicit FillChoiceDialog(QWidget* parent = nullptr);

    // Asks with the box of `current` ticked ("[Низ]"...; "[]" or anything
    // else: none); the row's new text, or an empty string for "Выход".
    static QString chooseFill(const QString& current);

    QString fillText;

    void saveFillClicked();

protected:
    void done(int r) override;

private:
    void boxToggled(QCheckBox* box, bool checked);

    QCheckBox* topBox = nullptr;   // Верх
    QCheckBox* bottomBox = nullptr;   // Низ
    QCheckBox* rightBox = nullptr;   // Право
    QCheckBox* leftBox = nullptr;   // Лево
    QCheckBox* wholeBox = nullptr;   // Полная
    QPushButton* saveButton = nullptr;   // Сохранить
    QPushButton* exitButton = nullptr;   // Выход
};

