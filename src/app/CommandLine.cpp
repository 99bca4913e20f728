#include "CommandLine.h"

namespace tandemo {

namespace {

constexpr QLatin1String dictationKeyOption{"--dictation-key"};

QLatin1String wordOf(keys::KeyCommand command) {
    switch (command) {
    case keys::KeyCommand::press: return QLatin1String("press");
    case keys::KeyCommand::release: return QLatin1String("release");
    case keys::KeyCommand::toggle: return QLatin1String("toggle");
    }
    return QLatin1String("press");
}

} // namespace

LaunchRequest parseCommandLine(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> word;
        if (argument == dictationKeyOption) {
            if (i + 1 < arguments.size()) word = arguments[i + 1];
        } else if (argument.startsWith(dictationKeyOption + u'=')) {
            word = argument.mid(dictationKeyOption.size() + 1);
        } else {
            continue;
        }
        if (!word) return {LaunchRequest::Kind::usageError, {}, QStringLiteral("--dictation-key needs a word")};
        if (auto command = keys::keyCommandNamed(*word)) return {LaunchRequest::Kind::dictationKey, *command, {}};
        return {LaunchRequest::Kind::usageError, {},
                QStringLiteral("unknown word for --dictation-key: \"%1\"").arg(*word)};
    }
    return {};
}

QString usageText(const QString& problem) {
    return QStringLiteral("tandemo: %1\n"
                          "usage: tandemo [--dictation-key press|release|toggle]\n"
                          "  --dictation-key press    the dictation key went down\n"
                          "  --dictation-key release  the dictation key went up\n"
                          "  --dictation-key toggle   start a hands-free dictation, or end the one running\n")
        .arg(problem);
}

QByteArray InstanceMessage::reopen() { return QByteArrayLiteral("reopen\n"); }

QByteArray InstanceMessage::dictationKey(keys::KeyCommand command, std::int64_t issuedAt) {
    return "dictation-key " + QByteArray(wordOf(command).data()) + ' ' + QByteArray::number(qint64(issuedAt)) + '\n';
}

std::optional<InstanceMessage> InstanceMessage::parse(QByteArrayView line) {
    const QList<QByteArray> words = line.trimmed().toByteArray().split(' ');
    if (words.size() == 1 && words[0] == "reopen") return InstanceMessage{};
    if (words.size() < 2 || words.size() > 3 || words[0] != "dictation-key") return std::nullopt;
    const auto command = keys::keyCommandNamed(QString::fromLatin1(words[1]));
    if (!command) return std::nullopt;
    InstanceMessage message{Kind::dictationKey, *command, std::nullopt};
    bool ok = false;
    const qint64 issuedAt = words.size() == 3 ? words[2].toLongLong(&ok) : 0;
    if (ok) message.issuedAt = issuedAt;
    return message;
}

} // namespace tandemo
