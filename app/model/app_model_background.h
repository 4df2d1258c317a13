// How the application model hands work to a worker thread: the work builds
// everything it needs from the values it captured and returns a value; the
// continuation runs on the main thread, in the model's context, so it never
// runs once the model is gone.
#pragma once

#include "app/model/app_model.h"

#include <QFuture>

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace dustlark {

template <typename Work, typename Then>
void AppModel::inBackground(Work work, Then then) {
    QtConcurrent::run(std::move(work)).then(this, std::move(then));
}

}  // namespace dustlark
