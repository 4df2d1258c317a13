// What a scheduled start of the agent does: run for a due weekly slot, or
// nothing.
#pragma once

#include "core/records/models.h"

#include <optional>
#include <variant>

namespace dustlark {

class ScheduledRunDecision {
public:
    // A weekly slot is due: the agent records it as attempted and runs.
    struct Proceed {
        Date slot;
        bool operator==(const Proceed&) const = default;
    };
    // Nothing is due: the agent exits quietly.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Value = std::variant<Proceed, Idle>;

    static ScheduledRunDecision proceed(Date slot) { return ScheduledRunDecision(Proceed{slot}); }
    static ScheduledRunDecision idle() { return ScheduledRunDecision(Idle{}); }

    // `idle` without a due slot, `proceed` with exactly that slot otherwise.
    static ScheduledRunDecision decide(std::optional<Date> dueSlot) { return dueSlot ? proceed(*dueSlot) : idle(); }

    // The payload of `proceed`, or nullptr for `idle`.
    const Proceed* asProceed() const { return std::get_if<Proceed>(&value_); }
    bool isIdle() const { return std::holds_alternative<Idle>(value_); }

    const Value& value() const { return value_; }

    bool operator==(const ScheduledRunDecision&) const = default;

private:
    explicit ScheduledRunDecision(Value value) : value_(value) {}
    Value value_;
};

}  // namespace dustlark
