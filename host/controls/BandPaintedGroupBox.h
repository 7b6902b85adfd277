#pragma once

#include <QGroupBox>

// A group box that paints itself in bands of a few rows. The raster engine hands every fill of
// about a hundred rows or more to its thread pool and waits for the pool's threads to finish it;
// the tall frame of a report screen is stretched over some two hundred and fifty rows, so each of
// its three stretched sides went to the pool (a dozen hand-offs and waits per paint, and the
// pool's threads started in a new process). A band stays below that size and is filled on the
// painting thread, pixel for pixel as the style draws it in one piece.
class BandPaintedGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit BandPaintedGroupBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
