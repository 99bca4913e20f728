#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tandemo {

// One stored preference. Integers and floating-point numbers stay distinct, as
// they are stored.
using PreferenceValue = std::variant<bool, qint64, double, QString>;

// The user's preferences domain: typed values by key. Reads always see the
// latest stored value, including one written by another process.
class Preferences {
public:
    virtual ~Preferences() = default;

    // The stored value, or nothing when the key is absent.
    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const PreferenceValue& value) = 0;
    // Removing an absent key does nothing.
    virtual void remove(const QString& key) = 0;
    // Every key that holds a value, sorted.
    virtual QStringList keys() const = 0;
    // A value of another application's or the system's domain, read-only.
    // Nothing when that domain or key does not exist here.
    virtual std::optional<PreferenceValue> foreignValue(const QString& domain,
                                                        const QString& key) const = 0;

    // Plain boolean lookup: a boolean as stored, a number when non-zero, a text
    // when it reads "true"/"yes" (any case) or a non-zero integer; absent is false.
    bool boolValue(const QString& key) const;
    // A text as stored; a number as its decimal text; absent or a boolean is nothing.
    std::optional<QString> stringValue(const QString& key) const;
};

// The text form used by the command-line editor and the log: booleans as
// true/false, numbers in decimal, texts unchanged.
QString describe(const PreferenceValue& value);

} // namespace tandemo
