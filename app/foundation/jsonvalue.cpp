/*
 * Parses JSON text into a tree of JsonValue nodes and converts nodes to text, variants or single
 * members. JsonValue::parse hands the decoded text to a JsonParser, whose methods call one another
 * recursively and advance one common position. The first failure is kept in m_error; containers
 * stop when they see it, and document() then drops the partial tree. Children are stored as name
 * and value pairs in text order, with empty names in arrays, so the same member list serves both
 * container kinds.
 */
#include "jsonvalue.h"

#include <cmath>

namespace {

// The outermost value has depth 0, so a value at depth 256 is still accepted and one at 257 fails.
constexpr int kMaxDepth = 256;

// Gives members() something lasting to refer to when a value has no child list.
const QVector<JsonValue::Member> &noMembers()
{
    static const QVector<JsonValue::Member> none;
    return none;
}

} // namespace

// Recursive descent over the decoded text; the depth bound keeps a hostile
// reply from exhausting the stack.
class JsonParser
{
public:
    explicit JsonParser(const QString &text)
        : m_text(text)
    {}

    JsonValue document(QString *error)
    {
        JsonValue value = parseValue(0);
        skipBlanks();
        // Only blanks may follow the value, so "1 2" fails. A failure inside the value takes
        // precedence over this one.
        if (m_error.isEmpty() && m_pos != m_text.size())
            fail(QStringLiteral("text after the value"));
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error + QStringLiteral(" at offset ") + QString::number(m_pos);
            return JsonValue();
        }
        if (error)
            error->clear();
        return value;
    }

private:
    void fail(const QString &why)
    {
        // Later failures are often consequences of the first, so only the first reason is kept.
        if (m_error.isEmpty())
            m_error = why;
    }
    void skipBlanks()
    {
        while (m_pos < m_text.size()) {
            const ushort c = m_text.at(m_pos).unicode();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }
    // Moves on only after a full match; near the end of the text the shorter piece simply compares
    // unequal. What follows the word is left to the caller: "truex" matches here and fails at the
    // x.
    bool take(const char *word)
    {
        const QLatin1String expected(word);
        if (m_text.midRef(m_pos, expected.size()) != expected)
            return false;
        m_pos += expected.size();
        return true;
    }

    JsonValue parseValue(int depth)
    {
        JsonValue value;
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return value;
        }
        skipBlanks();
        if (m_pos >= m_text.size()) {
            fail(QStringLiteral("unexpected end"));
            return value;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('{'))
            return parseContainer(depth, true);
        if (c == QLatin1Char('['))
            return parseContainer(depth, false);
        if (c == QLatin1Char('"')) {
            value.m_type = JsonValue::String;
            value.m_text = parseString();
            return value;
        }
        if (take("true")) {
            value.m_type = JsonValue::Bool;
            value.m_number = 1;
        } else if (take("false")) {
            value.m_type = JsonValue::Bool;
        } else if (take("null")) {
            value.m_type = JsonValue::Null;
        } else if (c == QLatin1Char('-') || c.isDigit()) {
            // isDigit() also accepts digits of other scripts. parseNumber takes ASCII digits only,
            // so those end there as a bad number.
            value = parseNumber();
        } else {
            fail(QStringLiteral("unexpected character"));
        }
        return value;
    }

    // Expects the position on the opening bracket, which the caller has already recognised, and
    // leaves it just past the closing one.
    JsonValue parseContainer(int depth, bool object)
    {
        JsonValue value;
        value.m_type = object ? JsonValue::Object : JsonValue::Array;
        value.m_children = std::make_shared<QVector<JsonValue::Member>>();
        const QChar close = object ? QLatin1Char('}') : QLatin1Char(']');
        ++m_pos;
        skipBlanks();
        // The empty container is handled before the loop because the loop demands an element on
        // every pass; that is also why "[1,]" fails after its comma.
        if (m_pos < m_text.size() && m_text.at(m_pos) == close) {
            ++m_pos;
            return value;
        }
        while (m_error.isEmpty()) {
            QString name;
            if (object) {
                skipBlanks();
                if (m_pos >= m_text.size() || m_text.at(m_pos) != QLatin1Char('"')) {
                    fail(QStringLiteral("member name expected"));
                    break;
                }
                name = parseString();
                skipBlanks();
                if (m_pos >= m_text.size() || m_text.at(m_pos) != QLatin1Char(':')) {
                    fail(QStringLiteral("colon expected"));
                    break;
                }
                ++m_pos;
            }
            JsonValue child = parseValue(depth + 1);
            if (!m_error.isEmpty())
                break;
            // Repeated names are all stored; property() settles which one counts.
            value.m_children->append({name, child});
            skipBlanks();
            if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text.at(m_pos) == close) {
                ++m_pos;
                return value;
            }
            // Recording the failure is what ends the loop, through its condition.
            fail(QStringLiteral("comma or end expected"));
        }
        return JsonValue();
    }

    int hex4()
    {
        if (m_pos + 4 > m_text.size()) {
            fail(QStringLiteral("short escape"));
            return 0;
        }
        bool ok = false;
        const int code = m_text.midRef(m_pos, 4).toInt(&ok, 16);
        if (!ok)
            fail(QStringLiteral("bad escape"));
        m_pos += 4;
        return code;
    }

    // Expects the position on the opening quote and returns the text with its escapes resolved.
    // What it returns after a failure is only a fragment, so callers must go by m_error.
    QString parseString()
    {
        QString out;
        ++m_pos; // the opening quote
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"'))
                return out;
            if (c.unicode() < 0x20) {
                fail(QStringLiteral("control character in a string"));
                return out;
            }
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            // This break leaves the loop, so a backslash at the very end is reported as an
            // unterminated string. The breaks inside the switch end just the one escape.
            if (m_pos >= m_text.size())
                break;
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u':
                // One escape is one UTF-16 unit. A character beyond 16 bits is written as two
                // escapes, and appending both halves in turn forms the pair QString expects.
                out += QChar(ushort(hex4()));
                break;
            default:
                fail(QStringLiteral("bad escape"));
                return out;
            }
        }
        fail(QStringLiteral("unterminated string"));
        return out;
    }

    JsonValue parseNumber()
    {
        const int start = m_pos;
        auto digits = [this] {
            const int from = m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos).isDigit() &&
                   m_text.at(m_pos).unicode() < 128)
                ++m_pos;
            return m_pos > from;
        };
        if (m_text.at(m_pos) == QLatin1Char('-'))
            ++m_pos;
        bool ok = digits();
        if (ok && m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('.')) {
            ++m_pos;
            ok = digits();
        }
        if (ok && m_pos < m_text.size() &&
            (m_text.at(m_pos) == QLatin1Char('e') || m_text.at(m_pos) == QLatin1Char('E'))) {
            ++m_pos;
            if (m_pos < m_text.size() &&
                (m_text.at(m_pos) == QLatin1Char('+') || m_text.at(m_pos) == QLatin1Char('-')))
                ++m_pos;
            ok = digits();
        }
        JsonValue value;
        if (!ok) {
            fail(QStringLiteral("bad number"));
            return value;
        }
        value.m_type = JsonValue::Number;
        value.m_number = m_text.midRef(start, m_pos - start).toDouble(&ok);
        // A well-formed number can still fail here when it is out of range for a double, as 1e999
        // is.
        if (!ok)
            fail(QStringLiteral("bad number"));
        return value;
    }

    // A reference, not a copy: the text has to outlive the parser, which parse() ensures with a
    // local variable.
    const QString &m_text;
    int m_pos = 0;
    QString m_error;
};

JsonValue JsonValue::string(const QString &text)
{
    JsonValue value;
    value.m_type = String;
    value.m_text = text;
    return value;
}

JsonValue JsonValue::number(double number)
{
    JsonValue value;
    value.m_type = Number;
    value.m_number = number;
    return value;
}

JsonValue JsonValue::parse(const QByteArray &utf8, QString *error)
{
    // Input ends at the first zero byte. Without the cut, a terminator included in the bytes would
    // count as text after the value.
    const int zero = utf8.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? utf8 : utf8.left(zero));
    return JsonParser(text).document(error);
}

QString JsonValue::textForm() const
{
    switch (m_type) {
    case String:
        return m_text;
    case Number:
        if (std::isfinite(m_number) && m_number == std::trunc(m_number) &&
            std::fabs(m_number) < 1e21)
            return QString::number(qint64(m_number));
        // Seventeen digits identify a double exactly, at the price of forms like
        // 0.10000000000000001 for 0.1.
        return QString::number(m_number, 'g', 17);
    case Bool:
        return m_number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case Null:
        return QStringLiteral("null");
    case Array: {
        // Nesting disappears in the joined text: [1,[2,3]] gives "1,2,3". An empty array gives
        // empty text, which is how JSON::getArray comes to skip it.
        QStringList parts;
        for (const Member &member : members())
            parts << member.second.textForm();
        return parts.join(QLatin1Char(','));
    }
    case Object:
        return QStringLiteral("[object Object]");
    case Undefined:
        break;
    }
    return QString();
}

QVariant JsonValue::toVariant() const
{
    switch (m_type) {
    case Null:
        // A JSON null becomes a valid variant holding a null pointer, distinct from the invalid
        // variant that stands for no value.
        return QVariant::fromValue(nullptr);
    case Bool:
        return QVariant(m_number != 0);
    case Number:
        return QVariant(m_number);
    case String:
        return QVariant(m_text);
    case Array: {
        QVariantList list;
        for (const Member &member : members())
            list << member.second.toVariant();
        return list;
    }
    case Object: {
        // The map sorts by name, so text order is lost. Inserting replaces an earlier entry, so
        // the last of several equal names wins, as in property().
        QVariantMap map;
        for (const Member &member : members())
            map.insert(member.first, member.second.toVariant());
        return map;
    }
    case Undefined:
        break;
    }
    return QVariant();
}

JsonValue JsonValue::property(const QString &name) const
{
    if (m_type != Object)
        return JsonValue();
    const QVector<Member> &all = members();
    // Searching from the end makes the last duplicate win: {"a":1,"a":2} gives 2 for a.
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).first == name)
            return all.at(i).second;
    }
    return JsonValue();
}

int JsonValue::size() const
{
    return members().size();
}

JsonValue JsonValue::at(int index) const
{
    const QVector<Member> &all = members();
    // Counts members of objects as well as arrays, in text order; an index out of range gives a
    // default-built value.
    return index >= 0 && index < all.size() ? all.at(index).second : JsonValue();
}

// Values without children yield the empty list, so loops and size() need no type test. The
// reference depends on the child list staying alive, so callers hold the value in a variable while
// they iterate.
const QVector<JsonValue::Member> &JsonValue::members() const
{
    return m_children ? *m_children : noMembers();
}
