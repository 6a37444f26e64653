/*
 * Hands the document to its parent, which deletes it.
 */
#include "cmonitor_doc.h"

namespace sentrim::app {

CMonitorDoc::CMonitorDoc(QObject* parent) : QObject(parent) {}

}  // namespace sentrim::app
