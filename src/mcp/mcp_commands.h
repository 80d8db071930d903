#pragma once
// Command handlers of the MCP integration: thin adapters from the page's
// arguments and the settings to the probe and the sync.
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/args.h"
#include "config/settings.h"
#include "mcp/mcp_config.h"
#include "util/json.h"

namespace ondrix::mcp {

Json mcp_test_command(AppContext& app, const Args& args);
Json mcp_sync_command(AppContext& app, const Args& args);

// The configuration a sync uses: the enabled entry named by `active_mcp`.
// Throws CommandError with the page's message otherwise.
McpServerConfig active_sync_config(const config::AppSettings& settings);

}  // namespace ondrix::mcp
