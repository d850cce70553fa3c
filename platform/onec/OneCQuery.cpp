/*
 * Turns a query text into a ParsedQuery in two steps: the text is first cut into a complete list
 * of tokens, then a recursive-descent parser walks that list once, looking one token ahead. Each
 * parsing method consumes what it recognises and leaves the position at the next unread token.
 * Anything unexpected ends in an Error, so a caller gets either a whole query or none. Whether the
 * catalogues and attributes exist is not checked here.
 */
#include "platform/onec/OneCQuery.h"

#include "platform/onec/OneCConnector.h"

#include <QStringList>

namespace onec {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives null for the main catalogue's alias as well as for an unknown one, so callers compare with
// the main alias first. The pointer leads into the joins list and holds only while that list is
// unchanged.
const Join* ParsedQuery::joinOf(const QString& a) const
{
    for (const Join& j : joins)
        if (sameName(j.alias, a))
            return &j;
    return nullptr;
}

namespace {

struct OnecToken {
    enum Kind { Name, Text, Symbol, End };
    Kind kind = End;
    QString text;
    int pos = 0;
};

// Cuts the whole text up before any parsing. For example, Т.Код >= "А""1" gives the name Т, the
// symbol ".", the name Код, the symbol ">=", the text А"1 and the End token. Digits count as name
// characters, so a number also arrives as a Name.
QList<OnecToken> onecTokens(const QString& s)
{
    QList<OnecToken> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        OnecToken t;
        t.pos = i;
        if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            t.kind = OnecToken::Name;
            while (i < n && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('_')))
                t.text += s.at(i++);
        } else if (c == QLatin1Char('"')) {
            t.kind = OnecToken::Text;
            ++i;
            for (;;) {
                if (i >= n)
                    throw Error(QStringLiteral("не закрыта строка в кавычках"));
                if (s.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the string; a single one closes
                    // it.
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('"')) {
                        t.text += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += s.at(i++);
            }
        } else {
            t.kind = OnecToken::Symbol;
            t.text = c;
            ++i;
            // Only ">=" and "<=" are joined into one symbol. "<>" stays two tokens, and the parser
            // then refuses it, because it wants a quoted code right after the comparison sign.
            if ((c == QLatin1Char('>') || c == QLatin1Char('<')) && i < n && s.at(i) == QLatin1Char('=')) {
                t.text += QLatin1Char('=');
                ++i;
            }
            if (!QStringLiteral(".,()=<>").contains(c))
                throw Error(QStringLiteral("непонятный символ \"%1\"").arg(c));
        }
        out << t;
    }
    // The closing End token lets peek() work without a bounds check: the parser steps only over
    // names, texts and symbols, so its position never passes the end.
    OnecToken end;
    end.pos = n;
    out << end;
    return out;
}

class OnecParser {
public:
    explicit OnecParser(const QString& text) : m_tokens(onecTokens(text)) {}

    // Follows the clauses in their fixed order: SELECT, the items, FROM, the joins, WHERE. The
    // ParsedQuery is filled as the clauses are read and is returned only after the last checks
    // below.
    ParsedQuery parse()
    {
        ParsedQuery q;
        expectWord({QStringLiteral("ВЫБРАТЬ"), QStringLiteral("SELECT")});
        if (word({QStringLiteral("ПЕРВЫЕ"), QStringLiteral("TOP")})) {
            bool ok = false;
            // The count is a Name token, so "10" becomes 10, while "10a" is refused by toInt. Zero
            // is accepted, and first keeps its -1 when the key word is absent.
            q.first = take(OnecToken::Name, QStringLiteral("число после ПЕРВЫЕ")).toInt(&ok);
            if (!ok || q.first < 0)
                fail(QStringLiteral("после ПЕРВЫЕ ожидается число"));
        }
        // Without this check an empty list would be reported as a missing name or a missing dot,
        // which says less to the user.
        if (isWord({QStringLiteral("ИЗ"), QStringLiteral("FROM")}) || peek().kind == OnecToken::End)
            fail(QStringLiteral("пустой список выбираемых полей"));
        do
            q.items << item();
        while (symbol(QStringLiteral(",")));
        expectWord({QStringLiteral("ИЗ"), QStringLiteral("FROM")});
        source(&q.catalogue, &q.alias);
        while (word({QStringLiteral("ЛЕВОЕ"), QStringLiteral("LEFT")})) {
            expectWord({QStringLiteral("СОЕДИНЕНИЕ"), QStringLiteral("JOIN")});
            Join j;
            source(&j.catalogue, &j.alias);
            expectWord({QStringLiteral("ПО"), QStringLiteral("ON")});
            QString a1, n1, a2, n2;
            path(&a1, &n1);
            expectSymbol(QStringLiteral("="));
            path(&a2, &n2);
            // The two sides of the equality may come in either order. With the main alias Т and
            // the join alias Б, "Б.Код = Т.Банк" is turned round into "Т.Банк = Б.Код", so the
            // checks below need to know one order only.
            if (sameName(a2, q.alias))
                std::swap(a1, a2), std::swap(n1, n2);
            // A join has to start from the main catalogue and end at the joined one's code. A join
            // hanging on another join is refused, which lets Join keep a single attribute name.
            if (!sameName(a1, q.alias) || !sameName(a2, j.alias) || !isCode(n2))
                fail(QStringLiteral("соединение %1 должно быть по реквизиту %2 и коду присоединяемого справочника")
                         .arg(j.alias, q.alias));
            j.attribute = n1;
            q.joins << j;
        }
        if (word({QStringLiteral("ГДЕ"), QStringLiteral("WHERE")})) {
            do {
                QString a, n;
                path(&a, &n);
                // Conditions may name only the main catalogue's code, so CodeCondition needs
                // neither an alias nor an attribute.
                if (!sameName(a, q.alias) || !isCode(n))
                    fail(QStringLiteral("условие возможно только на код справочника %1").arg(q.alias));
                CodeCondition c;
                c.op = take(OnecToken::Symbol, QStringLiteral("знак сравнения"));
                if (!QStringList{QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<"), QStringLiteral("<="),
                                 QStringLiteral("=")}.contains(c.op))
                    fail(QStringLiteral("ожидается знак сравнения"));
                c.code = take(OnecToken::Text, QStringLiteral("код в кавычках"));
                q.conditions << c;
            } while (word({QStringLiteral("И"), QStringLiteral("AND")}));
        }
        // Text left after the last clause, such as an unsupported key word, is refused rather than
        // ignored.
        if (peek().kind != OnecToken::End)
            fail(QStringLiteral("лишний текст \"%1\"").arg(peek().text));
        // The items come before the aliases in the text, so their sources can be checked only now
        // that the main catalogue and the joins are known.
        for (const SelectItem& it : q.items)
            if (!sameName(it.source, q.alias) && !q.joinOf(it.source))
                fail(QStringLiteral("неизвестный источник \"%1\"").arg(it.source));
        return q;
    }

    static bool isCode(const QString& n) { return sameName(n, QStringLiteral("КОД")) || sameName(n, QStringLiteral("Code")); }

private:
    const OnecToken& peek() const { return m_tokens.at(m_pos); }

    [[noreturn]] void fail(const QString& reason) const
    {
        // Token positions count from 0; the user sees them counted from 1. The position is that of
        // the next unread token.
        throw Error(QStringLiteral("%1 (позиция %2)").arg(reason).arg(peek().pos + 1));
    }

    // Only looks; word() is the one that also steps over the token. Quoted text never matches a
    // key word, because the token must be a Name.
    bool isWord(const QStringList& words) const
    {
        if (peek().kind != OnecToken::Name)
            return false;
        for (const QString& w : words)
            if (sameName(peek().text, w))
                return true;
        return false;
    }
    bool word(const QStringList& words)
    {
        if (!isWord(words))
            return false;
        ++m_pos;
        return true;
    }
    void expectWord(const QStringList& words)
    {
        // The first spelling in the list is the one shown in the message, so the Russian word
        // leads each list.
        if (!word(words))
            fail(QStringLiteral("ожидается %1").arg(words.first()));
    }
    bool symbol(const QString& s)
    {
        if (peek().kind != OnecToken::Symbol || peek().text != s)
            return false;
        ++m_pos;
        return true;
    }
    void expectSymbol(const QString& s)
    {
        if (!symbol(s))
            fail(QStringLiteral("ожидается \"%1\"").arg(s));
    }
    // Checks the kind before moving on, so a refusal still points at the offending token.
    QString take(OnecToken::Kind kind, const QString& what)
    {
        if (peek().kind != kind)
            fail(QStringLiteral("ожидается %1").arg(what));
        return m_tokens.at(m_pos++).text;
    }
    void path(QString* alias, QString* name)
    {
        *alias = take(OnecToken::Name, QStringLiteral("имя"));
        expectSymbol(QStringLiteral("."));
        *name = take(OnecToken::Name, QStringLiteral("имя реквизита"));
    }
    void source(QString* catalogue, QString* alias)
    {
        if (!word({QStringLiteral("Справочник"), QStringLiteral("Catalog")}))
            fail(QStringLiteral("ожидается Справочник.<имя>"));
        expectSymbol(QStringLiteral("."));
        *catalogue = take(OnecToken::Name, QStringLiteral("имя справочника"));
        *alias = *catalogue;
        if (word({QStringLiteral("КАК"), QStringLiteral("AS")}))
            *alias = take(OnecToken::Name, QStringLiteral("псевдоним"));
    }
    SelectItem item()
    {
        SelectItem it;
        if (isWord({QStringLiteral("ПРЕДСТАВЛЕНИЕ"), QStringLiteral("PRESENTATION"), QStringLiteral("MAX"),
                    QStringLiteral("МАКСИМУМ")})) {
            // Has to be worked out before the step forward, since isWord looks at the current
            // token.
            const bool presentation = isWord({QStringLiteral("ПРЕДСТАВЛЕНИЕ"), QStringLiteral("PRESENTATION")});
            ++m_pos;
            expectSymbol(QStringLiteral("("));
            path(&it.source, &it.attribute);
            expectSymbol(QStringLiteral(")"));
            it.kind = presentation ? SelectItem::Presentation : SelectItem::MaxCode;
            // The plan for a maximum knows codes only, so a maximum over another attribute is
            // refused already while reading.
            if (it.kind == SelectItem::MaxCode && !isCode(it.attribute))
                fail(QStringLiteral("MAX возможен только для кода"));
        } else {
            path(&it.source, &it.attribute);
        }
        // Without КАК the column takes the attribute's name, also inside a function:
        // ПРЕДСТАВЛЕНИЕ(Т.Банк) gives the column Банк.
        it.name = it.attribute;
        if (word({QStringLiteral("КАК"), QStringLiteral("AS")}))
            it.name = take(OnecToken::Name, QStringLiteral("псевдоним"));
        return it;
    }

    QList<OnecToken> m_tokens;
    int m_pos = 0;
};

} // namespace

ParsedQuery parseQuery(const QString& text)
{
    return OnecParser(text).parse();
}

} // namespace onec
