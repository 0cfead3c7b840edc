#pragma once

#include <string>
#include <utility>

#include "json/value.h"

namespace spindrel {

// {"success": false, "message": message}: how a page operation answers an expected failure.
inline json::Value failure_record(std::string message) {
  json::Object record;
  record.append("success", false);
  record.append("message", std::move(message));
  return record;
}

// {"success": true, key: value}
inline json::Value success_record(std::string key, json::Value value) {
  json::Object record;
  record.append("success", true);
  record.append(std::move(key), std::move(value));
  return record;
}

}  // namespace spindrel
