/*
 * Falls back in two steps so the name is never empty.
 */
#include "instance_name.h"

#include <QFileInfo>

namespace sentrim::app {

QString instanceName(const QString& programPath) {
    const QFileInfo file(programPath);
    // Cuts only the last suffix: "a.b.c" gives "a.b".
    QString name = file.completeBaseName();
    if (name.isEmpty()) {
        name = file.fileName();  // ".hidden": nothing but an extension
    }
    if (name.isEmpty()) {
        name = QStringLiteral("sentrimview");
    }
    return name;
}

}  // namespace sentrim::app
