// The temperature history graph as a widget of its own: it covers exactly the plot and its two
// frames and paints every pixel of them, so it can lie above the group box that surrounds it
// and show its colours as they are, and a repaint touches nothing else of the form.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

#include "graph_snapshot.h"

namespace sentrim::app {

// What one paint shows: the histories and which curves are switched on.
struct GraphContent {
    GraphSnapshot snapshot;
    std::array<bool, kGraphCurves> curveVisible{};
};

class HistoryGraphWidget : public QWidget {
    Q_OBJECT

  public:
    // Called on every paint, on the UI thread.
    using ContentSource = std::function<GraphContent()>;

    // Placed over the graph's frames in `parent`'s pixels (graphFrameRect()); like every child,
    // it lies above the children created before it. Until a source is set it shows an empty
    // graph.
    explicit HistoryGraphWidget(QWidget* parent);

    void setContentSource(ContentSource source);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ContentSource source_;
    QImage buffer_;  // the graph's pixels, kept from paint to paint
};

}  // namespace sentrim::app
