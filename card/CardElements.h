#pragma once

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTime>

class DateDropDown;
class QTableView;
class GridView;
class QHBoxLayout;
class QToolButton;

// The controls the card builds from its design rows. Each is a plain Qt
// widget with the few properties the card's rules speak of.

// The card's text edits hold a value of a text column whole: no length of
// their own cuts it (a value longer than its column is refused by saving).
inline constexpr int kCardEditMaxLength = 0x3FFFFFFF;

// Text edit with a guide button at its right end (button 0). The button's
// click goes to whichever handler the filling has chosen.
class CardButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CardButtonEdit(QWidget* parent = nullptr);
    // The guide button, made when first needed (most edits never show one).
    QAction* button0();
    bool buttonVisible() const { return m_button && m_button->isVisible(); }
    void setButtonVisible(bool visible);
    // The guide button shows the refusal instead of the guide picker.
    bool buttonReadOnlyHandler = false;
    // Drops onto the edit are refused while its value comes from a guide.
    bool dropsRefused = false;

signals:
    void buttonClicked();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;

private:
    QAction* m_button = nullptr;
};

// An edit shown as a hyperlink.
class CardLinkEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CardLinkEdit(QWidget* parent = nullptr);
};

// Date edit: shows the date as dd.MM.yyyy, or nothing for the empty date.
// A date is typed, or picked in the calendar the editable card gives it.
class CardDateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CardDateEdit(QWidget* parent = nullptr);
    void setDate(const QDate& d);     // an invalid date empties the edit
    QDate date() const { return m_date; }
    // The drop-down calendar, made on first use.
    DateDropDown* calendar();

private:
    QDate m_date;
    DateDropDown* m_calendar = nullptr;
};

// Time edit: hours and minutes, "HH:mm", or nothing.
class CardTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CardTimeEdit(QWidget* parent = nullptr);
    void setTime(const QTime& t);     // an invalid time empties the edit
    QTime time() const { return m_time; }

private:
    QTime m_time;
};

// Multi-line edit. Its maximum length is the length of its column; the text
// is not cut to it: saving refuses a longer text with a message.
class CardMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CardMemo(QWidget* parent = nullptr);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int n);

private:
    int m_maxLength = 0;
};

// Rectangle or rounded rectangle filled with a colour.
class CardShape : public QWidget {
    Q_OBJECT
public:
    explicit CardShape(QWidget* parent = nullptr);
    QColor fill = Qt::white;
    bool rounded = false;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Picture of a contact column, stretched over the control.
class CardImage : public QLabel {
    Q_OBJECT
public:
    explicit CardImage(QWidget* parent = nullptr);
    void setPicture(const QByteArray& data);
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showScaled();
    QPixmap m_picture;
};

// The row of tool buttons over a grid element: a button for each of its
// actions, in their order, laid out as a tool bar lays out its buttons and
// shown while its action is visible. A card makes one per grid element, so
// this stays far lighter than a tool bar (no extension button and its menu).
class GridToolRow : public QWidget {
    Q_OBJECT
public:
    explicit GridToolRow(QWidget* parent = nullptr);
    // The button of an action of the row, or nullptr.
    QToolButton* buttonFor(const QAction* a) const;

protected:
    void actionEvent(QActionEvent* e) override;

private:
    QHBoxLayout* m_layout;
};

// Panel with a row of tool buttons over a grid (the guide-values table and
// the link grid).
class CardGridPanel : public QFrame {
    Q_OBJECT
public:
    CardGridPanel(const QString& toolBarName, const QString& gridName, QWidget* parent = nullptr);
    GridToolRow* toolBar() const { return m_toolBar; }
    GridView* grid() const { return m_grid; }

private:
    GridToolRow* m_toolBar;
    GridView* m_grid;
};

// How an element follows the card when the card is resized.
struct CardAnchors {
    bool left = true, top = true, right = false, bottom = false;
};

enum class CardAlign { None, Top, Bottom, Left, Right, All };

// The element surface inside the card's scroll box. It keeps every element's
// place as built and moves the anchored and aligned ones when it is resized.
class CardSurface : public QWidget {
    Q_OBJECT
public:
    explicit CardSurface(QWidget* parent = nullptr);
    void place(QWidget* w, const QRect& rect, const CardAnchors& anchors, CardAlign align = CardAlign::None);
    void forget(QWidget* w);
    void clearPlaces();
    // The anchors and alignment an element was placed with; false when the
    // element was not placed.
    bool placement(const QWidget* w, CardAnchors* anchors, CardAlign* align) const;
    // The area the elements need: the scroll box scrolls beyond it.
    QSize extent() const;
    void relayout();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Placed {
        QPointer<QWidget> w;
        QRect rect;
        QSize base;
        CardAnchors anchors;
        CardAlign align;
    };
    QList<Placed> m_items;
};

// The scroll box: leaves Up and Down to the card.
class CardScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit CardScrollBox(QWidget* parent = nullptr);
    CardSurface* surface() const { return m_surface; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    CardSurface* m_surface;
};
