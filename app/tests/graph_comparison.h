// Comparing what a view shows of the history graph with what the graph's painting function
// draws for the same histories and toggles.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <string>
#include <vector>

#include "graph_snapshot.h"

namespace sentrim::app {

// The graph painted on a white image of `size` (the view's size).
QImage paintedGraph(const QSize& size, const GraphSnapshot& snapshot,
                    const std::array<bool, kGraphCurves>& visible);

// The pixels inside the graph's frames where `shown` differs from `expected`, as
// "(x,y) #shown for #expected" (ten at most); empty when the graph is the same in both.
std::vector<std::string> graphDifferences(const QImage& shown, const QImage& expected);

}  // namespace sentrim::app
