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
    static QString ChooseFill(const QString& current);

    QString FillText;

    void Button2Click();

protected:
    void done(int r) override;

private:
    void boxToggled(QCheckBox* box, bool checked);

    QCheckBox* CheckBox1 = nullptr;   // Верх
    QCheckBox* CheckBox2 = nullptr;   // Низ
    QCheckBox* CheckBox3 = nullptr;   // Право
    QCheckBox* CheckBox4 = nullptr;   // Лево
    QCheckBox* CheckBox5 = nullptr;   // Полная
    QPushButton* Button2 = nullptr;   // Сохранить
    QPushButton* Button1 = nullptr;   // Выход
};

