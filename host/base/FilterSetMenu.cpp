/*
 * Builds the filter button of a report screen and carries out what its menu offers, moving values
 * between the form and the store of saved sets. Store work runs inside attempt, which turns a
 * store failure into a message and false, so the screen goes on without it. The menu is rebuilt
 * from the store each time it is about to show. prepare must run once the filters exist and before
 * clear or datePresets is used, because it records the defaults and finds the date pairs.
 * lastName_ carries the name last saved or applied into the next save dialog.
 */
#include "FilterSetMenu.h"

#include "EventGuard.h"
#include "FilterSetQuestions.h"
#include "FilterSnapshot.h"
#include "Prompts.h"
#include "TdtmDBGeral.h"
#include "TfrmDadosGerRel.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

namespace {
Q_LOGGING_CATEGORY(lcFilterMenu, "erp.filtersets")

bool& rememberingFlag() {
  // One flag for the whole process, on until switched off, so it affects screens already open as
  // well.
  static bool on = true;
  return on;
}

QIcon filterIcon() {
  // Drawn on first use rather than at program start, because a QPixmap needs the GUI application
  // to exist.
  static const QIcon icon = [] {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(230, 190, 60));
    const QPoint funnel[] = {{1, 2}, {14, 2}, {9, 8}, {9, 14}, {6, 12}, {6, 8}};
    p.drawPolygon(funnel, 6);
    return QIcon(pixmap);
  }();
  return icon;
}

}  // namespace

void FilterSetMenu::setRemembering(bool on) { rememberingFlag() = on; }
bool FilterSetMenu::remembering() { return rememberingFlag(); }

FilterSetMenu::FilterSetMenu(TfrmDadosGerRel* form) : QObject(form), form_(form) {
  button_ = new QToolButton(form->panMenu);
  button_->setObjectName(QStringLiteral("btnFiltros"));
  button_->setText(QStringLiteral("Filtros"));
  button_->setToolTip(QStringLiteral("Filtros (Alt+F): salvar, aplicar, período, limpar"));
  button_->setAccessibleName(QStringLiteral("Filtros"));
  button_->setAccessibleDescription(QStringLiteral("Alt+F: salvar e aplicar filtros, períodos de datas, limpar filtros."));
  button_->setIcon(filterIcon());
  button_->setAutoRaise(true);
  button_->setGeometry(106, 1, 25, 25);
  menu_ = new QMenu(button_);
  menu_->setObjectName(QStringLiteral("mnuFiltros"));
  menu_->setAccessibleName(QStringLiteral("Filtros"));
  button_->setMenu(menu_);
  button_->setPopupMode(QToolButton::InstantPopup);
  connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
  auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+F")), form);
  // Limits Alt+F to the screen that holds the focus; with a wider context, several report screens
  // in one window would compete for the same key.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, button_, &QToolButton::showMenu);
}

void FilterSetMenu::prepare() {
  // A second call must do nothing: it would record the user's edited filters as the defaults and
  // put a second event filter on each date editor.
  if (presets_) return;
  presets_ = new DateRangePresets(form_->grbDadosRel);
  // Has to come before applyAtOpen changes the form, otherwise "Limpar filtros" would return to
  // the saved set instead of the screen's own values.
  defaults_ = FilterSnapshot::capture(*form_, FilterSnapshot::Scope::Defaults);
  // A zero timer fires only when control is back in the event loop. With this as its context, it
  // is dropped if the screen is closed first.
  QTimer::singleShot(0, this, [this] { EventGuard::run("filterSetsAtOpen", [this] { applyAtOpen(); }); });
}

FilterSetStore& FilterSetMenu::store() {
  // Built on first use and then kept, so the label must already show the final screen code by
  // then. Callers reach it inside attempt, which also covers a store failure raised while building
  // it.
  if (!store_) store_.emplace([] { return dtmDBGeral().database(); }, form_->lblCodTela->text(), FilterSetStore::currentUser());
  return *store_;
}

// Only FilterStoreError is handled here; any other exception passes on to the caller's guard. The
// failure is logged in both modes, also when a quiet one shows nothing.
bool FilterSetMenu::attempt(const std::function<void()>& operation, bool quiet) {
  try {
    operation();
    return true;
  } catch (const FilterStoreError& e) {
    qCWarning(lcFilterMenu, "filter sets of %s: %s", qUtf8Printable(form_->lblCodTela->text()), e.what());
    if (!quiet) {
      Prompts::current().showError(e.userText());
    } else if (!warned_) {
      // Set before the message, so another quiet failure arriving while it is open does not open a
      // second one. It is not reset, so the warning appears once per screen.
      warned_ = true;
      Prompts::current().showWarning(
          QStringLiteral("Os filtros salvos não estão disponíveis agora; a tela funciona sem eles.\n%1").arg(e.userText()));
    }
    return false;
  }
}

void FilterSetMenu::replay(const FilterSet& set) {
  const FilterSnapshot::Outcome outcome = FilterSnapshot::replay(*form_, set.values);
  // By now the values of the components the form does have are in place; what follows only reports
  // the others.
  if (outcome.unknown.isEmpty()) return;
  // An empty name marks the remembered filters of the last run, as opposed to a set the user
  // named.
  const QString which =
      set.name.isEmpty() ? QStringLiteral("Os últimos filtros usados") : QStringLiteral("O filtro \"%1\"").arg(set.name);
  Prompts::current().showWarning(QStringLiteral("%1 têm valores para componentes que esta tela não tem, e eles foram "
                                                "ignorados: %2.")
                                     .arg(which, outcome.unknown.join(QStringLiteral(", "))));
}

void FilterSetMenu::applyAtOpen() {
  if (!remembering()) return;
  std::optional<FilterSet> opening;
  attempt(
      [&] {
        if (const auto name = store().defaultName()) opening = store().load(*name);
        // Also reached when a default name is recorded but its set no longer loads, so the screen
        // falls back to the last run's filters.
        if (!opening) opening = store().remembered();
      },
      true);
  if (!opening) return;
  // Remembered filters have no name, and copying that would offer an empty one in the save dialog.
  if (!opening->name.isEmpty()) lastName_ = opening->name;
  replay(*opening);
}

void FilterSetMenu::rememberRun() {
  if (!remembering()) return;
  const QList<FilterValue> values = FilterSnapshot::capture(*form_);
  // Quiet, because the user asked for a report and not for this: a store failure must not look
  // like a failed run.
  attempt([&] { store().remember(values); }, true);
}

// Asks until the name is valid and either free or confirmed for replacement. A rejected name comes
// back in the dialog as typed, ready for correction. Cancelling gives no name, and so does a store
// failure, which attempt has already shown.
std::optional<QString> FilterSetMenu::askNewName(const QString& title, const QString& initial, const QString& keeping) {
  QString text = initial;
  for (;;) {
    const auto answer = FilterSetQuestions::current().askName(title, QStringLiteral("Nome do filtro:"), text);
    if (!answer) return std::nullopt;
    text = *answer;
    const QString name = text.trimmed();
    if (const QString problem = FilterSetStore::nameProblem(name); !problem.isEmpty()) {
      Prompts::current().showError(problem);
      continue;
    }
    bool taken = false;
    // A rename passes the current name as keeping, so leaving it unchanged does not raise the
    // question about replacing. saveAs passes an empty text, so any existing name raises it.
    if (!attempt([&] { taken = name != keeping && store().exists(name); }, false)) return std::nullopt;
    if (!taken) return name;
    if (FilterSetQuestions::current().confirm(title, QStringLiteral("Já existe um filtro \"%1\". Substituir?").arg(name)))
      return name;
  }
}

void FilterSetMenu::saveAs() {
  const auto name = askNewName(QStringLiteral("Salvar filtros"), lastName_, QString());
  if (!name) return;
  FilterSet set{*name, false, FilterSetStore::kValuesVersion, FilterSnapshot::capture(*form_)};
  if (!attempt(
          [&] {
            // Replacing a set keeps its default mark: if the old one was applied at opening, the
            // new one is too. Without this lookup, saving over it would write false.
            if (const auto previous = store().load(*name)) set.isDefault = previous->isDefault;
            store().save(set);
          },
          false))
    return;
  lastName_ = *name;
  form_->setStatusText(QStringLiteral("Filtros salvos como \"%1\".").arg(*name));
}

bool FilterSetMenu::apply(const QString& name) {
  std::optional<FilterSet> set;
  if (!attempt([&] { set = store().load(name); }, false)) return false;
  if (!set) {
    Prompts::current().showError(QStringLiteral("Não há filtro salvo com o nome \"%1\" nesta tela.").arg(name));
    return false;
  }
  lastName_ = set->name;
  replay(*set);
  return true;
}

void FilterSetMenu::rename(const QString& name) {
  const auto to = askNewName(QStringLiteral("Renomear filtro"), name, name);
  // An unchanged name comes back without a question, and there is nothing to store.
  if (!to || *to == name) return;
  // lastName_ follows only after the store accepted the change, so a failed rename leaves the save
  // dialog offering the name that still exists.
  if (attempt([&] { store().rename(name, *to); }, false) && lastName_ == name) lastName_ = *to;
}

void FilterSetMenu::remove(const QString& name) {
  if (!FilterSetQuestions::current().confirm(QStringLiteral("Excluir filtro"),
                                             QStringLiteral("Excluir o filtro \"%1\"?").arg(name)))
    return;
  attempt([&] { store().remove(name); }, false);
}

void FilterSetMenu::toggleDefault(const QString& name) {
  attempt(
      [&] {
        const auto current = store().defaultName();
        // Choosing the set that is already the default passes an empty name instead, so the same
        // entry switches the default on and off.
        store().setDefault(current && *current == name ? QString() : name);
      },
      false);
}

void FilterSetMenu::clear() {
  // The outcome is not examined: the defaults were captured from this same form, so no unknown
  // components are expected.
  FilterSnapshot::replay(*form_, defaults_);
  form_->setStatusText(QStringLiteral("Filtros limpos."));
}

void FilterSetMenu::rebuildMenu() {
  menu_->clear();
  // Wraps an action so that it runs under EventGuard with its own label. The action is moved into
  // the closure because it is called long after this method has returned.
  auto guarded = [](const char* where, std::function<void()> action) {
    return [where, action = std::move(action)] { EventGuard::run(where, action); };
  };
  QStringList names;
  std::optional<QString> defaultName;
  // When the store fails, names stays empty and the entries that need it are disabled, while the
  // date periods and "Limpar filtros" still work.
  const bool reachable = attempt(
      [&] {
        names = store().names();
        defaultName = store().defaultName();
      },
      true);

  QAction* save = menu_->addAction(QStringLiteral("&Salvar filtros..."), this, guarded("saveFilterSet", [this] { saveAs(); }));
  save->setObjectName(QStringLiteral("actSalvarFiltros"));
  save->setEnabled(reachable);
  struct Entry {
    const char* object;
    QString title;
    std::function<void(const QString&)> act;
  };
  // The first text of each row serves three purposes: object name, guard label and, for
  // mnuFiltroPadrao, the key compared below to make its entries checkable. Changing that one means
  // changing the comparison too.
  const Entry entries[] = {
      {"mnuAplicarFiltro", QStringLiteral("&Aplicar filtro salvo"), [this](const QString& n) { apply(n); }},
      {"mnuRenomearFiltro", QStringLiteral("&Renomear filtro"), [this](const QString& n) { rename(n); }},
      {"mnuExcluirFiltro", QStringLiteral("E&xcluir filtro"), [this](const QString& n) { remove(n); }},
      {"mnuFiltroPadrao", QStringLiteral("Filtro &padrão ao abrir"), [this](const QString& n) { toggleDefault(n); }},
  };
  for (const Entry& entry : entries) {
    QMenu* sub = menu_->addMenu(entry.title);
    sub->setObjectName(QLatin1String(entry.object));
    sub->setEnabled(reachable && !names.isEmpty());
    for (const QString& name : std::as_const(names)) {
      // The function and the name are captured by value, since entries and names are gone by the
      // time the user clicks.
      QAction* action = sub->addAction(name, this, guarded(entry.object, [act = entry.act, name] { act(name); }));
      if (qstrcmp(entry.object, "mnuFiltroPadrao") == 0) {
        action->setCheckable(true);
        // The check mark is taken from the store at each rebuild, so whatever a click did to the
        // mark itself does not last.
        action->setChecked(defaultName && *defaultName == name);
      }
    }
  }
  // presets_ is null until prepare has run, and a screen without date pairs gets no separator for
  // them.
  if (presets_ && !presets_->pairs().isEmpty()) {
    menu_->addSeparator();
    for (const DateRangePair& pair : presets_->pairs()) presets_->addMenu(menu_, pair);
  }
  menu_->addSeparator();
  QAction* clearAction = menu_->addAction(QStringLiteral("&Limpar filtros"), this, guarded("clearFilters", [this] { clear(); }));
  clearAction->setObjectName(QStringLiteral("actLimparFiltros"));
}
