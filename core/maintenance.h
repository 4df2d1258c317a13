// The maintenance records that both programs share: the log, the preferences
// with the weekly schedule and its calendar, and the agent's mode and
// scheduled-run decision.
#pragma once

#include "core/maintenance_agent_mode.h"
#include "core/maintenance_calendar.h"
#include "core/maintenance_log.h"
#include "core/maintenance_preferences.h"
#include "core/maintenance_weekday.h"
#include "core/preferences_store.h"
#include "core/scheduled_run_decision.h"
#include "core/weekly_schedule.h"
