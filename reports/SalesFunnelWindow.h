#pragma once

#include "shell/SingleWindow.h"
#include "reports/FunnelScene.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QSplitter;

// The viewer of the funnel's scene: paints the scene's picture and hands
// mouse presses and moves to the window.
class FunnelViewer : public QWidget {
    Q_OBJECT
public:
    explicit FunnelViewer(funnel::Scene* scene, QWidget* parent = nullptr);
    QImage picture() const;

signals:
    void mousePressed(QMouseEvent* e);
    void mouseMoved(QMouseEvent* e);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    funnel::Scene* m_scene;
};

// "Воронка продаж": a funnel of coloured cones, one per stage, sized by typed
// numbers or by the first column of an advanced report's result; turned with
// the mouse, zoomed with the camera's focal length, saved as a JPEG picture.
// At most one exists; it frees itself on closing.
class SalesFunnelWindow : public QWidget, public SingleWindow<SalesFunnelWindow> {
    Q_OBJECT
public:
    explicit SalesFunnelWindow(QWidget* parent = nullptr);

    // The main menu's "Воронка продаж": creates the window when there is none.
    static SalesFunnelWindow* mmFunnelClick();

    void bbCreateFunnelClick();
    void createPoints(const std::vector<double>& values);
    void bbAlsoClick();
    void bbSaveClick();
    // Writes the viewer's picture as JPEG; ".jpg" is added to a name without
    // a .jpg or .jpeg extension. Returns the file written, empty on failure.
    QString savePicture(const QString& fileName);
    void setFocalLength(int value);
    void funnelMousePressed(QMouseEvent* e);
    void funnelMouseMoved(QMouseEvent* e);

    funnel::Scene funnelScene;
    int mouseX = 0;
    int mouseY = 0;

    QLineEdit* edHead = nullptr;
    QPushButton* bbAlso = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* pnlSetting = nullptr;
    QRadioButton* rbReport = nullptr;
    QComboBox* dbComboReport = nullptr;
    QRadioButton* rbPoint = nullptr;
    QPlainTextEdit* memo = nullptr;
    QSpinBox* spinCorner = nullptr;
    QScrollBar* cornerScrollBar = nullptr;
    QPushButton* bbCreateFunnel = nullptr;
    FunnelViewer* glSceneViewer = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void loadReports();
    void readSettings();
    void writeSettings();
    // The numbers of the chosen source; false when the build must stop
    // (nothing chosen, the run ended silently, an entry refused).
    bool collectValues(std::vector<double>* values);

    bool m_shown = false;
    QString m_skippedPoints;   // the typed lines the last build left out, told after it
};


// Registers the funnel with the main window and connects the result
// window's export button to the template export.
void installFunnelWindows();
