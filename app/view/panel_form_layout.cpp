/*
 * Holds the form as a constant table in dialog units and converts those units to pixels with
 * integer arithmetic. The form's constructor walks the table in order, creates a widget for each
 * entry and passes its rectangle through the conversion, which rounds edges and not sizes. The
 * tables are handed out as spans over static arrays, so they stay valid for the whole run and
 * nothing has to be freed.
 */
#include "panel_form_layout.h"

#include <array>

namespace sentrim::app {

namespace {

// A dialog unit is a quarter of the horizontal base unit and an eighth of the vertical one. With 7
// and 14 pixels both come to 1.75 pixels, so the form keeps its proportions. The values are
// constants, so the font in use does not change the layout.
constexpr int kBaseUnitX = 7;
constexpr int kBaseUnitY = 14;
constexpr int kDialogUnitsPerBaseX = 4;
constexpr int kDialogUnitsPerBaseY = 8;

// units * numerator / denominator rounded half away from zero.
int scaleRounded(int units, int numerator, int denominator) {
    // Widened before multiplying, so that a large unit count cannot overflow int in the
    // intermediate product.
    const long long product = static_cast<long long>(units) * numerator;
    const long long half = denominator / 2;
    // Integer division truncates towards zero, so half the denominator is added to the magnitude
    // and the sign is put back afterwards. For -2 units across, the product is -14 and (14 + 2) /
    // 4 gives -4, the rounding of -3.5; adding the half to -14 directly would give -3.
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}

using K = ControlKind;
// Marks table entries that cannot be looked up later. A control the program has to reach after
// creation needs a number of its own, used once in the table.
constexpr int kNone = kNoControlNumber;

// Positions the form gives; the labels beside the boxes stand two units below a box's top,
// after a box ("deg. C", "RPM") or before it (the fan and rail names).
constexpr std::array kControls = {
    // Groups.
    FormControl{kNone, K::kGroup, "TEMPERATURE", {19, 7, 169, 194}},
    FormControl{kNone, K::kGroup, "FAN", {192, 7, 141, 66}},
    FormControl{kNone, K::kGroup, "VOLTAGE", {192, 74, 142, 91}},
    FormControl{kNone, K::kGroup, "WatchDogTimer", {191, 170, 145, 31}, true, false},

    // Temperatures, their curves' legend toggles and maxima.
    FormControl{kNone, K::kLabel, "MAX", {153, 12, 28, 8}},
    FormControl{kLampControl, K::kLamp, "", {22, 21, 13, 13}},
    FormControl{kNone, K::kLabel, "CPU", {33, 23, 28, 8}},
    FormControl{1001, K::kValueBox, "", {66, 21, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 23, 28, 8}},
    FormControl{1020, K::kLegendToggle, "", {119, 22, 30, 10}},
    FormControl{1031, K::kValueBox, "", {158, 21, 18, 12}},
    FormControl{kNone, K::kLabel, "MB", {33, 36, 28, 8}},
    FormControl{1002, K::kValueBox, "", {66, 34, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 36, 28, 8}},
    FormControl{1021, K::kLegendToggle, "", {119, 35, 30, 10}},
    FormControl{1036, K::kValueBox, "", {158, 34, 18, 12}},
    FormControl{1032, K::kPushButton, "HDD0", {35, 50, 24, 9}},
    FormControl{1022, K::kValueBox, "", {66, 48, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 50, 28, 8}},
    FormControl{1024, K::kLegendToggle, "", {119, 49, 30, 10}},
    FormControl{1037, K::kValueBox, "", {158, 48, 18, 12}},
    FormControl{1033, K::kPushButton, "HDD1", {35, 63, 24, 9}},
    FormControl{1023, K::kValueBox, "", {66, 61, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 63, 28, 8}},
    FormControl{1025, K::kLegendToggle, "", {119, 62, 30, 10}},
    FormControl{1038, K::kValueBox, "", {158, 61, 18, 12}},
    FormControl{1034, K::kPushButton, "HDD2", {35, 76, 24, 9}},
    FormControl{1026, K::kValueBox, "", {66, 74, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 76, 28, 8}},
    FormControl{1028, K::kLegendToggle, "", {119, 75, 30, 10}},
    FormControl{1039, K::kValueBox, "", {158, 74, 18, 12}},
    FormControl{1035, K::kPushButton, "HDD3", {35, 89, 24, 9}},
    FormControl{1027, K::kValueBox, "", {66, 87, 18, 12}},
    FormControl{kNone, K::kLabel, "deg. C", {86, 89, 28, 8}},
    FormControl{1029, K::kLegendToggle, "", {119, 88, 30, 10}},
    FormControl{1040, K::kValueBox, "", {158, 87, 18, 12}},

    // Fans.
    FormControl{kNone, K::kLabel, "CPU", {200, 27, 40, 8}},
    FormControl{1004, K::kValueBox, "", {244, 25, 30, 12}},
    FormControl{kNone, K::kLabel, "RPM", {278, 27, 24, 8}},
    FormControl{kNone, K::kLabel, "CASE FAN", {200, 41, 40, 8}},
    FormControl{1005, K::kValueBox, "", {244, 39, 30, 12}},
    FormControl{kNone, K::kLabel, "RPM", {278, 41, 24, 8}},
    FormControl{kNone, K::kLabel, "FAN", {200, 56, 40, 8}, true, false},
    FormControl{1006, K::kValueBox, "", {244, 54, 30, 12}, true, false},
    FormControl{kNone, K::kLabel, "RPM", {278, 56, 24, 8}, true, false},

    // Voltages.
    FormControl{kNone, K::kLabel, "5V", {198, 89, 17, 8}},
    FormControl{1008, K::kValueBox, "", {217, 87, 27, 12}},
    FormControl{kNone, K::kLabel, "12V", {198, 103, 17, 8}},
    FormControl{1009, K::kValueBox, "", {217, 101, 27, 12}},
    FormControl{kNone, K::kLabel, "-12V", {198, 117, 17, 8}},
    FormControl{1010, K::kValueBox, "", {217, 115, 27, 12}},
    FormControl{kNone, K::kLabel, "3.3V", {198, 131, 17, 8}},
    FormControl{1011, K::kValueBox, "", {217, 129, 27, 12}},
    FormControl{kNone, K::kLabel, "2.5V", {198, 145, 17, 8}, false, true},
    FormControl{1012, K::kValueBox, "", {217, 143, 27, 12}, false, false},
    FormControl{kNone, K::kLabel, "CPU CORE", {250, 89, 47, 8}},
    FormControl{1014, K::kValueBox, "", {299, 87, 27, 12}},
    FormControl{kNone, K::kLabel, "STANDBY", {250, 102, 47, 8}},
    FormControl{1015, K::kValueBox, "", {299, 100, 27, 12}},
    FormControl{kNone, K::kLabel, "Li.BATTERY", {250, 116, 47, 8}},
    FormControl{1016, K::kValueBox, "", {299, 114, 27, 12}},
    FormControl{kNone, K::kLabel, "1.35V", {250, 130, 47, 8}, false, true},
    FormControl{1013, K::kValueBox, "", {299, 128, 27, 12}, false, false},

    // The watchdog panel: shown, disabled, without a function.
    FormControl{kWatchdogTimeBox, K::kEditBox, "", {198, 182, 31, 12}, true, false},
    FormControl{kNone, K::kLabel, "[Sec.]", {231, 184, 26, 8}, true, false},
    FormControl{1018, K::kCheckBox, "ENABLE", {261, 184, 39, 8}, true, false},
    FormControl{1030, K::kPushButton, "SET", {303, 183, 29, 11}, true, false},
};

// The number is kept beside the text because the label's height on the graph is computed from it.
// It is narrowed to a signed 8-bit value there, so 127 is the highest temperature a label can
// have.
constexpr std::array kScaleLabels = {
    ScaleLabel{"127 -", 127},
    ScaleLabel{"100 -", 100},
    ScaleLabel{"50 -", 50},
    ScaleLabel{"0 -", 0},
};

}  // namespace

// The form's width of 350 units is 612.5 pixels, which becomes 613.
int dialogUnitsToPixelsX(int units) {
    return scaleRounded(units, kBaseUnitX, kDialogUnitsPerBaseX);
}

// The form's height of 208 units comes to exactly 364 pixels.
int dialogUnitsToPixelsY(int units) {
    return scaleRounded(units, kBaseUnitY, kDialogUnitsPerBaseY);
}

// Width and height are differences of rounded edges, so they can be a pixel off the size converted
// alone. The box at x 66, 18 units wide, runs from 115.5, rounded to 116, to 147 and is 31 pixels
// wide; converting 18 directly would give 32 and could overlap a neighbour that starts at 147.
PixelRect dialogRectToPixels(const DialogRect& rect) {
    const int left = dialogUnitsToPixelsX(rect.x);
    const int top = dialogUnitsToPixelsY(rect.y);
    const int right = dialogUnitsToPixelsX(rect.x + rect.width);
    const int bottom = dialogUnitsToPixelsY(rect.y + rect.height);
    return {left, top, right - left, bottom - top};
}

// The first entry has to remain the group that frames the graph, because the form takes the left
// edge of the scale labels from it.
std::span<const FormControl> panelFormControls() {
    return kControls;
}

// Kept apart from the controls because these labels are placed by temperature, not by a rectangle
// in dialog units.
std::span<const ScaleLabel> graphScaleLabels() {
    return kScaleLabels;
}

}  // namespace sentrim::app
