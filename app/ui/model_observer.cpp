/*
 * Connects the notify signal of each property that a model's class adds to a slot without
 * arguments, which runs the stored callback.
 */
#include "app/ui/model_observer.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace dustlark {

ModelObserver::ModelObserver(std::function<void()> refresh, QObject* parent)
    : QObject(parent), refresh_(std::move(refresh)) {}

void ModelObserver::observe(const QObject& model, QObject* view, std::function<void()> refresh) {
    // The view owns the observer as its parent, so deleting the view also ends the connections.
    auto* observer = new ModelObserver(std::move(refresh), view);
    const QMetaObject* meta = model.metaObject();
    const QMetaMethod relay = observer->metaObject()->method(observer->metaObject()->indexOfSlot("relay()"));
    // Counting starts after QObject's own properties, which leaves out objectName.
    for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        if (property.hasNotifySignal()) QObject::connect(&model, property.notifySignal(), observer, relay);
    }
}

void ModelObserver::relay() { refresh_(); }

}  // namespace dustlark
