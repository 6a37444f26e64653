/*
 * Builds the tray tooltip's text from strings that are already formatted, and cuts it to the
 * length limit.
 */
#include "tray_tooltip.h"

#include "shell_texts.h"

namespace sentrim::app {

QString trayToolTipTitle(const std::string& boardName) {
    QString title = QString::fromLatin1(kApplicationTitle);
    if (!boardName.empty()) {
        title += QLatin1Char(' ') + QString::fromStdString(boardName);
    }
    return title;
}

QString trayToolTip(const std::string& processorText, const std::string& mainBoardText,
                    const std::string& boardName) {
    QString text = trayToolTipTitle(boardName) + QStringLiteral("\nCPU:") +
                   QString::fromStdString(processorText) + QStringLiteral("deg. MB: ") +
                   QString::fromStdString(mainBoardText) + QStringLiteral("deg.");
    // Length counts UTF-16 units, title and line break included. If unit 126 is the first half of
    // a surrogate pair, its partner would be cut off, so 126 units stay instead of 127.
    if (text.size() > kTrayToolTipLength) {
        int length = kTrayToolTipLength;
        if (text.at(length - 1).isHighSurrogate()) {
            --length;  // never leave half a character behind
        }
        text.truncate(length);
    }
    return text;
}

}  // namespace sentrim::app
