#pragma once

#include <QList>
#include <QString>

// The part of 1C's query language that the 1C transfer writes and reads:
//
//   ВЫБРАТЬ [ПЕРВЫЕ n] item {, item}
//   ИЗ Справочник.<catalogue> [КАК <alias>]
//   {ЛЕВОЕ СОЕДИНЕНИЕ Справочник.<catalogue> [КАК <alias>] ПО <alias>.<attr> = <alias>.КОД}
//   [ГДЕ <alias>.КОД <op> "<code>" {И <alias>.КОД <op> "<code>"}]
//
// where an item is <alias>.<attr>, ПРЕДСТАВЛЕНИЕ(<alias>.<attr>) or
// MAX(<alias>.КОД), each with an optional "КАК <name>". Key words are read
// without regard to case. A text outside it is refused with the reason.
namespace onec {

struct SelectItem {
    enum Kind { Value, Presentation, MaxCode };
    Kind kind = Value;
    QString source;      // the alias the attribute belongs to
    QString attribute;
    QString name;        // the result column's name
};

struct Join {
    QString catalogue;
    QString alias;
    QString attribute;   // the main catalogue's reference attribute joined on
};

struct CodeCondition {
    QString op;          // >, >=, <, <=, =
    QString code;
};

struct ParsedQuery {
    int first = -1;      // ПЕРВЫЕ n; -1 when absent
    QList<SelectItem> items;
    QString catalogue;
    QString alias;
    QList<Join> joins;
    QList<CodeCondition> conditions;

    const Join* joinOf(const QString& alias) const;
};

// Throws onec::Error with the reason when the text is outside the grammar.
ParsedQuery parseQuery(const QString& text);

// 1C names compare without regard to case.
bool sameName(const QString& a, const QString& b);

} // namespace onec
