/*
 * Gives Qt's accessibility layer a factory that chooses an accessible object from a widget's class
 * name. Tabs get TabAccessible, which keeps no state of its own: name, selection and enabled state
 * are read from the live button at each query, and a press is passed on to it. The tab bar and the
 * card frame need only a role, so Qt's stock object serves them.
 */
#include "widgets/launcher_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "widgets/app_card_frame.h"
#include "widgets/launcher_tabs.h"

namespace {

// A tab: named by its text, "selected" while its screen shows, and pressed by its default
// action exactly as by a click.
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(LauncherTabButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        // A name set on the button wins over its visible text, and the base class returns it.
        if (kind == QAccessible::Name && tab()->accessibleName().isEmpty()) {
            return tab()->text();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = tab()->isSelected();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // Both actions end in a click and return here, so the base class never sees them; a
        // disabled tab swallows them without effect.
        if (action == pressAction() || action == showMenuAction()) {
            if (tab()->isEnabled()) tab()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    LauncherTabButton* tab() const { return static_cast<LauncherTabButton*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass matches too. The strings must equal the class names exactly, and the casts rely on that
// match. Null leaves the object to Qt's other factories.
QAccessibleInterface* launcherFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("LauncherTabButton")) {
        return new TabAccessible(static_cast<LauncherTabButton*>(widget));
    }
    if (className == QLatin1String("LauncherTabBar")) {
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    }
    if (className == QLatin1String("AppCardFrame")) {
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    }
    return nullptr;
}

}  // namespace

void installLauncherAccessibility() {
    // A local static is initialised once, so the factory is registered a single time although each
    // tab, tab bar and card calls this from its constructor.
    static const bool installed = [] {
        QAccessible::installFactory(&launcherFactory);
        return true;
    }();
    (void)installed;
}
