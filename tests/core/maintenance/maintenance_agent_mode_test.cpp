/*
 * Checks how the maintenance agent's command-line words select a mode, and how a due slot turns
 * into the decision to run or to stay idle. Both are tried as functions of their arguments alone,
 * with no clock, files or schedule set up.
 */
#include "core/maintenance/maintenance_agent_mode.h"

#include "core/maintenance/scheduled_run_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dustlark {
namespace {

// Quotes each word for the failure message, so that one argument "--apply --scheduled" can be told
// from two, and an empty argument from none.
std::string joined(const std::vector<std::string>& words) {
    std::string text = "[";
    for (const std::string& word : words) text += "\"" + word + "\" ";
    return text + "]";
}

TEST(MaintenanceAgentModeTest, OnlyTheFourExactFormsSelectAMode) {
    struct Case {
        std::vector<std::string> arguments;
        MaintenanceAgentMode mode;
    };
    // Matching is exact in case, order and number of words. No arguments at all mean noAction, but
    // a single empty one is invalid, as is a known flag given twice.
    const Case cases[] = {
        {{}, MaintenanceAgentMode::noAction},
        {{"--dry-run"}, MaintenanceAgentMode::dryRun},
        {{"--apply"}, MaintenanceAgentMode::apply},
        {{"--apply", "--scheduled"}, MaintenanceAgentMode::scheduledApply},
        {{"--scheduled"}, MaintenanceAgentMode::invalid},
        {{"--scheduled", "--apply"}, MaintenanceAgentMode::invalid},
        {{"--apply", "--apply"}, MaintenanceAgentMode::invalid},
        {{"--dry-run", "--apply"}, MaintenanceAgentMode::invalid},
        {{"--dry-run", "--dry-run"}, MaintenanceAgentMode::invalid},
        {{"--APPLY"}, MaintenanceAgentMode::invalid},
        {{"--Dry-Run"}, MaintenanceAgentMode::invalid},
        {{"--apply", "--scheduled", "--dry-run"}, MaintenanceAgentMode::invalid},
        {{"--apply=scheduled"}, MaintenanceAgentMode::invalid},
        {{"--apply --scheduled"}, MaintenanceAgentMode::invalid},
        {{"-a"}, MaintenanceAgentMode::invalid},
        {{"--dry"}, MaintenanceAgentMode::invalid},
        {{" --apply"}, MaintenanceAgentMode::invalid},
        {{""}, MaintenanceAgentMode::invalid},
        {{"", ""}, MaintenanceAgentMode::invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maintenanceAgentMode(c.arguments), c.mode) << joined(c.arguments);
    }
}

TEST(ScheduledRunDecisionTest, ProceedsWithExactlyTheDueSlotOrIdles) {
    EXPECT_TRUE(ScheduledRunDecision::decide(std::nullopt).isIdle());
    EXPECT_EQ(ScheduledRunDecision::decide(std::nullopt), ScheduledRunDecision::idle());

    // The extra nanosecond shows that the slot passes through unrounded: a cut to whole seconds
    // would fail the comparison below.
    const Date slot = Date{} + std::chrono::seconds{1'750'000'000} + std::chrono::nanoseconds{1};
    const ScheduledRunDecision decision = ScheduledRunDecision::decide(slot);
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_NE(decision.asProceed(), nullptr);
    EXPECT_EQ(decision.asProceed()->slot, slot);
    EXPECT_EQ(decision, ScheduledRunDecision::proceed(slot));
    EXPECT_NE(decision, ScheduledRunDecision::proceed(slot + std::chrono::nanoseconds{1}));
    EXPECT_NE(decision, ScheduledRunDecision::idle());
}

}  // namespace
}  // namespace dustlark
