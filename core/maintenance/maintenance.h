// The maintenance records that both programs share: the log, the preferences
// with the weekly schedule and its calendar, and the agent's mode and
// scheduled-run decision.
#pragma once

#include "core/maintenance/maintenance_agent_mode.h"
#include "core/maintenance/maintenance_calendar.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "core/maintenance/maintenance_weekday.h"
#include "core/maintenance/preferences_lock.h"
#include "core/maintenance/preferences_store.h"
#include "core/maintenance/scheduled_run_decision.h"
#include "core/maintenance/weekly_schedule.h"
