// Binds a view to the application model: the view's refresh runs after every
// change signal of every published property of the model, so each control
// re-reads the model on each change. The binding ends with the view.
#pragma once

#include <QObject>

#include <functional>

namespace dustlark {

class ModelObserver : public QObject {
    Q_OBJECT
public:
    // Calls `refresh` after each change signal of `model`'s properties, for as
    // long as `view` exists.
    static void observe(const QObject& model, QObject* view, std::function<void()> refresh);

private slots:
    void relay();

private:
    ModelObserver(std::function<void()> refresh, QObject* parent);
    std::function<void()> refresh_;
};

}  // namespace dustlark
