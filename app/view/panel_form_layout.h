// The controls of the sensor panel form with their places in dialog units, and the conversion
// of dialog units to the view's pixels with fixed base units of 7 (x) and 14 (y) pixels.
#pragma once

#include <span>

namespace sentrim::app {

// The form's size in dialog units and in pixels.
inline constexpr int kFormWidthDialogUnits = 350;
inline constexpr int kFormHeightDialogUnits = 208;

// Pixels of a horizontal and a vertical dialog unit count, rounded half away from zero.
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);

struct DialogRect {
    int x;
    int y;
    int width;
    int height;
};

struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// The edges are converted, so adjacent controls stay adjacent.
PixelRect dialogRectToPixels(const DialogRect& rect);

enum class ControlKind {
    kGroup,
    kLabel,
    kValueBox,  // single-line, read-only, right-aligned; only the program fills it
    kEditBox,   // the watchdog time: digits only, at most five characters
    kCheckBox,
    kPushButton,
    kLegendToggle,  // a two-state button showing an image
    kLamp,          // the processor-hot lamp, an image button
};

// Control numbers with a role in the program; labels and groups have none.
inline constexpr int kNoControlNumber = 0;
inline constexpr int kLampControl = 1042;
inline constexpr int kFirstHddButton = 1032;  // 1032 to 1035 for disks 0 to 3
inline constexpr int kWatchdogTimeBox = 1017;

struct FormControl {
    int number;  // kNoControlNumber for labels and groups
    ControlKind kind;
    const char* text;
    DialogRect rect;
    bool visible = true;
    bool enabled = true;
};

// Every control of the form, in creation order (groups first, so that they lie beneath).
std::span<const FormControl> panelFormControls();

// The scale labels of the graph, each with the temperature it stands beside.
struct ScaleLabel {
    const char* text;
    int celsius;
};
std::span<const ScaleLabel> graphScaleLabels();

}  // namespace sentrim::app
