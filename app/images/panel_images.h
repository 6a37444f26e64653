// The program's pictures, drawn in code: the legend images of the graph's curves, the
// processor-hot lamp and the program icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace sentrim::app {

// Image numbers as the sensor panel refers to them.
inline constexpr int kImageProcessorCurve = 134;  // 48 x 24, yellow line
inline constexpr int kImageMainBoardCurve = 135;  // red line
inline constexpr int kImageCurveOff = 136;        // 96 x 24, all black
inline constexpr int kImageDisk0Curve = 137;      // cyan line
inline constexpr int kImageDisk1Curve = 138;      // magenta line
inline constexpr int kImageDisk3Curve = 139;      // green line
inline constexpr int kImageDisk2Curve = 140;      // white line
inline constexpr int kImageLampHot = 149;         // 16 x 16, red lamp
inline constexpr int kImageLampNormal = 150;      // 16 x 16, grey lamp
inline constexpr int kProgramIconResource = 128;

// The legend image of curve `curve` (0 processor, 1 main board, 2 to 5 disks 0 to 3) when its
// curve is shown; kImageCurveOff for any other number.
int curveLegendImage(int curve);

// The picture with the number `resource`, at its own size; a null pixmap for any other number.
// Legend images: black with one horizontal line, two pixels thick (rows 11 and 12), across the
// whole width in the curve's colour, the colour the graph draws the curve in. Lamps: a round lamp,
// transparent outside its circle. Needs a running QGuiApplication.
QPixmap panelImage(int resource);

// The program icon: a thermometer beside a pulse line, drawn for each of the usual icon sizes
// (16 to 256 pixels). Needs a running QGuiApplication.
QIcon programIcon();

}  // namespace sentrim::app
