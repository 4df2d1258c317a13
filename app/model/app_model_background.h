// How the application model hands work to a worker thread: the work builds
// everything it needs from the values it captured and returns a value; the
// continuation runs on the main thread, in the model's context, so it never
// runs once the model is gone. What either throws (memory exhausted, a
// thread that could not be started, a file system error) reaches the main
// thread as the outcome, and the work ends as failed instead of leaving the
// model busy.
#pragma once

#include "app/model/app_model.h"

#include <QFuture>

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace dustlark {

template <typename Work, typename Then>
void AppModel::inBackground(BackgroundWork what, Work work, Then then) {
    using Outcome = std::variant<std::exception_ptr, std::invoke_result_t<Work&>>;
    QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
        try {
            return Outcome(std::in_place_index<1>, work());
        } catch (...) {
            return std::current_exception();
        }
    }).then(this, [this, what, then = std::move(then)](Outcome outcome) mutable {
        try {
            if (outcome.index() == 0) std::rethrow_exception(std::get<0>(outcome));
            then(std::get<1>(std::move(outcome)));
        } catch (...) {
            endFailedWork(what, std::current_exception());
        }
    });
}

}  // namespace dustlark
