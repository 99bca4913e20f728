/*
 * Runs the read, write and delete subcommands of the defaults tool against a Preferences store. A
 * command is chosen by its first word together with an exact argument count. Results go to `out`,
 * and problems go to `err` followed by the usage text where a command was malformed.
 */
#include "DefaultsTool.h"

#include "platform/Preferences.h"

namespace tandemo {

namespace {

constexpr auto usage =
    "usage: tandemo-defaults read [KEY]\n"
    "       tandemo-defaults write KEY -bool true|false | -int N | -float X | -string TEXT\n"
    "       tandemo-defaults delete KEY\n";

// Turns a type flag and its text into a typed value. Booleans accept true/yes/1 and false/no/0 in
// any letter case. A number that does not parse as a whole, such as "-int 12x", gives nothing, and
// so does an unknown flag.
std::optional<PreferenceValue> parseValue(const QString& type, const QString& text) {
    bool ok = false;
    if (type == u"-bool" || type == u"-boolean") {
        const QString t = text.toLower();
        if (t == u"true" || t == u"yes" || t == u"1") return true;
        if (t == u"false" || t == u"no" || t == u"0") return false;
        return std::nullopt;
    }
    if (type == u"-int" || type == u"-integer") {
        const qint64 n = text.toLongLong(&ok);
        return ok ? std::optional<PreferenceValue>(n) : std::nullopt;
    }
    if (type == u"-float" || type == u"-double") {
        const double x = text.toDouble(&ok);
        return ok ? std::optional<PreferenceValue>(x) : std::nullopt;
    }
    if (type == u"-string") return text;
    return std::nullopt;
}

} // namespace

int runDefaultsTool(const QStringList& arguments, Preferences& preferences, QTextStream& out, QTextStream& err) {
    const QString command = arguments.value(0);
    // The argument count is checked along with the word, so "read a b" falls through to the usage
    // text and status 2.
    if (command == u"read" && arguments.size() <= 2) {
        if (arguments.size() == 1) {
            for (const QString& key : preferences.keys())
                out << key << " = " << describe(*preferences.value(key)) << '\n';
            return 0;
        }
        const QString& key = arguments[1];
        const auto value = preferences.value(key);
        if (!value) {
            err << "tandemo-defaults: the key " << key << " does not exist\n";
            return 1;
        }
        out << describe(*value) << '\n';
        return 0;
    }
    if (command == u"write" && arguments.size() == 4) {
        const auto value = parseValue(arguments[2], arguments[3]);
        if (!value) {
            // mid(1) drops the flag's dash, so "-int abc" reports "abc is not a valid int value".
            err << "tandemo-defaults: " << arguments[3] << " is not a valid " << arguments[2].mid(1) << " value\n"
                << usage;
            return 2;
        }
        preferences.setValue(arguments[1], *value);
        return 0;
    }
    // Deleting an absent key fails with status 1, like reading one.
    if (command == u"delete" && arguments.size() == 2) {
        if (!preferences.value(arguments[1])) {
            err << "tandemo-defaults: the key " << arguments[1] << " does not exist\n";
            return 1;
        }
        preferences.remove(arguments[1]);
        return 0;
    }
    err << usage;
    return 2;
}

} // namespace tandemo
