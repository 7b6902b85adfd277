#pragma once

#include <QApplication>

// The Qt application of the host. Handlers run inside the event guard; this is the last line
// behind it, so that an exception from an event no handler wraps still never crosses Qt.
class ShellApplication : public QApplication {
 public:
  ShellApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
