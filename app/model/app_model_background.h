// How the application model hands work to a worker thread: the work builds
// everything it needs from the values it captured and returns a value; the
// continuation runs on the main thread, in the model's context, so it never
// runs once the model is gone. What either throws (memory exhausted, a file
// system error) reaches the main thread as the outcome, and a thread that
// could not be started ends the work on the main thread's next turn; either
// way the work ends as failed instead of leaving the model busy.
#pragma once

#include "app/model/app_model.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace dustlark {

template <typename Work, typename Then>
void AppModel::inBackground(BackgroundWork what, Work work, Then then) {
    using Outcome = std::variant<std::exception_ptr, std::invoke_result_t<Work&>>;
    // The worker thread touches only the promise; the continuation belongs
    // to the model, and Qt drops it when the model is gone.
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->future().then(this, [this, what, then = std::move(then)](Outcome outcome) mutable {
        try {
            if (outcome.index() == 0) std::rethrow_exception(std::get<0>(outcome));
            then(std::get<1>(std::move(outcome)));
        } catch (...) {
            endFailedWork(what, std::current_exception());
        }
    });
    promise->start();
    try {
        services_.startThread([promise, work = std::move(work)]() mutable {
            try {
                promise->addResult(Outcome(std::in_place_index<1>, work()));
            } catch (...) {
                promise->addResult(Outcome(std::current_exception()));
            }
            promise->finish();
        });
    } catch (...) {
        // The thread never started and the work never runs. The work ends
        // as it would had it thrown: later, on the main thread.
        QTimer::singleShot(0, this, [this, what, failure = std::current_exception()] { endFailedWork(what, failure); });
    }
}

}  // namespace dustlark
