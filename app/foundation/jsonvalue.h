#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

// One value of a parsed JSON text. Objects keep their members in the order
// of the text (a name given twice keeps both; lookups find the later), and
// numbers are doubles. The parser reads data only; nothing is evaluated.
class JsonValue
{
public:
    enum Type
    {
        Undefined, // a member or element that is not there
        Null,
        Bool,
        Number,
        String,
        Array,
        Object,
    };
    using Member = QPair<QString, JsonValue>;

    JsonValue() = default;
    static JsonValue string(const QString &text);
    static JsonValue number(double value);

    // The UTF-8 text up to its first zero byte as one JSON value. A text that
    // is not JSON gives an undefined value and, when asked, the reason.
    static JsonValue parse(const QByteArray &utf8, QString *error = nullptr);

    Type type() const { return m_type; }
    bool isValid() const { return m_type != Undefined; }
    bool isString() const { return m_type == String; }
    bool isNumber() const { return m_type == Number; }
    bool isBool() const { return m_type == Bool; }
    bool isArray() const { return m_type == Array; }
    bool isObject() const { return m_type == Object; }

    double toNumber() const { return m_number; }
    bool toBool() const { return m_type == Bool && m_number != 0; }
    // The text of a string value; empty for every other kind.
    QString toString() const { return m_text; }
    // The value as the script engine printed it: strings as they are,
    // numbers in the shortest form, arrays as their elements joined by ",".
    QString textForm() const;
    QVariant toVariant() const;

    // The object's member (the later one of a repeated name), or undefined.
    JsonValue property(const QString &name) const;
    bool hasProperty(const QString &name) const { return property(name).isValid(); }
    // Elements of an array, member values of an object, in document order.
    int size() const;
    JsonValue at(int index) const;
    const QVector<Member> &members() const;

private:
    friend class JsonParser;

    Type m_type = Undefined;
    double m_number = 0;
    QString m_text;
    std::shared_ptr<QVector<Member>> m_children;
};
