// The Qt widgets of the sensor panel form, created from its layout as children of the view.
// Value boxes, toggles, buttons and the lamp carry their control numbers as object names; the
// history graph is created last, so that it lies above the group box around it.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <array>
#include <map>

#include "graph_snapshot.h"
#include "image_button.h"
#include "value_box.h"

namespace sentrim::app {

// The legend toggles in curve order: processor, main board, disks 0 to 3.
inline constexpr std::array<int, kGraphCurves> kLegendToggles = {1020, 1021, 1024,
                                                                 1025, 1028, 1029};

class HistoryGraphWidget;

class PanelForm {
  public:
    explicit PanelForm(QWidget* view);

    // The form's size in pixels.
    static QSize size();

    QLineEdit* valueBox(ValueBox box) const;
    ImageButton* legendToggle(int curve) const;  // 0 to kGraphCurves - 1
    ImageButton* lamp() const;
    QPushButton* hddButton(int disk) const;  // 0 to 3
    // The history graph, above the "TEMPERATURE" group that frames it.
    HistoryGraphWidget* graph() const { return graph_; }

  private:
    QWidget* control(int number) const;

    std::map<int, QWidget*> controls_;
    HistoryGraphWidget* graph_ = nullptr;
};

}  // namespace sentrim::app
