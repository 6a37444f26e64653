// The program's document. The monitor keeps no data of its own and saves nothing between runs,
// so the document is empty; the main window owns exactly one.
#pragma once

#include <QObject>

namespace sentrim::app {

class CMonitorDoc : public QObject {
    Q_OBJECT
  public:
    explicit CMonitorDoc(QObject* parent = nullptr);

    // Nothing is ever changed, so closing never asks to save.
    bool isModified() const { return false; }
};

}  // namespace sentrim::app
