/*
 * Reads another program's accessibility tree through AT-SPI's C library. A node owns one reference
 * to its object and puts each question to the library when asked, so a node kept across key
 * presses can report a changed state; an empty node answers with empty text, false or zero.
 * AccessibleTree polls by searching down from the application's node until a test accepts an
 * object or time runs out. Call connect() first, then waitForApplication() for the node the tree
 * is built on.
 */
#include "AccessibleTree.h"

#include <QElapsedTimer>
#include <QThread>

#include <atspi/atspi.h>

#include <stdexcept>

namespace {

// Takes ownership of the library's string. A failed call gives null, which becomes the empty text;
// g_free accepts null.
QString takeText(gchar* text) {
  const QString result = text ? QString::fromUtf8(text) : QString();
  g_free(text);
  return result;
}

// The state set comes with a reference of its own, dropped here. A missing set counts as the state
// being off.
bool hasState(AtspiAccessible* object, AtspiStateType state) {
  if (!object) return false;
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  const bool on = states && atspi_state_set_contains(states, state);
  if (states) g_object_unref(states);
  return on;
}

}  // namespace

// Adds no reference, unlike the copy constructor. The destructor drops the one handed in, so a
// borrowed pointer would be released once too often.
AccessibleNode::AccessibleNode(AtspiAccessible* object) : object_(object) {}

AccessibleNode::AccessibleNode(const AccessibleNode& other) : object_(other.object_) {
  if (object_) g_object_ref(object_);
}

// The by-value parameter already holds its own reference. After the swap it carries the old object
// away and releases it, which also makes self-assignment harmless.
AccessibleNode& AccessibleNode::operator=(AccessibleNode other) {
  std::swap(object_, other.object_);
  return *this;
}

AccessibleNode::~AccessibleNode() {
  if (object_) g_object_unref(object_);
}

QString AccessibleNode::name() const { return object_ ? takeText(atspi_accessible_get_name(object_, nullptr)) : QString(); }

QString AccessibleNode::description() const {
  return object_ ? takeText(atspi_accessible_get_description(object_, nullptr)) : QString();
}

QString AccessibleNode::role() const { return object_ ? takeText(atspi_accessible_get_role_name(object_, nullptr)) : QString(); }

QString AccessibleNode::text() const {
  if (!object_) return {};
  AtspiText* text = atspi_accessible_get_text_iface(object_);
  if (!text) return {};
  // An end offset of -1 means up to the end of the text.
  const QString result = takeText(atspi_text_get_text(text, 0, -1, nullptr));
  g_object_unref(text);
  return result;
}

bool AccessibleNode::focused() const { return hasState(object_, ATSPI_STATE_FOCUSED); }
bool AccessibleNode::checked() const { return hasState(object_, ATSPI_STATE_CHECKED); }
bool AccessibleNode::enabled() const { return hasState(object_, ATSPI_STATE_ENABLED); }
bool AccessibleNode::showing() const { return hasState(object_, ATSPI_STATE_SHOWING); }

QRect AccessibleNode::extents() const {
  if (!object_) return {};
  AtspiComponent* component = atspi_accessible_get_component_iface(object_);
  if (!component) return {};
  AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  QRect result = r ? QRect(r->x, r->y, r->width, r->height) : QRect();
  g_free(r);
  g_object_unref(component);
  return result;
}

int AccessibleNode::childCount() const { return object_ ? atspi_accessible_get_child_count(object_, nullptr) : 0; }

// The program may drop a child between childCount() and this call; a null from the library then
// becomes an empty node, which find() passes over.
AccessibleNode AccessibleNode::child(int index) const {
  return AccessibleNode(object_ ? atspi_accessible_get_child_at_index(object_, index, nullptr) : nullptr);
}

bool AccessibleNode::doAction(const QString& action) const {
  if (!object_) return false;
  AtspiAction* actions = atspi_accessible_get_action_iface(object_);
  if (!actions) return false;
  bool done = false;
  const int count = atspi_action_get_n_actions(actions, nullptr);
  // A matching action that fails does not end the loop, so false means either no such name or no
  // success.
  for (int i = 0; i < count && !done; ++i)
    if (takeText(atspi_action_get_action_name(actions, i, nullptr)).compare(action, Qt::CaseInsensitive) == 0)
      done = atspi_action_do_action(actions, i, nullptr);
  g_object_unref(actions);
  return done;
}

// The depth counts levels below this node: 0 tests this node alone, 1 its children too. The result
// is a copy with its own reference, so it outlives the nodes walked through.
AccessibleNode AccessibleNode::find(const std::function<bool(const AccessibleNode&)>& test, int depth) const {
  if (!object_) return {};
  if (test(*this)) return *this;
  if (depth <= 0) return {};
  const int count = childCount();
  for (int i = 0; i < count; ++i)
    if (AccessibleNode found = child(i).find(test, depth - 1)) return found;
  return {};
}

QString AccessibleNode::describe() const {
  if (!object_) return QStringLiteral("(nothing)");
  return QStringLiteral("%1 \"%2\" (%3)").arg(role(), name(), description());
}

void AccessibleTree::connect() {
  // The static runs the join once. If it throws, the variable stays uninitialised and the next
  // call tries again.
  static const bool joined = [] {
    if (atspi_init() < 0) throw std::runtime_error("cannot join the accessibility bus");
    return true;
  }();
  (void)joined;
}

AccessibleNode AccessibleTree::waitForApplication(const QString& name, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  do {
    AccessibleNode desktop(atspi_get_desktop(0));
    for (int i = 0; i < desktop.childCount(); ++i) {
      AccessibleNode application = desktop.child(i);
      if (!application.name().contains(name)) continue;
      // The tree changes under the keys: every question goes to the program, none to a cache.
      atspi_accessible_set_cache_mask(application.object_, ATSPI_CACHE_NONE);
      return application;
    }
    QThread::msleep(200);
  } while (clock.elapsed() < timeoutMs);
  return {};
}

// The time is checked only between searches, so a timeout of 0 still gives one search, and a slow
// search can overrun the limit.
AccessibleNode AccessibleTree::waitFor(const std::function<bool(const AccessibleNode&)>& test, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  do {
    if (AccessibleNode found = application_.find(test)) return found;
    QThread::msleep(100);
  } while (clock.elapsed() < timeoutMs);
  return {};
}

AccessibleNode AccessibleTree::waitForName(const QString& name, int timeoutMs) const {
  return waitFor([&](const AccessibleNode& n) { return n.name() == name; }, timeoutMs);
}

AccessibleNode AccessibleTree::focused(int timeoutMs) const {
  // A frame holding the focused control may say it is focused too: the control is the deepest.
  auto isFocused = [](const AccessibleNode& n) { return n.focused(); };
  AccessibleNode found = waitFor(isFocused, timeoutMs);
  // Each round searches the children, since find() on the node itself would accept it again at
  // once. With a focused frame around a focused edit, found goes from frame to edit, and the next
  // round finds nothing and stops.
  for (bool deeper = true; found && deeper;) {
    deeper = false;
    for (int i = 0; i < found.childCount() && !deeper; ++i)
      if (AccessibleNode inner = found.child(i).find(isFocused)) {
        found = inner;
        deeper = true;
      }
  }
  return found;
}
