/*
 * Turns the layout table into child widgets of the view, places them in pixels and files the
 * numbered ones in a map. The accessors find a widget by its number and cast it, giving null for
 * an unknown number or another widget type. The view owns the widgets through Qt's parent
 * relation; the form holds plain pointers, which are valid only as long as those children exist.
 */
#include "panel_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpressionValidator>

#include "history_graph.h"
#include "history_graph_widget.h"
#include "panel_form_layout.h"

namespace sentrim::app {

namespace {

constexpr int kWatchdogTimeDigits = 5;
// The scale labels end just left of the graph's outer frame and are as tall as a text line.
constexpr int kScaleLabelRight = 66;
constexpr int kScaleLabelHeight = 14;

QWidget* createControl(const FormControl& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::kGroup:
            return new QGroupBox(text, parent);
        case ControlKind::kLabel:
            return new QLabel(text, parent);
        case ControlKind::kValueBox: {
            auto* box = new QLineEdit(parent);
            box->setReadOnly(true);
            box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return box;
        }
        case ControlKind::kEditBox: {
            auto* box = new QLineEdit(parent);
            box->setMaxLength(kWatchdogTimeDigits);
            box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
            return box;
        }
        case ControlKind::kCheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::kPushButton:
            return new QPushButton(text, parent);
        case ControlKind::kLegendToggle: {
            auto* toggle = new ImageButton(parent);
            toggle->setCheckable(true);
            return toggle;
        }
        case ControlKind::kLamp: {
            auto* lamp = new ImageButton(parent);
            lamp->setFlat(true);
            return lamp;
        }
    }
    // Not reached for the kinds listed above. The constructor uses the result unchecked, so a new
    // kind needs a case of its own.
    return nullptr;
}

}  // namespace

PanelForm::PanelForm(QWidget* view) {
    for (const FormControl& control : panelFormControls()) {
        QWidget* widget = createControl(control, view);
        const PixelRect place = dialogRectToPixels(control.rect);
        widget->setGeometry(place.x, place.y, place.width, place.height);
        widget->setVisible(control.visible);
        widget->setEnabled(control.enabled);
        // Unnumbered controls share the value zero, so filing them would overwrite one another's
        // entry.
        if (control.number != kNoControlNumber) {
            widget->setObjectName(QString::number(control.number));
            controls_[control.number] = widget;
        }
    }
    // Relies on the TEMPERATURE group being first in the table: its x of 19 units gives 33 pixels,
    // so the labels start at 35, inside the frame.
    const int left = dialogUnitsToPixelsX(panelFormControls().front().rect.x) + 2;
    for (const ScaleLabel& scale : graphScaleLabels()) {
        auto* label = new QLabel(QString::fromUtf8(scale.text), view);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int lineY = graphCurveY(static_cast<int8_t>(scale.celsius));
        // Both edge pixels count: 66 - 35 + 1 makes the label 32 wide. Half its height, 7, centres
        // it on its temperature's line.
        label->setGeometry(left, lineY - kScaleLabelHeight / 2, kScaleLabelRight - left + 1,
                           kScaleLabelHeight);
    }
    // Qt stacks siblings in creation order, so creating the graph before the loop would put the
    // group box over it.
    graph_ = new HistoryGraphWidget(view);
}

QSize PanelForm::size() {
    return {dialogUnitsToPixelsX(kFormWidthDialogUnits),
            dialogUnitsToPixelsY(kFormHeightDialogUnits)};
}

QWidget* PanelForm::control(int number) const {
    const auto found = controls_.find(number);
    return found == controls_.end() ? nullptr : found->second;
}

QLineEdit* PanelForm::valueBox(ValueBox box) const {
    return qobject_cast<QLineEdit*>(control(controlNumber(box)));
}

ImageButton* PanelForm::legendToggle(int curve) const {
    if (curve < 0 || curve >= kGraphCurves) {
        return nullptr;
    }
    // The toggles' numbers have gaps (1021, then 1024), hence a table instead of a first number
    // plus the curve.
    return qobject_cast<ImageButton*>(control(kLegendToggles[curve]));
}

ImageButton* PanelForm::lamp() const {
    return qobject_cast<ImageButton*>(control(kLampControl));
}

QPushButton* PanelForm::hddButton(int disk) const {
    if (disk < 0 || disk >= kPanelDisks) {
        return nullptr;
    }
    // Needs consecutive numbers: disk 3 gives 1035, while 1036 is already a value box.
    return qobject_cast<QPushButton*>(control(kFirstHddButton + disk));
}

}  // namespace sentrim::app
