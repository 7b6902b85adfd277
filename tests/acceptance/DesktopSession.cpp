/*
 * Runs a virtual X server and a session bus as child processes, then types on that display through
 * xdotool and takes pictures through xcb. start() must come first: it picks the display number and
 * reads the bus address that the other methods and environment() pass on. It also changes this
 * process's own environment, so it has to run before AccessibleTree::connect(), which looks for
 * the bus there.
 */
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace {

const QStringList kPrograms = {QStringLiteral("Xvfb"), QStringLiteral("dbus-daemon"), QStringLiteral("xdotool")};

// Asks politely, waits up to five seconds, then kills. The early return lets the destructor run on
// a session that never started.
void stopProcess(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

}  // namespace

QString DesktopSession::missingPrograms() {
  QStringList missing;
  for (const QString& program : kPrograms)
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  // The accessibility bus is started by the session bus from this service file, so its presence is
  // checked by file and not on the PATH.
  if (!QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
    missing << QStringLiteral("at-spi2-core (the accessibility bus)");
  return missing.join(QStringLiteral(", "));
}

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession() {
  stopProcess(bus_);
  stopProcess(xvfb_);
}

// The search for a display starts at 90 plus the process id modulo 400, so that tests running side
// by side tend to begin apart: id 12345 starts at 435. It moves up while a socket or a lock file
// exists. Each server must show it is up before the next step.
void DesktopSession::start() {
  // A display number no other X server holds.
  for (display_ = 90 + static_cast<int>(QCoreApplication::applicationPid() % 400);; ++display_)
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display_)) &&
        !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display_)))
      break;
  xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display_), QStringLiteral("-screen"), QStringLiteral("0"),
                                       QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display_);
  // Waits up to 100 times 50 ms, five seconds, for the socket that clients connect to.
  for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
  if (!QFileInfo::exists(socket)) throw std::runtime_error("Xvfb did not start");

  // Without --nofork the daemon would leave this QProcess, and stopProcess() could not reach it.
  // The address is printed on stdout, where readLine() picks it up.
  bus_.start(QStringLiteral("dbus-daemon"),
             {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!bus_.waitForReadyRead(10000)) throw std::runtime_error("dbus-daemon did not give its address");
  busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
  if (busAddress_.isEmpty()) throw std::runtime_error("dbus-daemon gave no address");

  // This process reads the tree: it needs the same display and bus.
  qputenv("DISPLAY", QStringLiteral(":%1").arg(display_).toUtf8());
  qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
  qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toUtf8());
}

QProcessEnvironment DesktopSession::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display_));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_.path());
  // Overrides an inherited platform such as offscreen, whose windows xdotool could not reach.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  env.remove(QStringLiteral("QT_ACCESSIBILITY"));
  return env;
}

void DesktopSession::xdotool(const QStringList& arguments) {
  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(QStringLiteral("xdotool"), arguments);
  // Also catches an xdotool that could not be started, as waitForFinished() then returns false.
  // press() and type() let the exception through; focusWindow() turns it into false.
  if (!p.waitForFinished(10000) || p.exitCode() != 0)
    throw std::runtime_error(
        ("xdotool " + arguments.join(u' ') + " failed: " + QString::fromUtf8(p.readAllStandardError())).toStdString());
}

bool DesktopSession::focusWindow(const QString& title) {
  try {
    // xdotool reads the title as a regular expression, so literal parentheses need escaping. With
    // --sync the search waits for a match, so a missing window is reported only after the ten
    // seconds xdotool() allows.
    xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title,
             QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void DesktopSession::press(const QStringList& keys) {
  for (const QString& key : keys) {
    // Modifiers still held down are released for the key, so they cannot change its meaning.
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    QThread::msleep(120);  // a person's pace: each key is handled before the next
  }
}

void DesktopSession::type(const QString& text) {
  // At 80 ms a character, the ten-second limit in xdotool() leaves room for roughly 120 characters
  // in one call.
  xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
  QThread::msleep(150);
}

bool DesktopSession::saveScreenshot(const QRect& area, const QString& path) const {
  const QByteArray name = QStringLiteral(":%1").arg(display_).toUtf8();
  xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
  // xcb_connect() returns an object even on failure, and that too must be disconnected.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The X server refuses a rectangle that reaches outside the root window. An area from x = -20
  // and 420 wide becomes x = 0 and 400 wide.
  const QRect shown = area.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
  xcb_get_image_reply_t* reply =
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(shown.x()),
                                        static_cast<int16_t>(shown.y()), static_cast<uint16_t>(shown.width()),
                                        static_cast<uint16_t>(shown.height()), ~0u),
                          nullptr);
  bool saved = false;
  if (reply) {
    // 24-bit depth comes as 32 bits a pixel, blue first: Qt's RGB32 on this little-endian machine.
    const QImage image(xcb_get_image_data(reply), shown.width(), shown.height(), QImage::Format_RGB32);
    // The image only wraps the reply's buffer, so the reply is freed after the save.
    saved = image.copy().save(path, "PNG");
    std::free(reply);
  }
  xcb_disconnect(connection);
  return saved;
}
