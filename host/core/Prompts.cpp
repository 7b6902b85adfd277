#include "Prompts.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcPrompts, "erp.prompts")

// With no one to ask, a message is logged and a choice is cancelled.
class UnattendedPrompts : public IPrompts {
 public:
  void showError(const QString& text) override { qCWarning(lcPrompts).noquote() << "error shown to nobody:" << text; }
  void showWarning(const QString& text) override { qCWarning(lcPrompts).noquote() << "warning shown to nobody:" << text; }
  void showInformation(const QString& title, const QString& text) override {
    qCInfo(lcPrompts).noquote() << "information shown to nobody:" << title << "-" << text;
  }
  int chooseRow(const SearchPrompt& prompt) override {
    qCWarning(lcPrompts).noquote() << "search cancelled, no one to ask:" << prompt.title;
    return -1;
  }
  // Returns nullopt rather than an empty list, which would mean that the user confirmed with
  // nothing checked.
  std::optional<QStringList> chooseKeys(const ListPrompt& prompt) override {
    qCWarning(lcPrompts).noquote() << "choice cancelled, no one to ask:" << prompt.title;
    return std::nullopt;
  }
};

std::unique_ptr<IPrompts>& slot() {
  static std::unique_ptr<IPrompts> p;
  return p;
}
}  // namespace

IPrompts& Prompts::current() {
  auto& p = slot();
  // Also covers install(nullptr): the next call creates the default again.
  if (!p) p = std::make_unique<UnattendedPrompts>();
  return *p;
}

// Ownership of the previous service passes to the caller; discarding the result destroys it, along
// with any reference from current().
std::unique_ptr<IPrompts> Prompts::install(std::unique_ptr<IPrompts> prompts) {
  auto previous = std::move(slot());
  slot() = std::move(prompts);
  return previous;
}
