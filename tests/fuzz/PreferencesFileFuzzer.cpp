// libFuzzer target: the preferences file, which the user, the defaults tool or
// a crash may leave in any state. Whatever the file holds, reading ends without
// fault; the next change either keeps every value that was read or, for a file
// that could not be read, first moves it aside unchanged; and the file then
// reads back as exactly what was written.
#include "FuzzSupport.h"

#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

using tandemo::PreferenceValue;
using tandemo::fuzz::require;
using tandemo::xdg::JsonFilePreferences;

namespace {

std::map<QString, PreferenceValue> valuesOf(const JsonFilePreferences& preferences) {
    std::map<QString, PreferenceValue> values;
    for (const QString& key : preferences.keys()) {
        const auto value = preferences.value(key);
        require(value.has_value(), "every key listed has a value");
        values.emplace(key, *value);
    }
    return values;
}

// Equal, counting two NaNs as the same stored value.
bool same(const PreferenceValue& a, const PreferenceValue& b) {
    const auto* x = std::get_if<double>(&a);
    const auto* y = std::get_if<double>(&b);
    if (x && y && *x != *x && *y != *y) return true;
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(folder.filePath(name));
    const QByteArray original = tandemo::fuzz::bytes(data, size);
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(original) == original.size(), "the test writes its file");
    }

    JsonFilePreferences preferences(path);
    std::map<QString, PreferenceValue> expected = valuesOf(preferences);
    preferences.setValue(QStringLiteral("fuzz.touched"), PreferenceValue(true));
    expected[QStringLiteral("fuzz.touched")] = true;

    if (QFile::exists(path + QStringLiteral(".corrupt"))) {
        QFile aside(path + QStringLiteral(".corrupt"));
        require(aside.open(QIODevice::ReadOnly) && aside.readAll() == original,
                "a file that could not be read is moved aside unchanged");
    }
    const std::map<QString, PreferenceValue> written = valuesOf(JsonFilePreferences(path));
    require(written.size() == expected.size(), "the file reads back with every value written");
    for (const auto& [key, value] : expected) {
        const auto found = written.find(key);
        require(found != written.end() && same(found->second, value), "each value reads back as written");
    }
    return 0;
}
