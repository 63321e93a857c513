#pragma once

// What the deploy tests share: the deploy endpoint's path and a run inside a
// project folder against a fake instance.

#include <string>

#include "support/fake_server.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

// Followed by the slug.
inline const std::string kDeployPath = "/api/edge-api/v1/projects/default/functions/deploy?slug=";

// A run in `project` with the settings of `server` and a key.
inline RunOptions inProject(const TempDir& project, const FakeServer& server) {
  return RunOptions{
      {"SUPABASE_API_URL=" + server.url(), "SUPABASE_API_KEY=deploy-key"}, project.str(), ""};
}

}  // namespace testsupport
