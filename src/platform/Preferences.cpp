/*
 * Derives boolean and text readings from the single virtual value() lookup, so every backend gets
 * the same conversions; stringValue() formats through describe().
 */
#include "Preferences.h"

#include <QLocale>

namespace tandemo {

namespace {
// Lets std::visit take one lambda per PreferenceValue alternative; the deduction guide builds it
// from lambdas without naming their types.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

bool Preferences::boolValue(const QString& key) const {
    const auto stored = value(key);
    if (!stored) return false;
    return std::visit(Overloaded{
                          [](bool b) { return b; },
                          [](qint64 n) { return n != 0; },
                          [](double x) { return x != 0.0; },
                          [](const QString& text) {
                              // Surrounding whitespace is ignored, so " Yes " reads true, while
                              // "1.5" fails toLongLong and reads false.
                              const QString t = text.trimmed();
                              if (t.compare(u"true", Qt::CaseInsensitive) == 0 ||
                                  t.compare(u"yes", Qt::CaseInsensitive) == 0)
                                  return true;
                              bool isNumber = false;
                              const qlonglong n = t.toLongLong(&isNumber);
                              return isNumber && n != 0;
                          },
                      },
                      *stored);
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const auto stored = value(key);
    // A boolean yields nothing rather than "true" or "false", so only numbers and texts have a
    // string reading.
    if (!stored || std::holds_alternative<bool>(*stored)) return std::nullopt;
    return describe(*stored);
}

QString describe(const PreferenceValue& value) {
    // Doubles take the shortest text that reads back exactly, so 0.1 gives "0.1".
    return std::visit(Overloaded{
                          [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); },
                          [](qint64 n) { return QString::number(n); },
                          [](double x) { return QString::number(x, 'g', QLocale::FloatingPointShortest); },
                          [](const QString& text) { return text; },
                      },
                      value);
}

} // namespace tandemo
