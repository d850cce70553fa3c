#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace db { class Connection; }

// "Поля с автозаполнением": which number columns of a page are computed and
// their formulas (terms: an operand column, a percentage and the operator to
// the next term). Nothing reaches the database before "Сохранить текущую
// схему", except taking a result mark away, which removes its formula at once.
class ComputedColumnsDialog : public QDialog {
    Q_OBJECT
public:
    ComputedColumnsDialog(db::Connection& cn, const QString& pageName, QWidget* parent = nullptr);
    ~ComputedColumnsDialog() override;

    QString pageName() const { return m_page; }

    // Recomputes every row of a page (the card's statement builder); run
    // when a formula is saved.
    static std::function<void(db::Connection& cn, const QString& page)> recomputePageRows;
    // The card shows what changed: its page reloaded, the column's look and
    // its auto-calculation lists rebuilt (`computed`: the column has a formula now).
    static std::function<void(const QString& page, const QString& field, bool computed)> formulaChanged;

    // Handlers (tests call them as the buttons do).
    bool goToOperations();          // false when the current candidate may not be shown
    void tbAddOrderClick();
    void tbDeleteOrderClick();
    bool bbReportClick();           // saves the formula of the current candidate; false on a refused check
    void setMarked(int candidate, bool marked);
    void setCurrentCandidate(int candidate);
    // One term of the grid: the operand caption, the percentage text, the operator.
    void setTerm(int row, const QString& operand, const QString& procent, const QString& oper);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    struct Candidate {
        int id = 0;
        QString field;
        QString caption;
        bool marked = false;
    };
    void loadCandidates();
    void showFormula();
    void fillOperandList();
    void removeFormula(const Candidate& c);
    QStringList operandCaptions() const;

    db::Connection& m_cn;
    QString m_page;
    QList<Candidate> m_candidates;
    int m_current = -1;
    QList<QPair<int, QString>> m_opers;   // id, character
    QStringList m_operands;               // captions offered for terms
    bool m_filling = false;

    QTabWidget* pageControl = nullptr;
    QWidget* tbAutoPages = nullptr;
    QWidget* tbAutoField = nullptr;
    QTreeWidget* formulaGrid = nullptr;
    QLabel* lbField = nullptr;
    QPushButton* tbAddOrder = nullptr;
    QPushButton* tbDeleteOrder = nullptr;
    QTableWidget* listGrid = nullptr;
    QPushButton* bbReport = nullptr;
    QPushButton* bbClose = nullptr;
};

extern QString strrsFieldAutoCalc, strrsNoAutoCalc, strrsNoOp, strrsNoField, strrsNoOper, strrsNoRealPage,
    strrsDelChecked, strsDelSh;
