#pragma once

#include "platform/Preferences.h"

#include <QHash>
#include <map>

namespace tandemo::fakes {

// In-memory preferences domain; foreign domains are set up by the test.
class FakePreferences final : public Preferences {
public:
    std::optional<PreferenceValue> value(const QString& key) const override {
        auto it = m_values.find(key);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(const QString& key, const PreferenceValue& value) override { m_values[key] = value; }
    void remove(const QString& key) override { m_values.erase(key); }
    QStringList keys() const override {
        QStringList result;
        for (const auto& [key, value] : m_values) result << key;
        return result;
    }
    std::optional<PreferenceValue> foreignValue(const QString& domain, const QString& key) const override {
        auto it = m_foreign.find(domain + QLatin1Char('\n') + key);
        if (it == m_foreign.end()) return std::nullopt;
        return it->second;
    }
    void setForeignValue(const QString& domain, const QString& key, const PreferenceValue& value) {
        m_foreign[domain + QLatin1Char('\n') + key] = value;
    }

private:
    std::map<QString, PreferenceValue> m_values;
    std::map<QString, PreferenceValue> m_foreign;
};

} // namespace tandemo::fakes
