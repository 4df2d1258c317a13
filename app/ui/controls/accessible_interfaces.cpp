/*
 * Supplies Qt's accessibility layer with interfaces for two kinds of widget through one factory
 * function. For everything else the factory returns null, which lets Qt go on to its other
 * factories. Both interfaces override only the answers that differ and pass the rest to
 * QAccessibleWidget.
 */
#include "app/ui/controls/accessible_interfaces.h"

#include "app/ui/controls/line_limited_label.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace dustlark::AccessibleInterfaces {
namespace {

class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return comboBox()->accessibleName();
        if (kind == QAccessible::Value) return comboBox()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The popup list, through which the items are read and chosen.
    int childCount() const override { return 1; }
    // Must stay the inverse of indexOfChild(): index 0 is the popup's view, and anything else is
    // null here and -1 there.
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            comboBox()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
};

class StaticText : public QAccessibleWidget {
public:
    explicit StaticText(LineLimitedLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<LineLimitedLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt tries an object's own class name and then those of its base classes, so subclasses of
// QComboBox match too. Editable or unnamed boxes keep Qt's own interface.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox")) {
        auto* box = qobject_cast<QComboBox*>(object);
        if (box != nullptr && !box->isEditable() && !box->accessibleName().isEmpty()) return new NamedComboBox(box);
    }
    if (className == QLatin1String("dustlark::LineLimitedLabel")) {
        if (auto* label = qobject_cast<LineLimitedLabel*>(object)) return new StaticText(label);
    }
    return nullptr;
}

}  // namespace

void install() {
    // A local static is initialized once, so calling this for each new view adds no second
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The event carries no text; the new name must already be set when this is called.
void announceNameChange(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace dustlark::AccessibleInterfaces
