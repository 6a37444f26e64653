#include "tray_tooltip.h"

#include "shell_texts.h"

namespace sentrim::app {

QString trayToolTip(const std::string& processorText, const std::string& mainBoardText) {
    QString text = QString::fromLatin1(kApplicationTitle) + QStringLiteral("\nCPU:") +
                   QString::fromStdString(processorText) + QStringLiteral("deg. MB: ") +
                   QString::fromStdString(mainBoardText) + QStringLiteral("deg.");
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
