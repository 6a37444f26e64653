#include "history_graph_widget.h"

#include <QPainter>
#include <utility>

#include "history_graph.h"

namespace sentrim::app {

HistoryGraphWidget::HistoryGraphWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted on every paint: nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(graphFrameRect());
}

void HistoryGraphWidget::setContentSource(ContentSource source) {
    source_ = std::move(source);
    update();
}

void HistoryGraphWidget::paintEvent(QPaintEvent*) {
    const GraphContent content = source_ ? source_() : GraphContent{};
    QPainter painter(this);
    // The graph is drawn in the parent's pixels.
    painter.translate(-pos());
    paintHistoryGraph(painter, content.snapshot, content.curveVisible, buffer_);
}

}  // namespace sentrim::app
