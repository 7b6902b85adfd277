#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

typedef struct _AtspiAccessible AtspiAccessible;

// One object of the accessibility tree, as a screen reader sees it through AT-SPI.
class AccessibleNode {
 public:
  AccessibleNode() = default;
  explicit AccessibleNode(AtspiAccessible* object);  // takes the reference
  AccessibleNode(const AccessibleNode& other);
  AccessibleNode& operator=(AccessibleNode other);
  ~AccessibleNode();

  explicit operator bool() const { return object_ != nullptr; }
  QString name() const;
  QString description() const;
  QString role() const;  // AT-SPI's role name: "push button", "radio button", "combo box", "text"...
  QString text() const;  // the text interface's whole text; the empty text without one
  bool focused() const;
  bool checked() const;
  bool enabled() const;
  bool showing() const;
  QRect extents() const;  // on the screen
  int childCount() const;
  AccessibleNode child(int index) const;
  // Runs the action of that name ("Toggle", "Press"); false when the object has none.
  bool doAction(const QString& action) const;

  // The first object below (depth first, this one included) that the test accepts.
  AccessibleNode find(const std::function<bool(const AccessibleNode&)>& test, int depth = 40) const;
  QString describe() const;  // role "name" (description), for messages

 private:
  friend class AccessibleTree;
  AtspiAccessible* object_ = nullptr;
};

// The accessibility tree of one running program.
class AccessibleTree {
 public:
  // Joins the accessibility bus of this process's session (once per process).
  static void connect();

  // Waits until the desktop lists an application whose name holds the text.
  static AccessibleNode waitForApplication(const QString& name, int timeoutMs);

  explicit AccessibleTree(AccessibleNode application) : application_(std::move(application)) {}

  // Polls until the test accepts an object of the program; an empty node when time ran out.
  AccessibleNode waitFor(const std::function<bool(const AccessibleNode&)>& test, int timeoutMs = 10000) const;
  AccessibleNode waitForName(const QString& name, int timeoutMs = 10000) const;
  // The object holding the keyboard focus (polled for a moment: focus moves after the key).
  AccessibleNode focused(int timeoutMs = 3000) const;

 private:
  AccessibleNode application_;
};
